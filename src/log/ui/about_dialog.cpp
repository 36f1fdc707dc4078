/*
 * Builds a fixed-size about box and paints its text by hand. The constructor adds the OK button
 * and rewires minimising so that the caption is swapped before the title bar appears and put back
 * from title_ when it finishes. Painting takes its version rows from versionLines and places the
 * bottom text by kOkTop, the same constant that places OK, so the two stay in one row.
 */
#include "log/ui/about_dialog.h"

#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <utility>

namespace corvane {

namespace {

// The title bar of a minimised about box reads the same in both editions.
const QString kMinimisedCaption = QStringLiteral("About Ostrel Corvane Utility");
constexpr int kOkTop = CDlgHelp::kHeight - 32;

QFont sized(QFont f, int pixels, QFont::Weight weight) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

// Display mode 0 is the Ostrel edition; mode 1 the industrial one, with its
// own release date.
QStringList CDlgHelp::versionLines(const Skin& skin) {
    // Mode 0 gives two lines and any other mode three; paintContent moves down 17 pixels for each.
    QStringList lines{QStringLiteral("Version ") + skin.editionVersion()};
    if (skin.displayMode() != 0) {
        lines << QStringLiteral("Date 2024-06-14");
    }
    lines << QStringLiteral("Protocol Version 2.001.004");
    return lines;
}

CDlgHelp::CDlgHelp(const Skin& skin, QWidget* parent, QString configFolder)
        : SkinnedDialog(skin.aboutCaption(), QSize(kWidth, kHeight), parent),
          title_(skin.aboutCaption()), configFolder_(std::move(configFolder)) {
    setSkin(skin);
    ok_ = addButton(QStringLiteral("OK"), QRect(kWidth - 90, kOkTop, 76, 22));
    connect(ok_, &SkinButton::clicked, this, &CDlgHelp::accept);
    // The bar takes the dialog's caption, so the caption changes for the
    // bar's time only.
    disconnect(minimiseButton(), &SkinButton::clicked, this, &SkinnedDialog::minimiseToTitleBar);
    // Slots run in connection order, so the base's slot, connected earlier, would minimise under
    // the old caption. One slot doing both steps fixes the order.
    connect(minimiseButton(), &SkinButton::clicked, this, [this] {
        setCaption(kMinimisedCaption);
        minimiseToTitleBar();
    });
    connect(this, &SkinnedDialog::titleBarFinished, this, [this] { setCaption(title_); });
}

void CDlgHelp::paintContent(QPainter& p) {
    const SkinPalette& c = skin().palette();
    const int mark = 52;
    const int top = Skin::kTitleHeight + 16;
    skin().paintEmblem(p, QRectF(22, top + 4, mark, mark));
    const int x = 22 + mark + 20;
    // With the emblem, x is 94 and w is 302, so the text ends 14 pixels before the right edge.
    const int w = kWidth - x - 14;
    p.save();
    p.setPen(c.labelText);
    p.setFont(sized(skin().labelFont(), 16, QFont::Bold));
    p.drawText(QRect(x, top, w, 24), Qt::AlignLeft | Qt::AlignVCenter, skin().editionName());
    p.fillRect(QRect(x, top + 27, 40, 2), c.accent);
    p.setFont(skin().labelFont());
    int y = top + 34;
    for (const QString& line : versionLines(skin())) {
        p.drawText(QRect(x, y, w, 17), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 17;
    }
    p.setPen(c.greyedText);
    p.setFont(sized(skin().labelFont(), 10, QFont::Normal));
    // Spans x 22 to 302, clear of OK, which starts at 320.
    QRect notice(22, kOkTop, kWidth - 130, 22);
    if (!configFolder_.isEmpty()) {
        // Two small lines in the row beside OK: the folder, then the notice.
        const QRect folder(22, kOkTop, kWidth - 130, 11);
        // Cut in the middle, a long path keeps its start and its last folder names. The width is
        // measured in the 10-pixel font set above.
        const QString text = QStringLiteral("Settings: ") + configFolder_;
        p.drawText(folder, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(text, Qt::ElideMiddle, folder.width()));
        notice = QRect(22, kOkTop + 11, kWidth - 130, 11);
    }
    p.drawText(notice, Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Copyright (C) Ostrel. All rights reserved."));
    p.restore();
}

void CDlgHelp::keyPressEvent(QKeyEvent* event) {
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
