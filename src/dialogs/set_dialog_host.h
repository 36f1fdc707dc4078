#pragma once

// What the three configuration dialogs reach in the running utility: the
// current switch's record and list, a snapshot of the rows for the checks,
// and the sending of the finished request (or the showing of its refusal).

#include "dialogs/set_request.h"

#include <vector>

namespace corvane {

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

class SetDialogHost {
public:
    virtual ~SetDialogHost() = default;
    // The record of the current switch and the list it was chosen from.
    virtual DeviceRecord currentRecord() const = 0;
    virtual CurrentList currentList() const = 0;
    virtual SetSnapshot takeSnapshot() const = 0;
    // The refusal's message and false, or the request sent (a failed send
    // has shown its own message) and true: the dialog closes either way then.
    virtual bool showOrSend(SetOutcome& outcome) = 0;
};

} // namespace corvane
