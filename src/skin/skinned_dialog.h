#pragma once

// The base of every dialog of the utility: frameless, window text "Utility
// Settings", a title band with the dialog's caption, a close and a minimise
// button, and a background that carries the labels. The labels are painted
// from the same table that places the widgets: a field is added with its
// label's column and its own rectangle, and the label is centred on the
// field's height, so the two cannot drift apart.
//
// A left-button press anywhere on the background moves the dialog. The
// minimise button hides the dialog behind a CMinTitleBar with its caption;
// restoring shows it again, closing the bar closes the dialog as the close
// button does (reject()).
//
// A dialog that closes hands the keyboard back to the window it was opened
// over (returnFocusOnClose), as a window manager would.
//
// Every dialog carries the window text "Utility Settings", so screen readers
// are given its caption as its accessible name, and each field the label
// painted beside it.

#include "skin/skin.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <vector>

namespace corvane {

class SkinButton;

// Called as a window hides: when it had the keyboard, the window it was
// opened over gets it back. Without a window manager (a bare X server) the
// keyboard would otherwise go to no window at all; a Wayland compositor
// hands it back itself and refuses a client's asking.
void returnFocusOnClose(QWidget& closing);

struct SkinField {
    QString label;
    int labelX = 0;
    int labelWidth = 0;
    QRect field;
    QPointer<QWidget> widget;
    QRect labelRect() const { return {labelX, field.top(), labelWidth, field.height()}; }
};

struct SkinText {
    QString text;
    QRect rect;
    Qt::Alignment align;
    bool section = false; // a frame around fields, the text cut into its top line
};

class SkinnedDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleButtonSize = 16;

    SkinnedDialog(const QString& caption, const QSize& size, QWidget* parent = nullptr);

    void setSkin(const Skin& skin);
    const Skin& skin() const { return *skin_; }
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // The widget is reparented to the dialog and placed at fieldRect.
    int addField(const QString& label, int labelX, int labelWidth, QWidget* widget,
                 const QRect& fieldRect);
    void addSection(const QString& title, const QRect& rect);
    SkinButton* addButton(const QString& label, const QRect& rect);
    // The button that Enter in a field presses (OK); none by default.
    void setDefaultButton(SkinButton* button) { default_ = button; }
    SkinButton* defaultButton() const { return default_; }
    const std::vector<SkinField>& fields() const { return fields_; }

    SkinButton* closeButton() const { return close_; }
    SkinButton* minimiseButton() const { return minimise_; }

    // Runs modally; a minimise in between keeps the same run going.
    int exec() override;
    // Lets the dialog grow beyond its size (its least) by a grip in its
    // lower right corner: the table takes the room, what lies below it moves
    // down with the bottom edge, what lies in the right half moves right.
    void growWith(QWidget* table);

    // For dialogs where Enter and Escape must neither confirm nor drop the
    // operator's input (the device settings and the firmware upgrade).
    void ignoreEnterAndEscape() { ignoreEnterEscape_ = true; }
    bool ignoresEnterAndEscape() const { return ignoreEnterEscape_; }
    void minimiseToTitleBar();

signals:
    // The title bar's answer after a minimise: CMinTitleBar::kRestore or kClose.
    void titleBarFinished(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Extra pictures of a dialog, painted over the background and labels.
    virtual void paintContent(QPainter& p);

private:
    int runTitleBar();
    void applySkinToChildren();
    void followGrowth(const QSize& from);

    const Skin* skin_;
    QString caption_;
    std::vector<SkinField> fields_;
    std::vector<SkinText> texts_;
    QPixmap background_; // band, body and labels, painted once
    SkinButton* close_;
    SkinButton* minimise_;
    SkinButton* default_ = nullptr;
    QWidget* growing_ = nullptr; // a child, so it lives as long as the dialog
    bool inExec_ = false;
    bool minimisePending_ = false;
    bool ignoreEnterEscape_ = false;
};

} // namespace corvane
