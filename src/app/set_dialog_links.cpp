#include "app/set_dialog_links.h"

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

} // namespace corvane
