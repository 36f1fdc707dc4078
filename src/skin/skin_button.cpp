#include "skin/skin_button.h"

#include "skin/skinned_dialog.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

namespace corvane {

namespace {

QString glyphName(TitleGlyph glyph) {
    switch (glyph) {
    case TitleGlyph::Close:
        return QStringLiteral("Close");
    case TitleGlyph::Minimise:
        return QStringLiteral("Minimise");
    case TitleGlyph::Restore:
        return QStringLiteral("Restore");
    }
    return {};
}

} // namespace

ButtonPresses& ButtonPresses::instance() {
    static ButtonPresses presses;
    return presses;
}

SkinButton::SkinButton(const QString& label, QWidget* parent)
        : QAbstractButton(parent), skin_(&Skin::current()) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Connected first, so that it runs before whatever the press does.
    connect(this, &QAbstractButton::clicked, this,
            [this] { emit ButtonPresses::instance().pressed(this); });
    toolTipTimer_.setSingleShot(true);
    toolTipTimer_.setInterval(kToolTipDelayMs);
    connect(&toolTipTimer_, &QTimer::timeout, this, &SkinButton::showDelayedToolTip);
}

SkinButton::SkinButton(TitleGlyph glyph, QWidget* parent) : SkinButton(QString(), parent) {
    isTitleButton_ = true;
    glyph_ = glyph;
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(glyphName(glyph));
}

void SkinButton::setSkin(const Skin& skin) {
    // Only the address is kept, so the skin must outlive the button.
    skin_ = &skin;
    update();
}

void SkinButton::setActive(bool active) {
    active_ = active;
    update();
}

void SkinButton::setGreyed(bool greyed) {
    greyed_ = greyed;
    update();
}

void SkinButton::forceLook(ButtonLook look) {
    forced_ = true;
    forcedLook_ = look;
    update();
}

ButtonLook SkinButton::currentLook() const {
    // The order is the priority: a forced look beats everything, greyed beats pressed, and hover
    // hides the active look.
    if (forced_) {
        return forcedLook_;
    }
    if (!isEnabled() || greyed_) {
        return ButtonLook::Greyed;
    }
    if (isDown()) {
        return ButtonLook::Pressed;
    }
    // underMouse() stays set when a dialog opened over the button took the
    // mouse's leaving with it; the pointer's place tells the truth.
    if (underMouse() && rect().contains(mapFromGlobal(QCursor::pos()))) {
        return ButtonLook::Hover;
    }
    return active_ ? ButtonLook::Active : ButtonLook::Normal;
}

QSize SkinButton::sizeHint() const {
    if (isTitleButton_) {
        return {16, 16};
    }
    const QFontMetrics fm(skin_->buttonFont());
    // A text 40 pixels wide gives the minimum of 76, one of 60 gives 84.
    return {std::max(76, fm.horizontalAdvance(text()) + 24), 24};
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isTitleButton_) {
        skin_->paintTitleButton(p, rect(), glyph_, currentLook());
    } else {
        skin_->paintButton(p, rect(), text(), currentLook());
        if (hasFocus()) {
            skin_->paintFocusRing(p, rect());
        }
    }
}

void SkinButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // Taken in either case: passed on, the key would reach the dialog and
    // confirm it whatever button has the focus.
    event->accept();
    const auto* dialog = qobject_cast<const SkinnedDialog*>(window());
    if (dialog != nullptr && dialog->ignoresEnterAndEscape()) {
        return;
    }
    if (isEnabled() && !event->isAutoRepeat()) {
        click();
    }
}

bool SkinButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // Our own timer shows it after 200 ms; the platform's delay is longer.
        return true;
    case QEvent::Enter:
        if (!toolTip().isEmpty()) {
            toolTipTimer_.start();
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        toolTipTimer_.stop();
        QToolTip::hideText();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void SkinButton::showDelayedToolTip() {
    // Checked again because the pointer or the tooltip text may have gone during the delay.
    if (underMouse() && !toolTip().isEmpty()) {
        QToolTip::showText(QCursor::pos(), toolTip(), this);
    }
}

} // namespace corvane
