#pragma once

// The configuration dialogs' host in the running utility: the device table
// for the current switch's record and the duplicate search, the senders, the
// protocol state with the current switch, list and set sequence number, and
// the operator for their refusals.

#include "dialogs/set_dialog_host.h"

namespace corvane {

class DeviceTable;
class Operator;
class Senders;
struct ProtocolState;

class SetDialogLinks final : public SetDialogHost {
public:
    SetDialogLinks(DeviceTable& table, Senders& senders, ProtocolState& state, Operator& op)
            : table_(table), senders_(senders), state_(state), op_(op) {}

    DeviceRecord currentRecord() const override;
    CurrentList currentList() const override;
    SetSnapshot takeSnapshot() const override;
    bool showOrSend(SetOutcome& outcome) override;

private:
    DeviceTable& table_;
    Senders& senders_;
    ProtocolState& state_;
    Operator& op_;
};

} // namespace corvane
