#pragma once

// A settings snapshot of one switch, as `corvane-cli backup DIR` keeps it:
// a text file named for its MAC ("02c0f2000043.txt"), one "key=value" per
// line, first "mac", then the fields of the switch-field table that the
// fleet files hold, in the table's order (no secret: no password, no system
// key). A value is written as the switch reported it, except that a
// backslash is "\\" and a control character or a Unicode direction control
// is "\xHH" or "\uHHHH", so that every line is one field and reads as it is
// stored. Plain data; the command line reads and writes the files.

#include "protocol/device_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

std::string backupFileName(std::string_view mac); // "<mac>.txt"
// The MAC of a backup file's name, or "" for any other name.
std::string macOfBackupFile(std::string_view fileName);

std::string backupText(std::string_view mac, const DeviceRecord& record);

// The keys whose lines differ between two snapshots, in the newer's order
// (then those only the older has); the "ip" line's value, for naming the
// switch, from a snapshot.
std::vector<std::string> changedBackupKeys(const std::string& older, const std::string& newer);
std::string backupValue(const std::string& text, std::string_view key);

} // namespace corvane
