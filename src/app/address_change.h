#pragma once

// A settings request that gives a switch a new address, made safe: after
// every check of the Device Settings rules has passed, and only when the
// address changes (DHCP off and a static address other than the one the
// switch has),
//  - it is refused when another switch of either list has the new address,
//    in whatever state, or when it is an address of this computer;
//  - it needs the operator's yes (the window's question, the command line's
//    --force) when the new address with its mask shares no subnet with the
//    adapter the switch answered on: the switch then reaches this computer
//    only through its gateway, and this computer reaches it only by
//    broadcast.
// After the switch acknowledged, the front end searches for it by MAC at
// the new address; when it does not answer there in time, the revert
// request (built here, when the password is at hand) gives it the old
// address back by broadcast, whatever list it is in.

#include "dialogs/device_setting_rules.h"
#include "protocol/switch_id.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// "IP address already in use by MAC 02c0f2000043"
inline constexpr const char* kAddressInUseFormat = "IP address already in use by MAC %s";
inline constexpr std::string_view kAddressInUseUnansweredText =
        "IP address already in use by a switch\nthat has not answered yet";
inline constexpr std::string_view kAddressOfThisComputerText =
        "IP address already in use by this computer";
inline constexpr std::string_view kOutsideSubnetsText =
        "The switch will be outside this computer's subnets and reachable only by broadcast.";

// An IPv4 address of an adapter with its mask, host order.
struct AdapterSubnet {
    uint32_t address = 0;
    uint32_t mask = 0;
};

struct AddressChange {
    bool changes = false;      // the request gives the switch another static address
    uint32_t from = 0, to = 0; // host order
    uint32_t newMask = 0;
    std::optional<Refusal> refusal; // another switch or this computer has it
    bool outsideSubnets = false;    // needs the operator's yes
};

// The request is one acceptDeviceSetting built for rows[currentSwitch].
// subnets: those of the adapter the switch answered on (all adapters' when
// that is not known); isOwnAddress: this computer's addresses and its
// subnets' broadcast addresses.
AddressChange checkAddressChange(std::span<const DeviceRecord> rows, size_t currentSwitch,
                                 const DeviceRecord& request,
                                 std::span<const AdapterSubnet> subnets,
                                 const std::function<bool(uint32_t)>& isOwnAddress);

// Whether the address with its mask and a subnet of the adapter are one
// subnet both ways: each lies in the other's.
bool sharesSubnet(uint32_t address, uint32_t mask, const AdapterSubnet& subnet);

// The request that gives the switch its old address back: the form as the
// operator sent it with the address, mask and gateway the switch had (the
// sent mask and gateway where the old ones would not pass the checks), to
// the Discovery List's broadcast, so it reaches the switch wherever it now
// is. The refusal when even that does not pass.
SetOutcome buildRevertRequest(const DeviceSettingForm& sent, const DeviceRecord& before,
                              uint32_t protocolId);

// What the window's settings dialog reaches for the above: the running
// utility knows the adapters, this computer's addresses and where each
// switch answered, and follows the switch after the request went out.
class AddressChangeGuard {
public:
    virtual ~AddressChangeGuard() = default;
    virtual AddressChange check(const SwitchId& target, const SetRequest& request) = 0;
    // The request of this change is out: search for the switch at its new
    // address once it acknowledged, keeping the revert for when it is lost.
    virtual void follow(const SwitchId& target, const AddressChange& change, SetOutcome revert) = 0;
};

} // namespace corvane
