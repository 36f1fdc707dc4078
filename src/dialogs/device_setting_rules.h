#pragma once

// CDlgDeviceSetting: what the dialog shows when it opens, how its radio
// buttons move the enabling of other fields, and the checks and request of
// OK. The widget mirrors a DeviceSettingForm: it shows the values and the
// enabled/visible/greyed flags, writes the operator's input back, and calls
// acceptDeviceSetting.

#include "dialogs/set_request.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// The three layouts. Hidden fields keep their values and take part in the
// checks and the request like shown ones.
enum class DeviceSettingLayout {
    DisplayMode0,      // LLDP pair, SNMP pair and system key hidden
    DisplayMode1Full,  // switch with capability bits 23, 24 and 25: location hidden
    DisplayMode1Basic, // location, trap IP, LLDP pair, SNMP pair and system key hidden
};

struct TextField {
    std::u16string text;
    size_t maxLength = 0; // UTF-16 units the field accepts; 0 for read-only texts
    bool enabled = true;
    bool visible = true;
    bool greyed = false; // drawn grey although enabled (product name, MAC address)
};

// An IP address control; 0 is the empty control (0.0.0.0).
struct AddressField {
    uint32_t value = 0; // host order, first octet most significant
    bool enabled = true;
    bool visible = true;
};

// An on/off radio pair; neither checked means the switch does not report it.
struct RadioPair {
    bool onChecked = false;
    bool offChecked = false;
    bool enabled = true;
    bool visible = true;
};

struct DeviceSettingForm {
    DeviceSettingLayout layout = DeviceSettingLayout::DisplayMode0;
    TextField productName;
    AddressField ipAddress;
    TextField macAddress;
    AddressField gateway;
    AddressField subnetMask;
    TextField systemName;
    TextField location;
    AddressField trapIp;
    TextField groupInterval;
    RadioPair dhcp;
    RadioPair lldp;
    TextField systemKey;
    RadioPair snmp;
    TextField password;
    bool trapEditable = false;      // capability bit 6: the trap receiver is checked and sent
    bool systemKeyEditable = false; // capability bit 24: choosing LLDP on may enable the key
};

// The dialog's state at opening, from the current switch's record, the
// display mode (1, anything else counts as 0) and the list of its row.
// Gateway, mask and trap IP are parsed from the record's dotted texts; an
// empty or malformed text shows the empty control, 0.0.0.0, which the
// checks then see as such (a mask of 0 is refused, a trap IP of 0 means no
// receiver).
DeviceSettingForm openDeviceSetting(const DeviceRecord& current, int displayMode, CurrentList list);

// The radio buttons. A disabled pair cannot be clicked, so choosing on it
// changes nothing; hiding is only the layout's business.
void chooseDhcp(DeviceSettingForm& form, bool on);
// LLDP on enables the system key only where the switch lets it be edited.
void chooseLldp(DeviceSettingForm& form, bool on);
void chooseSnmp(DeviceSettingForm& form, bool on);

// A system name or location with a control character (C0, DEL, C1, line or
// paragraph separator) is refused after the apostrophe check of its field:
// a line feed sent to the switch would come back in every list, log and
// report that shows the name.
inline constexpr const char* kSystemNameControlText = "System Name can't have\ncontrol characters.";
inline constexpr const char* kLocationControlText = "Location Name can't have\ncontrol characters.";

// Check 4, after the names: the only refusal a form without its password
// gets when everything else passes.
inline constexpr const char* kPasswordLengthText = "Password must be 1-20 \n characters long.";

// OK: the checks in their order (names, password, system key, addresses
// unless DHCP is on, trap receiver, group interval); the first failure is
// the refusal. Otherwise the settings request for the current switch.
SetOutcome acceptDeviceSetting(const DeviceSettingForm& form, const SetContext& context);

// The duplicate search of the static IP address over the rows. From the
// Monitor List a Monitored record other than the current switch or any
// Discovered record counts; from the Discovery List only Monitored records
// count. NotAlive records are never compared.
bool isDuplicateAddress(std::span<const DeviceRecord> rows, size_t currentSwitch, CurrentList list,
                        uint32_t ip);

} // namespace corvane
