#include "app/set_dialog_links.h"

#include "app/device_table.h"
#include "app/send_set_request.h"
#include "base/operator.h"
#include "protocol/protocol_state.h"

namespace corvane {

DeviceRecord SetDialogLinks::currentRecord() const {
    return table_.record(state_.currentSwitch);
}

CurrentList SetDialogLinks::currentList() const {
    return state_.currentList == 1 ? CurrentList::Monitor : CurrentList::Discovery;
}

SetSnapshot SetDialogLinks::takeSnapshot() const {
    SetSnapshot s;
    {
        DeviceTable::Access access = table_.access();
        const int n = access.rowCount();
        s.rows.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            s.rows.push_back(access.slot(i));
        }
    }
    s.context.rows = s.rows;
    // A negative slot would wrap to a huge one, which finds no record.
    s.context.currentSwitch = static_cast<size_t>(state_.currentSwitch);
    s.context.currentList = currentList();
    s.context.protocolId = table_.protocolId();
    s.context.sequence = state_.setSequence;
    return s;
}

bool SetDialogLinks::showOrSend(SetOutcome& outcome) {
    if (outcome.refusal) {
        op_.showMessageBox(outcome.refusal->text, outcome.refusal->caption, outcome.refusal->style);
        return false;
    }
    sendSetRequest(table_, senders_, state_, outcome.request);
    wipeSetRequest(outcome.request);
    return true;
}

} // namespace corvane
