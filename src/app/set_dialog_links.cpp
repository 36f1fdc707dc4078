#include "app/set_dialog_links.h"

#include "app/address_change.h"
#include "app/device_table.h"
#include "app/switch_requests.h"
#include "base/operator.h"

namespace corvane {

// The command has just found the switch; a free record only if it went in
// between (the dialog's OK then refuses).
DeviceRecord SetDialogLinks::currentRecord() const {
    return table_.recordOf(target_).value_or(zeroRecord());
}

TakenSnapshot SetDialogLinks::takeSnapshot() const {
    return requests_.snapshotFor(target_);
}

bool SetDialogLinks::showOrSend(SetOutcome& outcome) {
    if (outcome.refusal) {
        op_.showMessageBox(outcome.refusal->text, outcome.refusal->caption, outcome.refusal->style);
        return false;
    }
    requests_.send(outcome.request);
    wipeSetRequest(outcome.request);
    return true;
}

bool SetDialogLinks::showOrSendSettings(SetOutcome& outcome, const DeviceSettingForm& form) {
    if (outcome.refusal || guard_ == nullptr) {
        return showOrSend(outcome);
    }
    const AddressChange change = guard_->check(target_, outcome.request);
    if (change.refusal) {
        op_.showMessageBox(change.refusal->text, change.refusal->caption, change.refusal->style);
        return false;
    }
    if (change.changes && change.outsideSubnets &&
        op_.showMessageBox(std::string(kOutsideSubnetsText), "Warning", kStyleWarning) !=
                kResultOk) {
        return false; // the dialog stays open with the operator's input
    }
    SetOutcome revert;
    if (change.changes) {
        revert = buildRevertRequest(form, currentRecord(), table_.protocolId());
    }
    showOrSend(outcome);
    if (change.changes) {
        guard_->follow(target_, change, std::move(revert));
    }
    wipeSetRequest(revert.request);
    return true;
}

} // namespace corvane
