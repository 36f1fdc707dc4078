#pragma once

// The request half of the command layer: what a configuration dialog's OK
// does, for any front end. The rows are taken with the chosen switch looked
// up again among them, the finished request is sent as every dialog sends it,
// and the switch's acknowledgement is what clears the pending request.

#include "dialogs/set_dialog_host.h"
#include "protocol/switch_id.h"

#include <optional>
#include <string_view>

namespace corvane {

class DeviceTable;
class Senders;
struct ProtocolState;

class SwitchRequests {
public:
    SwitchRequests(DeviceTable& table, Senders& senders, ProtocolState& state)
            : table_(table), senders_(senders), state_(state) {}

    // A copy of the rows, taken when OK is pressed (replies keep changing
    // the table while a dialog is open), with the context's current switch
    // at the target's row. Refused when the target has left its list, has
    // moved from the address it was chosen at, or answers from two.
    TakenSnapshot snapshotFor(const SwitchId& target) const;
    // 0, or -1 when a send failed (the sender has shown its message).
    int send(SetRequest& request);
    // A set request is out and its acknowledgement has not come.
    bool acknowledgementPending() const;
    // As if a request to this MAC text were out (for tests of the receive path).
    void expectAcknowledgement(std::string_view macText);

private:
    DeviceTable& table_;
    Senders& senders_;
    ProtocolState& state_;
};

} // namespace corvane
