#pragma once

// What the three configuration dialogs reach in the running utility: the
// device table for the current switch's record and the duplicate search,
// the senders, the protocol state with the current switch, list and set
// sequence number, and the operator for their refusals.

#include "dialogs/set_request.h"

#include <vector>

namespace corvane {

class DeviceTable;
class Operator;
class Senders;
struct ProtocolState;

struct SetDialogLinks {
    DeviceTable& table;
    Senders& senders;
    ProtocolState& state;
    Operator& op;
};

// A copy of the rows taken when OK is pressed: the dialog is modal, but
// replies keep changing the table while it is open.
// context.rows points into rows, so a snapshot moves but never copies.
struct SetSnapshot {
    SetSnapshot() = default;
    SetSnapshot(const SetSnapshot&) = delete;
    SetSnapshot& operator=(const SetSnapshot&) = delete;
    SetSnapshot(SetSnapshot&&) = default;
    SetSnapshot& operator=(SetSnapshot&&) = default;

    std::vector<DeviceRecord> rows;
    SetContext context;
};
SetSnapshot takeSetSnapshot(const SetDialogLinks& links);

// The refusal's message and false, or the request sent (a failed send has
// shown its own message) and true: the dialog closes either way then.
bool showOrSend(const SetDialogLinks& links, SetOutcome& outcome);

} // namespace corvane
