#include "dialogs/ui/password_manager_dialog.h"

#include "dialogs/password_change_rules.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace corvane {

namespace {

constexpr QSize kSize(340, 184);

QLineEdit* maskedField() {
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

DlgDevicePasswordManager::DlgDevicePasswordManager(SetDialogHost& host, const Skin& skin,
                                                   QWidget* parent)
        : SkinnedDialog(QStringLiteral("Device Password Manager"), kSize, parent), host_(host),
          original_(maskedField()), new_(maskedField()), confirm_(maskedField()) {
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
    const PasswordChangeEntries entries{original_->text().toStdU16String(),
                                        new_->text().toStdU16String(),
                                        confirm_->text().toStdU16String()};
    const TakenSnapshot taken = host_.takeSnapshot();
    const std::optional<SetSnapshot>& snapshot = taken.snapshot;
    SetOutcome outcome = snapshot ? acceptPasswordChange(entries, snapshot->context)
                                  : refusedOutcome(taken.refusal);
    if (host_.showOrSend(outcome)) {
        SkinnedDialog::accept();
    }
}

void DlgDevicePasswordManager::keyPressEvent(QKeyEvent* event) {
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
