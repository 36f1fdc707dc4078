#pragma once

// CMyMessageBox: the message box of the utility: a 304 x 154 skinned box centred on the
// desktop, with an icon chosen by the style, a caption, the text, an OK and a
// close button. OK and Enter end it with 1, the close button and Escape with
// 2. The texts come from switches and files as well as from the utility, so
// they are always drawn as plain text.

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
    // The lines as drawn: long lines of a long text end in an ellipsis.
    QStringList drawnLines() const;
    QString caption() const { return caption_; }
    QString text() const { return text_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* closeButton() const { return close_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const Skin* skin_;
    QString text_;
    QString caption_;
    MessageBoxLayout layout_;
    SkinButton* ok_;
    SkinButton* close_;
};

// Shows one box modally and returns 1 (OK, Enter) or 2 (close, Escape).
int ShowMessageBox(const QString& text, const QString& caption, int style);

} // namespace corvane
