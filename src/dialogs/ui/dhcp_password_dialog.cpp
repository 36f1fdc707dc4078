#include "dialogs/ui/dhcp_password_dialog.h"

#include "dialogs/dhcp_refresh_rules.h"
#include "platform/secret_memory.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace corvane {

namespace {

constexpr QSize kSize(320, 120);

} // namespace

CDlgPassword::CDlgPassword(SetDialogHost& host, const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Dhcp Refresh"), kSize, parent), host_(host),
          password_(new SecretField) {
    setSkin(skin);
    password_->setMaxLength(kPasswordMaxLength);
    addField(QStringLiteral("Password"), 22, 100, password_, QRect(130, 44, 170, 24));
    const OkCancel buttons = addOkCancel(*this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
}

void CDlgPassword::accept() {
    std::u16string password;
    const SecretTexts secrets{&password};
    password_->copyTo(password);
    const TakenSnapshot taken = host_.takeSnapshot();
    SetOutcome outcome = taken.snapshot ? acceptDhcpRefresh(password, taken.snapshot->context)
                                        : refusedOutcome(taken.refusal);
    if (host_.showOrSend(outcome)) {
        password_->wipe();
        SkinnedDialog::accept();
    }
}

void CDlgPassword::keyPressEvent(QKeyEvent* event) {
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
