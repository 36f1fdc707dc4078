#include "dialogs/ui/password_manager_dialog.h"

#include "dialogs/password_change_rules.h"
#include "platform/secret_memory.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace corvane {

namespace {

constexpr QSize kSize(340, 184);

} // namespace

DlgDevicePasswordManager::DlgDevicePasswordManager(SetDialogHost& host, const Skin& skin,
                                                   QWidget* parent)
        : SkinnedDialog(QStringLiteral("Device Password Manager"), kSize, parent), host_(host),
          original_(new SecretField), new_(new SecretField), confirm_(new SecretField) {
    setSkin(skin);
    // The checks bound the lengths (1 to 20), so the fields take any length.
    addField(QStringLiteral("Original Password"), 22, 140, original_, QRect(170, 42, 150, 24));
    addField(QStringLiteral("New Password"), 22, 140, new_, QRect(170, 74, 150, 24));
    addField(QStringLiteral("Confirm Password"), 22, 140, confirm_, QRect(170, 106, 150, 24));
    const OkCancel buttons = addOkCancel(*this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
}

void DlgDevicePasswordManager::accept() {
    PasswordChangeEntries entries;
    const SecretTexts secrets{&entries.original, &entries.newPassword, &entries.confirm};
    original_->copyTo(entries.original);
    new_->copyTo(entries.newPassword);
    confirm_->copyTo(entries.confirm);
    const TakenSnapshot taken = host_.takeSnapshot();
    SetOutcome outcome = taken.snapshot ? acceptPasswordChange(entries, taken.snapshot->context)
                                        : refusedOutcome(taken.refusal);
    if (host_.showOrSend(outcome)) {
        for (SecretField* field : {original_, new_, confirm_}) {
            field->wipe();
        }
        SkinnedDialog::accept();
    }
}

void DlgDevicePasswordManager::keyPressEvent(QKeyEvent* event) {
    // True means that the key has been dealt with; other keys, Escape among them, go on to the
    // base dialog.
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
