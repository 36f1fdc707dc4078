#include "skin/skinned_dialog.h"

#include "skin/background_drag.h"
#include "skin/min_title_bar.h"
#include "skin/skin_button.h"
#include "skin/skin_style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSizeGrip>

namespace corvane {

void returnFocusOnClose(QWidget& closing) {
    QWidget* parent = closing.parentWidget();
    // Without a window manager the closing window may never have been told
    // it was active; no active window at all counts as having had it.
    const bool hadKeyboard = closing.isActiveWindow() || QApplication::activeWindow() == nullptr;
    if (parent == nullptr || !hadKeyboard ||
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return;
    }
    QWidget* back = parent->window();
    if (back->isVisible() && !back->isMinimized()) {
        back->activateWindow();
    }
}

SkinnedDialog::SkinnedDialog(const QString& caption, const QSize& size, QWidget* parent)
        : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), skin_(&Skin::current()),
          caption_(caption), close_(new SkinButton(TitleGlyph::Close, this)),
          minimise_(new SkinButton(TitleGlyph::Minimise, this)) {
    setWindowTitle(QStringLiteral("Utility Settings"));
    setAccessibleName(caption);
    setFixedSize(size);
    new BackgroundDrag(this);
    connect(close_, &SkinButton::clicked, this, &SkinnedDialog::reject);
    connect(minimise_, &SkinButton::clicked, this, &SkinnedDialog::minimiseToTitleBar);
}

void SkinnedDialog::setSkin(const Skin& skin) {
    // The dialog keeps a pointer and no copy, so the skin must outlive it.
    skin_ = &skin;
    background_ = QPixmap();
    applySkinToChildren();
    update();
}

void SkinnedDialog::applySkinToChildren() {
    // The search is recursive, so it reaches the title buttons and buttons nested in other child
    // widgets.
    for (SkinButton* button : findChildren<SkinButton*>()) {
        button->setSkin(*skin_);
    }
}

void SkinnedDialog::setCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);
    background_ = QPixmap();
    update(QRect(0, 0, width(), Skin::kTitleHeight));
}

int SkinnedDialog::addField(const QString& label, int labelX, int labelWidth, QWidget* widget,
                            const QRect& fieldRect) {
    SkinField field{label, labelX, labelWidth, fieldRect, widget};
    if (widget) {
        widget->setParent(this);
        widget->setGeometry(fieldRect);
        if (widget->accessibleName().isEmpty()) {
            widget->setAccessibleName(label);
        }
    }
    fields_.push_back(field);
    background_ = QPixmap();
    update();
    return static_cast<int>(fields_.size()) - 1;
}

void SkinnedDialog::addSection(const QString& title, const QRect& rect) {
    texts_.push_back({title, rect, Qt::AlignLeft, true});
    background_ = QPixmap();
    update();
}

SkinButton* SkinnedDialog::addButton(const QString& label, const QRect& rect) {
    auto* button = new SkinButton(label, this);
    // A button added after setSkin would miss that pass over the children, so it gets the current
    // skin here.
    button->setSkin(*skin_);
    button->setGeometry(rect);
    return button;
}

void SkinnedDialog::growWith(QWidget* table) {
    growing_ = table;
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto* grip = new QSizeGrip(this);
    grip->setAccessibleName(QStringLiteral("Resize"));
    grip->setGeometry(width() - 14, height() - 14, 12, 12);
}

void SkinnedDialog::followGrowth(const QSize& from) {
    const int dw = width() - from.width();
    const int dh = height() - from.height();
    const QRect table = growing_->geometry();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == growing_ || child == close_ || child == minimise_) {
            continue;
        }
        const QRect g = child->geometry();
        const int x = g.center().x() > from.width() / 2 ? g.x() + dw : g.x();
        const int y = g.top() > table.bottom() ? g.y() + dh : g.y();
        child->move(x, y);
    }
    growing_->resize(table.width() + dw, table.height() + dh);
}

void SkinnedDialog::resizeEvent(QResizeEvent* event) {
    if (growing_ != nullptr && event->oldSize().isValid()) {
        followGrowth(event->oldSize());
    }
    const int y = (Skin::kTitleHeight - kTitleButtonSize) / 2 - 1;
    close_->setGeometry(width() - 24, y, kTitleButtonSize, kTitleButtonSize);
    minimise_->setGeometry(width() - 44, y, kTitleButtonSize, kTitleButtonSize);
    QDialog::resizeEvent(event);
}

void SkinnedDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The lambda runs only when the picture has to be rebuilt, so a change to anything it reads
    // must also reset background_. paintContent runs on every paint.
    drawCachedBackground(p, *this, background_, [this](QPainter& q) {
        skin_->paintBackground(q, rect(), Skin::kTitleHeight);
        skin_->paintTitleText(q, QRect(0, 0, width() - 52, Skin::kTitleHeight), caption_);
        for (const SkinText& t : texts_) {
            if (t.section) {
                skin_->paintSection(q, t.rect, t.text);
            } else {
                skin_->paintLabel(q, t.rect, t.text, t.align);
            }
        }
        for (const SkinField& f : fields_) {
            skin_->paintLabel(q, f.labelRect(), f.label, Qt::AlignLeft | Qt::AlignVCenter);
        }
    });
    paintContent(p);
}

void SkinnedDialog::paintContent(QPainter&) {}

// Hiding a dialog ends its modal loop, so a minimise inside exec() leaves the
// loop, runs the title bar, and enters the loop again when it is restored.
int SkinnedDialog::exec() {
    inExec_ = true;
    for (;;) {
        const int code = QDialog::exec();
        // Without a pending minimise the loop ended because the dialog was really finished, and
        // its code is passed on.
        if (!minimisePending_) {
            inExec_ = false;
            return code;
        }
        // The flag is cleared before the next round; otherwise an ordinary close after a restore
        // would count as another minimise.
        minimisePending_ = false;
        if (runTitleBar() != CMinTitleBar::kRestore) {
            inExec_ = false;
            // The hidden dialog still goes through reject(), so its result and signals match those
            // of the close button.
            reject();
            return result();
        }
    }
}

void SkinnedDialog::minimiseToTitleBar() {
    if (inExec_) {
        // The flag has to be set before hide(), which ends the modal loop; exec() reads it as soon
        // as that loop returns.
        minimisePending_ = true;
        hide();
        return;
    }
    hide();
    if (runTitleBar() == CMinTitleBar::kRestore) {
        show();
    } else {
        reject();
    }
}

int SkinnedDialog::runTitleBar() {
    // The bar belongs to the dialog's parent, as the dialog itself is hidden by now.
    CMinTitleBar bar(caption_, parentWidget());
    bar.setSkin(*skin_);
    bar.move(pos());
    const int answer = bar.exec();
    if (answer == CMinTitleBar::kRestore) {
        // The bar opens where the dialog stood, and a restored dialog appears where the bar was
        // left.
        move(bar.pos());
    }
    // Receivers run while the dialog is still hidden, before the caller shows or rejects it.
    emit titleBarFinished(answer);
    return answer;
}

void SkinnedDialog::hideEvent(QHideEvent* event) {
    returnFocusOnClose(*this);
    QDialog::hideEvent(event);
}

void SkinnedDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (ignoreEnterEscape_ &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        // Accepting the event stops it here. QDialog would press the default button on Enter and
        // reject on Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane
