#include "dialogs/device_setting_rules.h"

#include "dialogs/address_checks.h"
#include "platform/code_page.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

constexpr size_t kNameMax = 20;
constexpr size_t kGroupIntervalMaxLength = 4;

bool has(const DeviceRecord& r, uint32_t bit) {
    return (r.capabilities[0] & bit) != 0;
}

// The decoding has to match the encoding storeName() picks on OK, or an untouched name would come
// back changed.
std::u16string nameText(const DeviceRecord& r, std::string_view bytes) {
    return has(r, cap::Utf8Names) ? switchUtf8ToUtf16(bytes) : ansiToUtf16(bytes);
}

// A reported state is checked even when the switch lacks the capability. The pair is then
// disabled, but stateFromRadio() still reads the same state back, so OK requests no change for it.
RadioPair radioFromState(uint16_t state, bool capable) {
    RadioPair pair;
    if (state == kStateNotReported) {
        pair.enabled = false;
        return pair;
    }
    pair.enabled = capable;
    pair.onChecked = state == kStateOn;
    pair.offChecked = state == kStateOff;
    return pair;
}

uint16_t stateFromRadio(const RadioPair& pair) {
    if (pair.onChecked) {
        return kStateOn;
    }
    return pair.offChecked ? kStateOff : kStateNotReported;
}

DeviceSettingLayout layoutFor(const DeviceRecord& r, int displayMode) {
    if (displayMode != 1) {
        return DeviceSettingLayout::DisplayMode0;
    }
    // One missing capability is enough for the basic layout: a switch with LLDP and SNMP but no
    // system key shows none of the three.
    bool full = has(r, cap::Lldp) && has(r, cap::SystemKey) && has(r, cap::Snmp);
    return full ? DeviceSettingLayout::DisplayMode1Full : DeviceSettingLayout::DisplayMode1Basic;
}

// Sets visibility only. Values and enabled flags stay as they are, because the checks on OK read
// hidden fields too.
void applyLayout(DeviceSettingForm& f) {
    bool basic = f.layout == DeviceSettingLayout::DisplayMode1Basic;
    bool mode1 = f.layout != DeviceSettingLayout::DisplayMode0;
    bool lldpShown = f.layout == DeviceSettingLayout::DisplayMode1Full;
    f.location.visible = !mode1;
    f.trapIp.visible = !basic;
    f.lldp.visible = lldpShown;
    f.snmp.visible = lldpShown;
    f.systemKey.visible = lldpShown;
}

TextField textField(std::u16string text, size_t maxLength) {
    TextField field;
    field.text = std::move(text);
    field.maxLength = maxLength;
    return field;
}

void setStaticAddressEnabled(DeviceSettingForm& f, bool enabled) {
    f.ipAddress.enabled = enabled;
    f.subnetMask.enabled = enabled;
    f.gateway.enabled = enabled;
}

void check(RadioPair& pair, bool on) {
    pair.onChecked = on;
    pair.offChecked = !on;
}

} // namespace

DeviceSettingForm openDeviceSetting(const DeviceRecord& r, int displayMode, CurrentList list) {
    DeviceSettingForm f;
    f.layout = layoutFor(r, displayMode);
    f.productName = textField(ansiToUtf16(fieldText(r.productName)), 0);
    f.ipAddress.value = r.ipAddress;
    f.macAddress = textField(ansiToUtf16(fieldText(r.macText)), 0);
    f.gateway.value = parseDottedAddress(fieldText(r.gatewayText));
    f.subnetMask.value = parseDottedAddress(fieldText(r.maskText));
    f.systemName = textField(nameText(r, fieldText(r.systemName)), kNameMax);
    f.location = textField(nameText(r, fieldText(r.location)), kNameMax);
    f.trapIp.value = parseDottedAddress(fieldText(r.trapText));
    f.trapEditable = has(r, cap::TrapAddress);
    f.trapIp.enabled = f.trapEditable;
    f.groupInterval.maxLength = kGroupIntervalMaxLength;
    // A group interval of -1 leaves the field disabled and empty; checkGroupInterval() then skips
    // it.
    f.groupInterval.enabled = r.groupInterval != -1;
    if (f.groupInterval.enabled) {
        std::string digits = std::to_string(r.groupInterval);
        f.groupInterval.text.assign(digits.begin(), digits.end());
    }
    f.dhcp = radioFromState(r.dhcpState, true);
    // The static address fields are locked while DHCP is on, and chooseDhcp() unlocks them when it
    // is switched off.
    if (f.dhcp.onChecked) {
        setStaticAddressEnabled(f, false);
        f.productName.greyed = list == CurrentList::Discovery;
        f.macAddress.greyed = list == CurrentList::Discovery;
    }
    f.lldp = radioFromState(r.lldpState, has(r, cap::Lldp));
    f.systemKeyEditable = has(r, cap::SystemKey);
    f.systemKey = textField(ansiToUtf16(fieldText(r.systemKey)), kNameMax);
    // Only an LLDP state of off locks an editable key here; with LLDP not reported the field stays
    // open. chooseLldp() later ties it to LLDP being on.
    f.systemKey.enabled = f.systemKeyEditable && !f.lldp.offChecked;
    f.snmp = radioFromState(r.snmpState, has(r, cap::Snmp));
    // The password always starts empty, and checkTexts() refuses an empty one, so the operator has
    // to type it for each request.
    f.password = textField(u"", kNameMax);
    if (r.mark == kRedMark) {
        f.systemName.enabled = false;
        f.location.enabled = false;
    }
    applyLayout(f);
    return f;
}

void chooseDhcp(DeviceSettingForm& f, bool on) {
    if (!f.dhcp.enabled) {
        return;
    }
    // The two buttons are set together, so after a choice exactly one is checked and
    // stateFromRadio() yields on or off.
    check(f.dhcp, on);
    setStaticAddressEnabled(f, !on);
}

void chooseLldp(DeviceSettingForm& f, bool on) {
    if (!f.lldp.enabled) {
        return;
    }
    check(f.lldp, on);
    f.systemKey.enabled = on && f.systemKeyEditable;
}

void chooseSnmp(DeviceSettingForm& f, bool on) {
    if (!f.snmp.enabled) {
        return;
    }
    check(f.snmp, on);
}

bool isDuplicateAddress(std::span<const DeviceRecord> rows, size_t currentSwitch, CurrentList list,
                        uint32_t ip) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const DeviceRecord& r = rows[i];
        if (r.ipAddress != ip) {
            continue;
        }
        if (r.listState == Discovered && list == CurrentList::Monitor) {
            return true;
        }
        // From the Monitor List the current row is passed over, so OK with an unchanged address is
        // not refused as a duplicate of itself.
        if (r.listState == Monitored && (list == CurrentList::Discovery || i != currentSwitch)) {
            return true;
        }
    }
    return false;
}

namespace {

// C0 and C1 controls, DEL, and the line and paragraph separators: a name
// that holds one would break the lines of every list, log and report that
// shows it.
bool hasControlCharacter(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    });
}

struct NameMessages {
    std::string_view apostrophe;
    std::string_view control;
    std::string_view tooLong;
};

// System name or location into its field: no apostrophe, no control
// character, and under capability bit 29 at most 20 UTF-8 bytes. The
// apostrophe is looked for in the code-page text, cut to the field like the
// text stored without bit 29.
std::string_view storeName(char (&field)[21], const std::u16string& text, bool utf8,
                           const NameMessages& messages) {
    std::string ansi = utf16ToAnsi(text).substr(0, kNameMax);
    if (ansi.find('\'') != std::string::npos) {
        return messages.apostrophe;
    }
    if (hasControlCharacter(text)) {
        return messages.control;
    }
    if (!utf8) {
        setText(field, ansi);
        return {};
    }
    std::string encoded = utf16ToUtf8(text);
    if (encoded.size() > kNameMax) {
        return messages.tooLong;
    }
    setText(field, encoded);
    return {};
}

// Counts UTF-16 units, before the conversion to the code page.
bool lengthFits(const std::u16string& text) {
    return !text.empty() && text.size() <= kNameMax;
}

// Checks 2 to 6: names, password, system key, MAC text.
std::string_view checkTexts(const DeviceSettingForm& f, const DeviceRecord& current,
                            DeviceRecord& req) {
    bool utf8 = has(current, cap::Utf8Names);
    std::string_view msg = storeName(req.systemName, f.systemName.text, utf8,
                                     {"System Name can't have\n character ''' .",
                                      kSystemNameControlText, "System Name is too long."});
    if (msg.empty()) {
        msg = storeName(req.location, f.location.text, utf8,
                        {"Location Name can't have\n character ''' .", kLocationControlText,
                         "Location Name is too long."});
    }
    if (!msg.empty()) {
        return msg;
    }
    if (!lengthFits(f.password.text)) {
        return kPasswordLengthText;
    }
    setText(req.password, utf16ToAnsi(f.password.text));
    // Also when the key field is disabled or hidden: it then holds the
    // record's key as shown at opening.
    if (req.lldpState == kStateOn) {
        if (!lengthFits(f.systemKey.text)) {
            return "System Key must be 1-20 \n characters long.";
        }
        setText(req.systemKey, utf16ToAnsi(f.systemKey.text));
    }
    setText(req.macText, utf16ToAnsi(f.macAddress.text));
    return {};
}

// Check 7, skipped while DHCP is on: the request then carries zero addresses.
std::string_view checkAddresses(const DeviceSettingForm& f, const SetContext& context,
                                DeviceRecord& req) {
    if (req.dhcpState == kStateOn) {
        return {};
    }
    uint32_t ip = f.ipAddress.value;
    std::string_view msg = checkIpAddress(ip);
    // The duplicate search runs only for a plausible host address, and the mask and gateway tests
    // only for a unique one.
    if (msg.empty() &&
        isDuplicateAddress(context.rows, context.currentSwitch, context.currentList, ip)) {
        msg = "Duplicate IP address.";
    }
    if (msg.empty()) {
        msg = checkMaskAndGateway(ip, f.subnetMask.value, f.gateway.value);
    }
    // Stored even when a check failed; the caller discards the record on any message.
    req.ipAddress = ip;
    req.subnetMask = f.subnetMask.value;
    req.gateway = f.gateway.value;
    return msg;
}

// Check 9: digits only; empty counts as 0; 0 (off) or 120 to 1225 seconds.
std::string_view checkGroupInterval(const TextField& field, DeviceRecord& req) {
    if (!field.enabled) {
        return {};
    }
    int32_t value = 0;
    for (char16_t c : field.text) {
        if (c < u'0' || c > u'9') {
            return "Group Interval only includes 0-9";
        }
        // Saturate: the widget allows 4 digits, other front ends may not.
        value = value > 99999 ? value : value * 10 + (c - u'0');
    }
    if (value != 0 && (value < 120 || value > 1225)) {
        return "Group interval value must \nbe in range 120~1225 \nand 0 is disable.";
    }
    req.groupInterval = value;
    setText(req.groupIntervalText, std::to_string(value));
    return {};
}

// Compares the wanted state with the one in the record, so an unchanged feature yields
// kChangeNone. So does a pair with neither button checked, whatever the record says.
int changeCode(uint16_t requested, uint16_t currentState) {
    if (requested == kStateOff && currentState != kStateOff) {
        return kChangeOff;
    }
    if (requested == kStateOn && currentState != kStateOn) {
        return kChangeOn;
    }
    return kChangeNone;
}

} // namespace

SetOutcome acceptDeviceSetting(const DeviceSettingForm& f, const SetContext& context) {
    // Without a current record there is nothing to compare the form with, so the request is
    // refused before any field is checked.
    const DeviceRecord* current = currentRecord(context);
    if (current == nullptr) {
        return refusedOutcome(kNotAnsweredText);
    }
    DeviceRecord req = makeReplyRecord();
    // These states have to be set before the checks: checkTexts() wants a system key only if LLDP
    // is on, and checkAddresses() skips the addresses if DHCP is on.
    req.dhcpState = stateFromRadio(f.dhcp);
    req.lldpState = stateFromRadio(f.lldp);
    req.snmpState = stateFromRadio(f.snmp);
    setText(req.productName, utf16ToAnsi(f.productName.text));

    std::string_view msg = checkTexts(f, *current, req);
    if (msg.empty()) {
        msg = checkAddresses(f, context, req);
    }
    // Without the capability the trap field is neither checked nor copied, so the request keeps
    // the value makeReplyRecord() gave it.
    if (msg.empty() && f.trapEditable) {
        msg = checkTrapAddress(f.trapIp.value);
        req.trapAddress = f.trapIp.value;
    }
    if (msg.empty()) {
        msg = checkGroupInterval(f.groupInterval, req);
    }
    if (!msg.empty()) {
        return refusedOutcome(msg);
    }
    // The form does not hold these values, so they are carried over from the current record.
    req.mark = current->mark;
    req.initialWait = current->initialWait;
    req.totalWait = current->totalWait;
    std::copy(std::begin(current->capabilities), std::end(current->capabilities),
              std::begin(req.capabilities));

    uint16_t command = setCommandCode(*current, context.currentList, true);
    // The request has to exist before encoding, since encodeRequest() writes into its TLV area and
    // reads its record. The result n goes on to finishSetRequest().
    SetRequest out = beginSetRequest(context, req, command, RequestHeader{}, "Configuration");
    int n = encodeRequest(tlvArea(out), tlvCapacity(), out.record,
                          changeCode(req.dhcpState, current->dhcpState),
                          changeCode(req.lldpState, current->lldpState),
                          changeCode(req.snmpState, current->snmpState));
    return finishSetRequest(std::move(out), n);
}

} // namespace corvane
