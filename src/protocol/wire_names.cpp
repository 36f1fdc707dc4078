/*
 * Maps command codes and TLV types to readable names through two constant tables. Lookups scan a
 * table from the top and return the first match, and the same tables are handed out whole as
 * spans. Names and the secret mark of a TLV type come from one row, so a new type needs a single
 * entry here.
 */
#include "protocol/wire_names.h"

#include "protocol/codec.h"

namespace corvane {

namespace {

constexpr CommandName kCommands[] = {
        {cmd::Discovery, "discovery"},
        {cmd::DiscoveryReply, "discovery reply"},
        {cmd::SetDiscovered, "set request (broadcast)"},
        {cmd::SetDiscoveredReply, "set reply (broadcast)"},
        {cmd::Poll, "poll"},
        {cmd::PollReply, "poll reply"},
        {cmd::SetMonitored, "set request (unicast)"},
        {cmd::SetMonitoredReply, "set reply (unicast)"},
        {cmd::Trap, "trap"},
        {cmd::FirmwareTrigger, "firmware trigger"},
        {cmd::FirmwareTriggerReply, "firmware trigger reply"},
        {cmd::RedDiscoveryReply, "discovery reply (red)"},
        {cmd::SetRed, "set request (red)"},
        {cmd::SetRedReply, "set reply (red)"},
};

// The third value marks types whose bytes must stay out of logs: new password, password and system
// key.
constexpr TlvTypeName kTlvTypes[] = {
        {tlv::ProductName, "product name", false},
        {tlv::SystemName, "system name", false},
        {tlv::Location, "location", false},
        {tlv::IpAddress, "IP address", false},
        {tlv::SubnetMask, "subnet mask", false},
        {tlv::Gateway, "gateway", false},
        {tlv::TrapAddress, "trap address", false},
        {tlv::NewPassword, "new password", true},
        {tlv::Password, "password", true},
        {tlv::Dhcp, "DHCP state", false},
        {tlv::FirmwareVersion, "firmware version", false},
        {tlv::Type21, "type-21 value", false},
        {tlv::GroupInterval, "group interval", false},
        {tlv::Lldp, "LLDP state", false},
        {tlv::SystemKey, "system key", true},
        {tlv::Snmp, "SNMP state", false},
        {tlv::InitialWait, "initial-wait override", false},
        {tlv::TotalWait, "total-wait override", false},
        {tlv::Capabilities, "capability words", false},
};

// Shared by tlvTypeName() and isSecretTlv(), so both agree on which types are known. The pointer
// leads into the static table and stays valid.
const TlvTypeName* findTlv(uint16_t type) {
    for (const TlvTypeName& t : kTlvTypes) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

// The span views static storage, so callers may keep it for the life of the program.
std::span<const CommandName> commandNames() {
    return kCommands;
}

std::span<const TlvTypeName> tlvTypeNames() {
    return kTlvTypes;
}

const char* commandName(uint16_t code) {
    for (const CommandName& c : kCommands) {
        if (c.code == code) {
            return c.name;
        }
    }
    return nullptr;
}

const char* tlvTypeName(uint16_t type) {
    const TlvTypeName* t = findTlv(type);
    return t ? t->name : nullptr;
}

// False means either a listed type that isn't secret or a type with no row; tlvTypeName() tells
// the two apart, as it returns nullptr for the second.
bool isSecretTlv(uint16_t type) {
    const TlvTypeName* t = findTlv(type);
    return t && t->secret;
}

} // namespace corvane
