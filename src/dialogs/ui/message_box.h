#pragma once

// CMyMessageBox: the message box of the utility: a 304 x 154 skinned box centred on the
// desktop, with an icon chosen by the style, a caption, the text, an OK and a
// close button. OK and Enter end it with 1, the close button and Escape with
// 2. The texts come from switches and files as well as from the utility, so
// they are always drawn as plain text.
//
// The box never grows, so a line too wide for it is wrapped at its blanks
// (inside a word only when the word alone is too wide) rather than cut; a
// wrapped text that needs more room starts higher. Screen readers get the
// box as an alert named by its caption, with the text as its description
// and as a text child.

#include "dialogs/message_box_layout.h"

#include <QDialog>

namespace corvane {

class Skin;
class SkinButton;

class CMyMessageBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 21;

    CMyMessageBox(const QString& text, const QString& caption, int style,
                  QWidget* parent = nullptr);

    void setSkin(const Skin& skin);
    const MessageBoxLayout& layout() const { return layout_; }
    // The lines as drawn: the caller's lines, each wrapped to the text's width.
    QStringList drawnLines() const;
    // Where they are drawn: the layout's rectangle, raised for a wrapped text
    // that needs more lines than it holds.
    QRect drawnArea() const;
    // Every drawn line fits the area's width and all of them its height.
    bool showsWholeText() const;
    QString caption() const { return caption_; }
    QString text() const { return text_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* closeButton() const { return close_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const Skin* skin_;
    QString text_;
    QString caption_;
    MessageBoxLayout layout_;
    QStringList lines_;
    SkinButton* ok_;
    SkinButton* close_;
};

// Shows one box modally and returns 1 (OK, Enter) or 2 (close, Escape).
int ShowMessageBox(const QString& text, const QString& caption, int style);

} // namespace corvane
