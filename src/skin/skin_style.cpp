/*
 * Carries the skin's colours over to widgets that Qt draws, sets up file dialogs and caches
 * painted backgrounds. applyApplicationLook builds a palette with paletteOf and installs it once
 * per change of display mode. The other two functions stand alone: prepareFileDialog adjusts a
 * dialog before it is shown, and drawCachedBackground works on a pixmap that its caller keeps
 * between paints.
 */
#include "skin/skin_style.h"

#include "skin/skin.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTreeView>

#include <iterator>

namespace corvane {

namespace {

// The file dialog's detail view: name, size, type, date.
constexpr QSize kFileDialogSize(780, 480);
constexpr int kColumnWidths[] = {300, 90, 140}; // the date takes the rest

QPalette paletteOf(const SkinPalette& c) {
    // Starting from the current palette keeps the roles that are not set below.
    QPalette p = QApplication::palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, c.bodyTop);
        p.setColor(g, QPalette::WindowText, c.labelText);
        p.setColor(g, QPalette::Base, Qt::white);
        p.setColor(g, QPalette::AlternateBase, c.bodyTop);
        p.setColor(g, QPalette::Text, Qt::black);
        p.setColor(g, QPalette::Button, c.buttonBottom);
        p.setColor(g, QPalette::ButtonText, c.buttonText);
        // Selections, combo box popups and progress bars take the accent.
        p.setColor(g, QPalette::Highlight, c.accent);
        p.setColor(g, QPalette::HighlightedText, c.accentText);
        p.setColor(g, QPalette::ToolTipBase, c.bodyTop);
        p.setColor(g, QPalette::ToolTipText, c.labelText);
        p.setColor(g, QPalette::Link, c.accentDark);
        p.setColor(g, QPalette::Mid, c.sectionLine);
    }
    // Disabled values stay legible: greyed, not washed out.
    p.setColor(QPalette::Disabled, QPalette::Window, c.bodyTop);
    p.setColor(QPalette::Disabled, QPalette::Base, c.greyedFill);
    // The factors are percentages of brightness: lighter(160) turns a value of 100 into 160, and
    // darker(130) turns 130 into 100.
    p.setColor(QPalette::Disabled, QPalette::Text, c.labelText.lighter(160));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.greyedText.darker(130));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.greyedText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.greyedText);
    return p;
}

} // namespace

void applyApplicationLook(const Skin& skin) {
    static int applied = -1;
    // Without an application object the call returns before the mode is recorded, so a later call
    // can still apply it.
    if (applied == skin.displayMode() || qApp == nullptr) {
        return;
    }
    applied = skin.displayMode();
    QApplication::setPalette(paletteOf(skin.palette()));
    QApplication::setFont(skin.labelFont());
}

void prepareFileDialog(QFileDialog& dialog) {
    // This must come first: the tree view looked up below belongs to Qt's own dialog, and a native
    // one has no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(kFileDialogSize);
    // The name is the one Qt gives the detail view internally. If the lookup finds nothing, the
    // columns keep Qt's widths.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setMinimumSectionSize(60);
        for (int c = 0; c < static_cast<int>(std::size(kColumnWidths)); ++c) {
            header->resizeSection(c, kColumnWidths[c]);
        }
        header->setStretchLastSection(true);
    }
}

void drawCachedBackground(QPainter& p, const QWidget& widget, QPixmap& picture,
                          const std::function<void(QPainter&)>& paint) {
    const qreal ratio = widget.devicePixelRatioF();
    // The picture is measured in device pixels: a 400 x 300 widget at ratio 1.5 needs 600 x 450.
    const QSize pixels = widget.size() * ratio;
    // The ratio is compared as well as the size, because 300 px at ratio 2 and 600 px at ratio 1
    // give equally large pictures. A change in what paint draws goes unnoticed here, so the caller
    // has to reset the picture.
    if (picture.isNull() || picture.size() != pixels || picture.devicePixelRatio() != ratio) {
        picture = QPixmap(pixels);
        picture.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so it is cleared before painting.
        picture.fill(Qt::transparent);
        QPainter q(&picture);
        q.setRenderHint(QPainter::Antialiasing);
        paint(q);
    }
    p.drawPixmap(0, 0, picture);
}

} // namespace corvane
