#pragma once

// DlgDevicePasswordManager: the password change dialog: original, new and confirm password, all
// masked. OK runs acceptPasswordChange and sends; Enter and Escape are OK
// and Cancel.

#include "dialogs/set_dialog_host.h"
#include "dialogs/ui/secret_field.h"
#include "skin/skinned_dialog.h"

namespace corvane {

class DlgDevicePasswordManager : public SkinnedDialog {
    Q_OBJECT
public:
    explicit DlgDevicePasswordManager(SetDialogHost& host, const Skin& skin,
                                      QWidget* parent = nullptr);

    QLineEdit* originalPassword() const { return original_; }
    QLineEdit* newPassword() const { return new_; }
    QLineEdit* confirmPassword() const { return confirm_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* cancelButton() const { return cancel_; }

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SetDialogHost& host_;
    SecretField* original_;
    SecretField* new_;
    SecretField* confirm_;
    SkinButton* ok_;
    SkinButton* cancel_;
};

} // namespace corvane
