#include "dialogs/ui/message_box.h"

#include "skin/background_drag.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_icons.h"
#include "skin/skinned_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>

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

// One line of the caller's, cut into pieces that fit the width.
QStringList wrapped(const QString& line, const QFont& font, int width) {
    if (QFontMetrics(font).horizontalAdvance(line) <= width) {
        return {line};
    }
    QTextLayout text(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    QStringList pieces;
    text.beginLayout();
    for (QTextLine l = text.createLine(); l.isValid(); l = text.createLine()) {
        l.setLineWidth(width);
        QString piece = line.mid(l.textStart(), l.textLength());
        while (piece.endsWith(QLatin1Char(' '))) {
            piece.chop(1); // the blank the line was broken at
        }
        pieces << piece;
    }
    text.endLayout();
    return pieces;
}

// The box for screen readers: an alert, named by its caption.
class AlertAccessible : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override {
        const auto* box = static_cast<const CMyMessageBox*>(widget());
        switch (t) {
        case QAccessible::Name:
            return box->caption();
        case QAccessible::Description:
            return box->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* alertFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("corvane::CMyMessageBox") && object != nullptr &&
        object->isWidgetType()) {
        return new AlertAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

// The text as a screen reader reads it: a label over the drawn text that
// paints nothing itself and lets the presses through to the box's drag.
class SpokenText : public QLabel {
public:
    SpokenText(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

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
    static const bool alertRole = (QAccessible::installFactory(alertFactory), true);
    (void)alertRole;
    setWindowTitle(caption);
    setModal(true);
    new BackgroundDrag(this);
    setFixedSize(MessageBoxLayout::kWidth, MessageBoxLayout::kHeight);
    close_->setGeometry(toQRect(MessageBoxLayout::kCloseButton));
    ok_->setGeometry(toQRect(MessageBoxLayout::kOkButton));
    ok_->setFocusPolicy(Qt::StrongFocus);
    connect(ok_, &SkinButton::clicked, this, [this] { done(1); });
    connect(close_, &SkinButton::clicked, this, [this] { done(2); });
    const QFont font = Skin::messageFont();
    for (const std::u16string& line : layout_.lines) {
        lines_ << wrapped(fromLayout(line), font, layout_.textRect.width());
    }
    (new SpokenText(text, this))->setGeometry(drawnArea());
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
    return lines_;
}

QRect CMyMessageBox::drawnArea() const {
    QRect area = toQRect(layout_.textRect);
    const int needed = static_cast<int>(lines_.size()) * QFontMetrics(Skin::messageFont()).height();
    if (!layout_.singleLine && needed > area.height()) {
        area.setTop(std::max(MessageBoxLayout::kLongTextTop, area.bottom() + 1 - needed));
    }
    return area;
}

bool CMyMessageBox::showsWholeText() const {
    const QFontMetrics fm(Skin::messageFont());
    const QRect area = drawnArea();
    for (const QString& line : lines_) {
        if (fm.horizontalAdvance(line) > area.width()) {
            return false;
        }
    }
    return static_cast<int>(lines_.size()) * fm.height() <= area.height();
}

void CMyMessageBox::hideEvent(QHideEvent* event) {
    returnFocusOnClose(*this);
    QDialog::hideEvent(event);
}

void CMyMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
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
    const QRect captionRect(MessageBoxLayout::kCaptionX, MessageBoxLayout::kCaptionY,
                            MessageBoxLayout::kCloseButton.left - 6 - MessageBoxLayout::kCaptionX,
                            kTitleHeight - MessageBoxLayout::kCaptionY);
    p.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(caption_, Qt::ElideRight, captionRect.width()));
    SkinIcons::paintMessageIcon(
            p, QRectF(MessageBoxLayout::kIconX, MessageBoxLayout::kIconY, 32, 32), layout_.icon);

    p.setFont(Skin::messageFont());
    p.setPen(Qt::black);
    const QRect area = drawnArea();
    if (layout_.singleLine && lines_.size() == 1) {
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, lines_.value(0));
        return;
    }
    const int lineHeight = p.fontMetrics().height();
    const int needed = static_cast<int>(lines_.size()) * lineHeight;
    // A short text that had to be wrapped stays centred as its one line was.
    int y = layout_.singleLine ? area.top() + std::max(0, (area.height() - needed) / 2)
                               : area.top();
    p.setClipRect(area);
    for (const QString& line : lines_) {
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
