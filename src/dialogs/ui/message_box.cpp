/*
 * Shows a modal, frameless message box of fixed size. The constructor lays the text out once, and
 * painting reuses that layout with the current skin. The buttons, Enter and reject() all end in
 * done() with 1 or 2, the number that exec() returns and ShowMessageBox hands to its caller.
 */
#include "dialogs/ui/message_box.h"

#include "skin/background_drag.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_icons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace corvane {

namespace {

QRect toQRect(const BoxRect& r) {
    // QRect's four-number constructor takes a width and a height, not the right and bottom edges.
    return {r.left, r.top, r.width(), r.height()};
}

QString fromLayout(const std::u16string& line) {
    // fromUtf16 copies the characters, so the result does not depend on line staying alive.
    return QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace

CMyMessageBox::CMyMessageBox(const QString& text, const QString& caption, int style,
                             QWidget* parent)
        : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), skin_(&Skin::current()),
          text_(text), caption_(caption),
          layout_(layoutMessageBox(
                  std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<size_t>(text.size())),
                  style)),
          ok_(new SkinButton(QStringLiteral("OK"), this)),
          close_(new SkinButton(TitleGlyph::Close, this)) {
    setWindowTitle(caption);
    setModal(true);
    new BackgroundDrag(this);
    setFixedSize(MessageBoxLayout::kWidth, MessageBoxLayout::kHeight);
    close_->setGeometry(toQRect(MessageBoxLayout::kCloseButton));
    ok_->setGeometry(toQRect(MessageBoxLayout::kOkButton));
    ok_->setFocusPolicy(Qt::StrongFocus);
    connect(ok_, &SkinButton::clicked, this, [this] { done(1); });
    connect(close_, &SkinButton::clicked, this, [this] { done(2); });
    // There may be no primary screen, and then the box stays where Qt puts it. The screen's own
    // left and top are added because a screen need not start at 0,0. On a 1920 x 1080 screen at
    // the origin, the 304 x 154 box lands at 808, 463.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->geometry();
        move(desk.left() + (desk.width() - width()) / 2,
             desk.top() + (desk.height() - height()) / 2);
    }
}

void CMyMessageBox::setSkin(const Skin& skin) {
    // Only the address is kept, so the skin must outlive the box or be replaced before it goes.
    skin_ = &skin;
    ok_->setSkin(skin);
    close_->setSkin(skin);
    update();
}

QStringList CMyMessageBox::drawnLines() const {
    QStringList lines;
    const QFontMetrics fm(Skin::messageFont());
    for (const std::u16string& line : layout_.lines) {
        const QString text = fromLayout(line);
        // A single line is returned whole; lines of a longer text are cut to the width of the text
        // area. The metrics must come from the font that paintEvent draws with, or the cut would
        // be in the wrong place.
        lines << (layout_.singleLine
                          ? text
                          : fm.elidedText(text, Qt::ElideRight, layout_.textRect.width()));
    }
    return lines;
}

void CMyMessageBox::reject() {
    // QDialog's own reject() would end with 0. Escape and a close request from the window system
    // both come through here, so they give the same 2 as the close button.
    done(2);
}

void CMyMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(1);
        return;
    }
    QDialog::keyPressEvent(event); // Escape ends in reject()
}

void CMyMessageBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    skin_->paintBackground(p, rect(), kTitleHeight);
    skin_->paintEmblem(p, QRectF(12, 4, 14, 14));
    p.setFont(Skin::captionFont());
    p.setPen(Qt::white);
    // The caption's space ends 6 px before the close button, and a longer caption gets an ellipsis
    // instead of running under it.
    const QRect captionRect(MessageBoxLayout::kCaptionX, MessageBoxLayout::kCaptionY,
                            MessageBoxLayout::kCloseButton.left - 6 - MessageBoxLayout::kCaptionX,
                            kTitleHeight - MessageBoxLayout::kCaptionY);
    p.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(caption_, Qt::ElideRight, captionRect.width()));
    SkinIcons::paintMessageIcon(
            p, QRectF(MessageBoxLayout::kIconX, MessageBoxLayout::kIconY, 32, 32), layout_.icon);

    p.setFont(Skin::messageFont());
    p.setPen(Qt::black);
    const QRect area = toQRect(layout_.textRect);
    const QStringList lines = drawnLines();
    if (layout_.singleLine) {
        // value(0) gives an empty string if the layout has no lines, where indexing would be out
        // of range.
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, lines.value(0));
        return;
    }
    const int lineHeight = p.fontMetrics().height();
    int y = area.top();
    // Lines are stacked from the top at the font's height, and the clip cuts off what runs past
    // the bottom of the area.
    p.setClipRect(area);
    for (const QString& line : lines) {
        p.drawText(QRect(area.left(), y, area.width(), lineHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        y += lineHeight;
    }
}

int ShowMessageBox(const QString& text, const QString& caption, int style) {
    // exec() runs its own event loop and returns after the box is closed, so the box can live on
    // the stack.
    CMyMessageBox box(text, caption, style, QApplication::activeWindow());
    return box.exec();
}

} // namespace corvane
