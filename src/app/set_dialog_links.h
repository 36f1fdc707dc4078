#pragma once

// The configuration dialogs' host in the running utility: the switch the
// command chose, held by identity for as long as the dialog is open, the
// command layer's requests for the snapshot and the send, and the operator
// for their refusals.

#include "dialogs/set_dialog_host.h"
#include "protocol/switch_id.h"

namespace corvane {

class DeviceTable;
class Operator;
class SwitchRequests;

class SetDialogLinks final : public SetDialogHost {
public:
    SetDialogLinks(const DeviceTable& table, SwitchRequests& requests, SwitchId target,
                   Operator& op)
            : table_(table), requests_(requests), target_(std::move(target)), op_(op) {}

    DeviceRecord currentRecord() const override;
    CurrentList currentList() const override { return target_.list; }
    TakenSnapshot takeSnapshot() const override;
    bool showOrSend(SetOutcome& outcome) override;

private:
    const DeviceTable& table_;
    SwitchRequests& requests_;
    SwitchId target_;
    Operator& op_;
};

} // namespace corvane
