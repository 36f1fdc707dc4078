/*
 * Asks for one IP address and, once acceptRemoteIp takes it, writes the resulting record into the
 * slot the caller passed by reference. The slot must therefore outlive the dialog.
 */
#include "dialogs/ui/add_remote_ip_dialog.h"

#include "base/operator.h"
#include "dialogs/add_remote_ip_rules.h"
#include "dialogs/ui/ip_address_ctrl.h"
#include "protocol/device_record.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QKeyEvent>

namespace corvane {

namespace {

constexpr QSize kSize(340, 120);

} // namespace

Add_remoteIP::Add_remoteIP(DeviceRecord& record, Operator& op, const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Add Device"), kSize, parent), record_(record), op_(op),
          address_(new CIPAddressCtrlExtend) {
    setSkin(skin);
    // Larger fonts at 120 dpi need the wider input to keep three digits a field.
    const int width = logicalDpiX() >= 120 ? 190 : 150;
    addField(QStringLiteral("IP Address"), 22, 100, address_, QRect(130, 44, width, 24));
    address_->clearAddress();
    const OkCancel buttons = addOkCancel(*this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
}

void Add_remoteIP::accept() {
    const AddRemoteIpOutcome outcome = acceptRemoteIp(address_->address());
    if (outcome.refusal) {
        // Returning without the base accept keeps the dialog open with the typed address still in
        // place.
        op_.showMessageBox(outcome.refusal->text, outcome.refusal->caption, outcome.refusal->style);
        return;
    }
    // Filled before the dialog closes, so the caller finds the record complete when it sees
    // Accepted.
    record_ = outcome.record;
    SkinnedDialog::accept();
}

void Add_remoteIP::keyPressEvent(QKeyEvent* event) {
    // A true result means the key has been dealt with; other keys, Escape among them, go on to the
    // base class.
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
