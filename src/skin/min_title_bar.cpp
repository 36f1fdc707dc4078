/*
 * Draws a caption bar with two buttons and turns the operator's choice into a dialog result.
 * Buttons, double-click and reject() all end in done() with kRestore or kClose, so the caller
 * needs only the result.
 */
#include "skin/min_title_bar.h"

#include "skin/background_drag.h"
#include "skin/skin.h"
#include "skin/skin_button.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace corvane {

CMinTitleBar::CMinTitleBar(const QString& caption, QWidget* parent)
        : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), skin_(&Skin::current()),
          caption_(caption), restore_(new SkinButton(TitleGlyph::Restore, this)),
          close_(new SkinButton(TitleGlyph::Close, this)) {
    setWindowTitle(caption);
    // Owned by this window through its parent, so no pointer is kept.
    new BackgroundDrag(this);
    fitCaption();
    connect(restore_, &SkinButton::clicked, this, [this] { done(kRestore); });
    connect(close_, &SkinButton::clicked, this, [this] { done(kClose); });
}

void CMinTitleBar::setSkin(const Skin& skin) {
    skin_ = &skin;
    restore_->setSkin(skin);
    close_->setSkin(skin);
    // The caption's width is measured by the skin, so a new skin can change the bar's size.
    fitCaption();
    update();
}

// The caption, then the two buttons (48 px with their gaps).
void CMinTitleBar::fitCaption() {
    // A caption of 150 pixels needs 198 and gets the minimum of 220; one of 200 gets 248.
    const int width = std::max(kWidth, skin_->titleTextWidth(caption_) + 48);
    setFixedSize(width, Skin::kTitleHeight);
    const int y = (Skin::kTitleHeight - 16) / 2 - 1;
    restore_->setGeometry(width - 44, y, 16, 16);
    close_->setGeometry(width - 24, y, 16, 16);
}

// QDialog sends Escape here and would end with 0, which is neither of the two results.
void CMinTitleBar::reject() {
    done(kClose);
}

void CMinTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole bar is a title band: the body part of the background is empty.
    skin_->paintBackground(p, rect(), height());
    skin_->paintTitleText(p, QRect(0, 0, width() - 48, height()), caption_);
}

void CMinTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        done(kRestore);
    }
}

} // namespace corvane
