#pragma once

// The bitmap button of the skin: a push button whose picture carries its
// label and changes under the mouse (normal, hover, pressed), with an active
// look for the command in progress and a greyed look. A title button shows a
// glyph (close, minimise, restore) instead of a label, is named by it for
// screen readers and takes no focus (Escape and the dialog's own keys do its
// work). Hand cursor; its tooltip appears after 200 ms.
//
// From the keyboard it is a push button: Space and Enter press the focused
// button, and the skin draws a focus ring around it. Enter on a button is
// the button's own, never the dialog's: it does not reach the dialog's
// default button. In a dialog that ignores Enter (SkinnedDialog::
// ignoreEnterAndEscape) only Space presses it.

#include "skin/skin.h"

#include <QAbstractButton>
#include <QTimer>

namespace corvane {

class SkinButton;

// Every press of a skin button, wherever it is (mouse, Space, Enter or a
// shortcut), announced before the button's own work runs.
class ButtonPresses : public QObject {
    Q_OBJECT
public:
    static ButtonPresses& instance();

signals:
    void pressed(SkinButton* button);
};

class SkinButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kToolTipDelayMs = 200;

    explicit SkinButton(const QString& label, QWidget* parent = nullptr);
    SkinButton(TitleGlyph glyph, QWidget* parent = nullptr);

    // The edition this button paints with; Skin::current() by default.
    void setSkin(const Skin& skin);
    // The active look marks the command in progress; greyed marks a command
    // that does not apply. Both only change the picture: the button stays
    // usable (disabling it also shows the greyed picture).
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setGreyed(bool greyed);
    bool isGreyed() const { return greyed_; }
    // Shows this look whatever the mouse does; for pictures of the gallery.
    void forceLook(ButtonLook look);

    ButtonLook currentLook() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showDelayedToolTip();

    const Skin* skin_;
    bool isTitleButton_ = false;
    TitleGlyph glyph_ = TitleGlyph::Close;
    bool active_ = false;
    bool greyed_ = false;
    bool forced_ = false;
    ButtonLook forcedLook_ = ButtonLook::Normal;
    QTimer toolTipTimer_;
};

} // namespace corvane
