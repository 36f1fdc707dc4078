#include "app/switch_requests.h"

#include "app/commands.h"
#include "app/device_table.h"
#include "app/send_set_request.h"
#include "protocol/protocol_state.h"

namespace corvane {

TakenSnapshot SwitchRequests::snapshotFor(const SwitchId& target) const {
    SetSnapshot s;
    std::optional<int> slot;
    {
        DeviceTable::Access access = table_.access();
        slot = table_.slotOf(target);
        if (!slot) {
            return {std::nullopt, std::string(kSwitchGoneText)};
        }
        if (std::optional<Refusal> refused = refusePasswordRequest(table_, target)) {
            return {std::nullopt, refused->text};
        }
        const int n = access.rowCount();
        s.rows.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            s.rows.push_back(access.slot(i));
        }
    }
    s.context.rows = s.rows;
    s.context.currentSwitch = static_cast<size_t>(*slot);
    s.context.currentList = target.list;
    s.context.protocolId = table_.protocolId();
    s.context.sequence = state_.setSequence;
    return {std::move(s), {}};
}

int SwitchRequests::send(SetRequest& request) {
    return sendSetRequest(table_, senders_, state_, request);
}

bool SwitchRequests::acknowledgementPending() const {
    return state_.pendingMac[0] != 0;
}

void SwitchRequests::expectAcknowledgement(std::string_view macText) {
    setText(state_.pendingMac, macText);
}

} // namespace corvane
