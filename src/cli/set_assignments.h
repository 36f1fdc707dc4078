#pragma once

// The fields of the Device Settings dialog as the command line names them:
// `set`'s KEY=VALUE arguments and `apply`'s columns. The keys and the form
// of their values are the switch-field table's fleet keys and set kinds
// (protocol/switch_fields.h); each key maps to its field of the dialog's
// form, which is filled as the operator would type into it.

#include "protocol/switch_fields.h"

#include <string>
#include <vector>

namespace corvane {

struct DeviceSettingForm;

struct Assignment {
    std::string key;
    SetKind kind = SetKind::Text;
    std::string text;     // as given, UTF-8
    uint32_t address = 0; // Address: host order
    bool on = false;      // Radio
};

// "ip, name, dhcp, ...": the keys set takes, in the table's order.
std::string settableKeys();
bool isSettableKey(const std::string& key);

// One KEY and VALUE: a known key whose value has its kind's form (a dotted
// IPv4 address; "on" or "off"; any text). False with the reason.
bool parseAssignment(const std::string& key, const std::string& value, Assignment& out,
                     std::string& error);

// KEY=VALUE arguments, each key once.
bool parseAssignments(const std::vector<std::string>& args, std::vector<Assignment>& out,
                      std::string& error);

// Into the form as the dialog takes them: the radio buttons first (they
// enable other fields: DHCP off the addresses, LLDP on the system key),
// then the fields; a field the dialog hides or disables for this switch,
// or a text longer than its field takes, is refused with the reason.
bool applyAssignments(DeviceSettingForm& form, const std::vector<Assignment>& list,
                      std::string& error);

// The password into its field, as typed (at most as long as it takes).
bool setPassword(DeviceSettingForm& form, const std::string& password, std::string& error);

} // namespace corvane
