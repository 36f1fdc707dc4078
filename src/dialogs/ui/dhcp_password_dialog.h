#pragma once

// CDlgPassword: the password prompt of the DHCP refresh: one masked field of at most 20
// characters and no checks; OK sends the refresh request whatever was
// typed. Enter and Escape are OK and Cancel.

#include "dialogs/set_dialog_host.h"
#include "dialogs/ui/secret_field.h"
#include "skin/skinned_dialog.h"

namespace corvane {

class CDlgPassword : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kPasswordMaxLength = 20;

    explicit CDlgPassword(SetDialogHost& host, const Skin& skin, QWidget* parent = nullptr);

    QLineEdit* password() const { return password_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* cancelButton() const { return cancel_; }

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SetDialogHost& host_;
    SecretField* password_;
    SkinButton* ok_;
    SkinButton* cancel_;
};

} // namespace corvane
