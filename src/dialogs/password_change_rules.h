#pragma once

// DlgDevicePasswordManager: the checks of its three entries and the
// password change request they produce.

#include "dialogs/set_request.h"

#include <string>

namespace corvane {

// The entries as the widget holds them. Lengths count UTF-16 units.
struct PasswordChangeEntries {
    std::u16string original;
    std::u16string newPassword;
    std::u16string confirm;
};

// Checks, in order: new password 1-20, confirm password 1-20, confirm equal
// to the new password (compared as code-page bytes, case-sensitive),
// original password 1-20. Then a full copy of the current switch's record
// with the two passwords replaced, command 7 or 3 (never 14), label
// "hange_Password" for the unicast send.
SetOutcome acceptPasswordChange(const PasswordChangeEntries& entries, const SetContext& context);

} // namespace corvane
