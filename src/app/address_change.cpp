#include "app/address_change.h"

#include "dialogs/address_checks.h"

#include <cstdio>

namespace corvane {

namespace {

Refusal inUseBy(const DeviceRecord& other) {
    const std::string_view mac = fieldText(other.macText);
    if (mac.empty()) {
        return errorRefusal(kAddressInUseUnansweredText);
    }
    char text[96];
    std::snprintf(text, sizeof text, kAddressInUseFormat, std::string(mac).c_str());
    return errorRefusal(text);
}

} // namespace

bool sharesSubnet(uint32_t address, uint32_t mask, const AdapterSubnet& s) {
    return (address & s.mask) == (s.address & s.mask) && (s.address & mask) == (address & mask);
}

AddressChange checkAddressChange(std::span<const DeviceRecord> rows, size_t currentSwitch,
                                 const DeviceRecord& request,
                                 std::span<const AdapterSubnet> subnets,
                                 const std::function<bool(uint32_t)>& isOwnAddress) {
    AddressChange out;
    if (currentSwitch >= rows.size() || request.dhcpState == kStateOn) {
        return out;
    }
    out.from = rows[currentSwitch].ipAddress;
    out.to = request.ipAddress;
    out.newMask = request.subnetMask;
    out.changes = out.to != out.from;
    if (!out.changes) {
        return out;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i != currentSwitch && rows[i].ipAddress == out.to &&
            fieldText(rows[i].macText) != fieldText(rows[currentSwitch].macText)) {
            out.refusal = inUseBy(rows[i]);
            return out;
        }
    }
    if (isOwnAddress && isOwnAddress(out.to)) {
        out.refusal = errorRefusal(kAddressOfThisComputerText);
        return out;
    }
    bool shared = false;
    for (const AdapterSubnet& s : subnets) {
        shared = shared || sharesSubnet(out.to, out.newMask, s);
    }
    out.outsideSubnets = !shared;
    return out;
}

SetOutcome buildRevertRequest(const DeviceSettingForm& sent, const DeviceRecord& before,
                              uint32_t protocolId) {
    // The switch as the broadcast request sees it: in the Discovery List,
    // where no record of its own counts as a duplicate of its address.
    DeviceRecord self = before;
    self.listState = Discovered;
    SetContext context;
    context.rows = std::span<const DeviceRecord>(&self, 1);
    context.currentSwitch = 0;
    context.currentList = CurrentList::Discovery;
    context.protocolId = protocolId;
    DeviceSettingForm form = sent;
    form.ipAddress.value = before.ipAddress;
    form.subnetMask.value = parseDottedAddress(fieldText(before.maskText));
    form.gateway.value = parseDottedAddress(fieldText(before.gatewayText));
    SetOutcome outcome = acceptDeviceSetting(form, context);
    if (outcome.refusal) {
        form.subnetMask = sent.subnetMask;
        form.gateway = sent.gateway;
        outcome = acceptDeviceSetting(form, context);
    }
    return outcome;
}

} // namespace corvane
