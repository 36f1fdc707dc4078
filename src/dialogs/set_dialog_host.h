#pragma once

// What the three configuration dialogs reach in the running utility: the
// record and list of the switch the dialog was opened for, a snapshot of the
// rows for the checks, and the sending of the finished request (or the
// showing of its refusal). A host holds its switch by identity, so lists
// rebuilt while the dialog is open never change which switch it is for.

#include "dialogs/set_request.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DeviceSettingForm;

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

// The snapshot, or the refusal that says why nothing may be sent now.
struct TakenSnapshot {
    std::optional<SetSnapshot> snapshot;
    std::string refusal;
};

class SetDialogHost {
public:
    virtual ~SetDialogHost() = default;
    // The record of the dialog's switch and the list it was chosen from.
    virtual DeviceRecord currentRecord() const = 0;
    virtual CurrentList currentList() const = 0;
    // The rows with the dialog's switch looked up again among them, or the
    // refusal when it has left its list, moved or is in an address conflict.
    virtual TakenSnapshot takeSnapshot() const = 0;
    // The refusal's message and false, or the request sent (a failed send
    // has shown its own message) and true: the dialog closes either way then.
    virtual bool showOrSend(SetOutcome& outcome) = 0;
    // The same for the settings dialog, whose request may give the switch a
    // new address: false also when that change is refused or the operator
    // does not confirm it. The form, with its password, builds the request
    // that would give the old address back.
    virtual bool showOrSendSettings(SetOutcome& outcome, const DeviceSettingForm& /*form*/) {
        return showOrSend(outcome);
    }
};

} // namespace corvane
