#include "dialogs/ui/password_manager_dialog.h"

#include "dialogs/password_change_rules.h"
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

DlgDevicePasswordManager::DlgDevicePasswordManager(SetDialogLinks links, const Skin& skin,
                                                   QWidget* parent)
        : SkinnedDialog(QStringLiteral("Device Password Manager"), kSize, parent), links_(links),
          original_(maskedField()), new_(maskedField()), confirm_(maskedField()) {
    setSkin(skin);
    // The checks bound the lengths (1 to 20), so the fields take any length.
    addField(QStringLiteral("Original Password"), 22, 140, original_, QRect(170, 42, 150, 24));
    addField(QStringLiteral("New Password"), 22, 140, new_, QRect(170, 74, 150, 24));
    addField(QStringLiteral("Confirm Password"), 22, 140, confirm_, QRect(170, 106, 150, 24));
    const int y = kSize.height() - 34;
    ok_ = addButton(QStringLiteral("OK"), QRect(kSize.width() - 176, y, 76, 24));
    cancel_ = addButton(QStringLiteral("Cancel"), QRect(kSize.width() - 90, y, 76, 24));
    connect(ok_, &SkinButton::clicked, this, &DlgDevicePasswordManager::accept);
    connect(cancel_, &SkinButton::clicked, this, &DlgDevicePasswordManager::reject);
}

void DlgDevicePasswordManager::accept() {
    const PasswordChangeEntries entries{original_->text().toStdU16String(),
                                        new_->text().toStdU16String(),
                                        confirm_->text().toStdU16String()};
    const SetSnapshot snapshot = takeSetSnapshot(links_);
    SetOutcome outcome = acceptPasswordChange(entries, snapshot.context);
    if (showOrSend(links_, outcome)) {
        SkinnedDialog::accept();
    }
}

void DlgDevicePasswordManager::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
