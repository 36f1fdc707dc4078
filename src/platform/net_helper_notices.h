#pragma once

// What a program tells its operator about the network helper: once, which
// privileged steps are skipped and how to fix that; once per entry, an
// administrator's neighbour entry that an upgrade left as it was. Plain
// functions over what the start of the helper found, so every case is a
// row of a test.

#include <cstdint>
#include <string>

namespace corvane {

struct HelperStartFacts {
    std::string path;           // the helper tried; "" when none was found
    int startError = 0;         // errno of a start that failed
    bool ended = false;         // it started and then went away
    std::string group;          // the group that owns the helper file
    bool memberOfGroup = false; // this process is in that group
    uint8_t capabilities = 0;   // what the running helper holds (kHelperNet*)
};

// One line: the reason, the steps skipped for want of each missing
// capability, and the fix. "" when the helper holds both capabilities.
std::string skippedStepsNotice(const HelperStartFacts& facts);

// The fix of a helper that is missing, closed or without its capabilities:
// the package, the group, or (a build folder) the helper's own file.
std::string netHelperFix(const HelperStartFacts& facts);

// One line naming the permanent entry for address (network order) on the
// adapter that the utility did not make and therefore kept.
std::string keptEntryNotice(uint32_t address, const std::string& adapter);

} // namespace corvane
