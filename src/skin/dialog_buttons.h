#pragma once

// The OK and Cancel pair that most dialogs end with, and the Enter key of
// the dialogs where it presses OK (the skin's buttons are no default
// buttons, so QDialog would not do it). A focused button takes Enter for
// itself, so the dialog sees it only from a field or another control.

class QDialog;
class QKeyEvent;

namespace corvane {

class SkinButton;
class SkinnedDialog;

struct OkCancel {
    SkinButton* ok;
    SkinButton* cancel;
};

// At the bottom right, wired to accept() and reject(); OK is the default
// button.
OkCancel addOkCancel(SkinnedDialog& dialog);

// Return and Enter press the dialog's default button, or run accept() when
// it has none; true when the key was one of them.
bool acceptOnEnter(QDialog& dialog, const QKeyEvent& event);

} // namespace corvane
