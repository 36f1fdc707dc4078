#include "cli/set_assignments.h"

#include "dialogs/device_setting_rules.h"
#include "platform/code_page.h"
#include "platform/secret_memory.h"

#include <arpa/inet.h>

#include <utility>

namespace corvane {

namespace {

const SwitchField* settableField(const std::string& key) {
    const SwitchField* f = fleetField(key);
    return f != nullptr && f->setKind != SetKind::None ? f : nullptr;
}

// The operator can only type into a field the dialog shows enabled, and no
// more characters than it takes.
template <class DialogField>
bool editable(const std::string& key, const DialogField& field, std::string& error) {
    if (!field.visible) {
        error = key + ": the dialog does not show this field for this switch";
    } else if (!field.enabled) {
        error = key + ": the dialog has this field disabled for this switch";
    }
    return error.empty();
}

bool setText(TextField& field, const std::string& key, const std::string& text,
             std::string& error) {
    if (!editable(key, field, error)) {
        return false;
    }
    std::u16string typed = utf8ToUtf16(text);
    if (typed.size() > field.maxLength) {
        wipeSecret(typed);
        error = key + ": at most " + std::to_string(field.maxLength) + " characters";
        return false;
    }
    field.text = std::move(typed);
    return true;
}

bool setAddress(AddressField& field, const Assignment& a, std::string& error) {
    if (!editable(a.key, field, error)) {
        return false;
    }
    field.value = a.address;
    return true;
}

bool setRadio(DeviceSettingForm& form, const Assignment& a, Field which, std::string& error) {
    RadioPair& pair = which == Field::Dhcp   ? form.dhcp
                      : which == Field::Lldp ? form.lldp
                                             : form.snmp;
    if (!editable(a.key, pair, error)) {
        return false;
    }
    if (which == Field::Dhcp) {
        chooseDhcp(form, a.on);
    } else if (which == Field::Lldp) {
        chooseLldp(form, a.on);
    } else {
        chooseSnmp(form, a.on);
    }
    return true;
}

bool applyField(DeviceSettingForm& form, const Assignment& a, Field which, std::string& error) {
    switch (which) {
    case Field::IpAddress:
        return setAddress(form.ipAddress, a, error);
    case Field::SubnetMask:
        return setAddress(form.subnetMask, a, error);
    case Field::Gateway:
        return setAddress(form.gateway, a, error);
    case Field::TrapIp:
        return setAddress(form.trapIp, a, error);
    case Field::SystemName:
        return setText(form.systemName, a.key, a.text, error);
    case Field::Location:
        return setText(form.location, a.key, a.text, error);
    case Field::GroupInterval:
        return setText(form.groupInterval, a.key, a.text, error);
    case Field::SystemKey:
        return setText(form.systemKey, a.key, a.text, error);
    default:
        error = a.key + ": not a field of the dialog";
        return false;
    }
}

} // namespace

std::string settableKeys() {
    std::string out;
    for (const SwitchField* f : fleetFields(false)) {
        if (f->setKind != SetKind::None) {
            out += (out.empty() ? "" : ", ") + std::string(f->fleetKey);
        }
    }
    return out;
}

bool isSettableKey(const std::string& key) {
    return settableField(key) != nullptr;
}

bool parseAssignment(const std::string& key, const std::string& value, Assignment& a,
                     std::string& error) {
    const SwitchField* f = settableField(key);
    if (f == nullptr) {
        error = key + ": not one of " + settableKeys();
        return false;
    }
    a.key = key;
    a.kind = f->setKind;
    a.text = value;
    if (a.kind == SetKind::Address) {
        in_addr addr{};
        if (inet_pton(AF_INET, value.c_str(), &addr) != 1) {
            error = key + "=" + value + ": not an IPv4 address";
            return false;
        }
        a.address = ntohl(addr.s_addr);
    } else if (a.kind == SetKind::Radio) {
        if (value != "on" && value != "off") {
            error = key + "=" + value + ": on or off expected";
            return false;
        }
        a.on = value == "on";
    }
    return true;
}

bool parseAssignments(const std::vector<std::string>& args, std::vector<Assignment>& out,
                      std::string& error) {
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        if (eq == std::string::npos || settableField(key) == nullptr) {
            error = arg + ": expected KEY=VALUE with KEY one of " + settableKeys();
            return false;
        }
        for (const Assignment& seen : out) {
            if (seen.key == key) {
                error = key + " is given twice";
                return false;
            }
        }
        Assignment a;
        if (!parseAssignment(key, arg.substr(eq + 1), a, error)) {
            return false;
        }
        out.push_back(std::move(a));
    }
    return true;
}

bool applyAssignments(DeviceSettingForm& form, const std::vector<Assignment>& list,
                      std::string& error) {
    for (const Assignment& a : list) {
        if (a.kind == SetKind::Radio && !setRadio(form, a, settableField(a.key)->field, error)) {
            return false;
        }
    }
    for (const Assignment& a : list) {
        if (a.kind != SetKind::Radio && !applyField(form, a, settableField(a.key)->field, error)) {
            return false;
        }
    }
    return true;
}

bool setPassword(DeviceSettingForm& form, const std::string& password, std::string& error) {
    return setText(form.password, "password", password, error);
}

} // namespace corvane
