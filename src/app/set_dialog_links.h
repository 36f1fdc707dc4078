#pragma once

// The configuration dialogs' host in the running utility: the switch the
// command chose, held by identity for as long as the dialog is open, the
// command layer's requests for the snapshot and the send, and the operator
// for their refusals.

#include "dialogs/set_dialog_host.h"
#include "protocol/switch_id.h"

namespace corvane {

class AddressChangeGuard;
class DeviceTable;
class Operator;
class SwitchRequests;

class SetDialogLinks final : public SetDialogHost {
public:
    // guard: the checks and the search of an address change; none: the
    // settings request goes out as any other.
    SetDialogLinks(const DeviceTable& table, SwitchRequests& requests, SwitchId target,
                   Operator& op, AddressChangeGuard* guard = nullptr)
            : table_(table), requests_(requests), target_(std::move(target)), op_(op),
              guard_(guard) {}

    DeviceRecord currentRecord() const override;
    CurrentList currentList() const override { return target_.list; }
    TakenSnapshot takeSnapshot() const override;
    bool showOrSend(SetOutcome& outcome) override;
    // A new address: refused as the guard says, asked about when it lies
    // outside the adapter's subnets, followed once sent.
    bool showOrSendSettings(SetOutcome& outcome, const DeviceSettingForm& form) override;

private:
    const DeviceTable& table_;
    SwitchRequests& requests_;
    SwitchId target_;
    Operator& op_;
    AddressChangeGuard* guard_;
};

} // namespace corvane
