#pragma once

// The small title bar that stands in for a minimised dialog: it sits where the
// dialog was, carries the dialog's caption, and ends with kRestore when the
// operator wants the dialog back (restore button, double-click) or with
// kClose when the dialog is to close (close button, Escape). It can be dragged
// like the dialogs.

#include <QDialog>

namespace corvane {

class Skin;
class SkinButton;

class CMinTitleBar : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRestore = 2; // the trap viewer shows itself again on 2
    static constexpr int kClose = 1;
    // The least width; a longer caption widens the bar until it fits.
    static constexpr int kWidth = 220;

    explicit CMinTitleBar(const QString& caption, QWidget* parent = nullptr);

    void setSkin(const Skin& skin);
    QString caption() const { return caption_; }
    SkinButton* restoreButton() const { return restore_; }
    SkinButton* closeButton() const { return close_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void fitCaption();

    const Skin* skin_;
    QString caption_;
    SkinButton* restore_;
    SkinButton* close_;
};

} // namespace corvane
