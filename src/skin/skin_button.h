#pragma once

// The bitmap button of the skin: a push button whose picture carries its
// label and changes under the mouse (normal, hover, pressed), with an active
// look for the command in progress and a greyed look. A title button shows a
// glyph (close, minimise, restore) instead of a label. Hand cursor; its
// tooltip appears after 200 ms.

#include "skin/skin.h"

#include <QAbstractButton>
#include <QTimer>

namespace corvane {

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
