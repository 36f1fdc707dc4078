/*
 * Serves both ends of an OK press: it first copies the table rows and protocol state that the
 * checks need, then shows the refusal or sends the request.
 */
#include "dialogs/ui/set_dialog_links.h"

#include "app/device_table.h"
#include "app/operator.h"
#include "dialogs/send_set_request.h"
#include "protocol/protocol_state.h"

namespace corvane {

SetSnapshot takeSetSnapshot(const SetDialogLinks& links) {
    SetSnapshot s;
    {
        // The inner block ends this access before protocolId() is called on the same table.
        DeviceTable::Access access = links.table.access();
        const int n = access.rowCount();
        s.rows.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            s.rows.push_back(access.slot(i));
        }
    }
    // Set only after the last push_back, as a reallocation would leave context.rows pointing at
    // freed memory.
    s.context.rows = s.rows;
    // A negative slot would wrap to a huge one, which finds no record.
    s.context.currentSwitch = static_cast<size_t>(links.state.currentSwitch);
    // Every value other than 1 selects the discovery list.
    s.context.currentList =
            links.state.currentList == 1 ? CurrentList::Monitor : CurrentList::Discovery;
    s.context.protocolId = links.table.protocolId();
    s.context.sequence = links.state.setSequence;
    return s;
}

bool showOrSend(const SetDialogLinks& links, SetOutcome& outcome) {
    if (outcome.refusal) {
        links.op.showMessageBox(outcome.refusal->text, outcome.refusal->caption,
                                outcome.refusal->style);
        return false;
    }
    sendSetRequest(links.table, links.senders, links.state, outcome.request);
    return true;
}

} // namespace corvane
