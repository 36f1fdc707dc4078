/*
 * Judges and applies a set request sent to a simulated switch. splitTlvs cuts the datagram into
 * views, judgeSetRequest checks them against the switch and collects the wanted settings in a
 * SetChanges, and applySetChanges writes those to the switch. Judging leaves the switch untouched,
 * so a refused request changes nothing as long as the caller applies changes only after
 * result::Ok. In SetChanges an empty optional means that the setting is left alone.
 */
#include "set_request.h"

#include "protocol/byte_io.h"
#include "protocol/codec.h"
#include "protocol/device_record.h"

namespace corvane {
namespace {

// The widest text the utility's record holds in these fields (21 bytes with
// the terminator); a longer value is a parameters error, not a silent cut.
constexpr size_t kFieldText = 20;

uint32_t beValue(const TlvView& t) {
    ByteReader r(t.value, t.valueSize);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    if (t.valueSize == 4 && r.readU32(v32))
        return v32;
    if (t.valueSize == 2 && r.readU16(v16))
        return v16;
    if (t.valueSize == 1 && r.readU8(v8))
        return v8;
    return 0xFFFFFFFF;
}

bool text(const TlvView& t, std::optional<std::string>& into) {
    // Twenty bytes pass and 21 fail. An empty value passes too and clears the text, unlike a
    // missing TLV, which leaves it alone.
    if (t.valueSize > kFieldText)
        return false;
    into.emplace(reinterpret_cast<const char*>(t.value), t.valueSize);
    return true;
}

bool address(const TlvView& t, std::optional<uint32_t>& into) {
    if (t.valueSize != 4)
        return false;
    into = beValue(t);
    return true;
}

// A two-state setting: 0 or 1; a switch that does not report it ignores it.
bool state(const TlvView& t, uint16_t current, std::optional<uint16_t>& into) {
    const uint32_t v = beValue(t);
    if (v > 1)
        return false;
    if (current != kStateNotReported)
        into = static_cast<uint16_t>(v);
    return true;
}

bool u16Of32(const TlvView& t, std::optional<uint16_t>& into) {
    if (t.valueSize != 4)
        return false;
    into = static_cast<uint16_t>(beValue(t));
    return true;
}

bool groupInterval(const TlvView& t, std::optional<int32_t>& into) {
    const uint32_t v = beValue(t);
    // The result is kept as a signed number in which -1 stands for no value, so anything above
    // 0x7FFFFFFF is refused before the cast.
    if ((t.valueSize != 2 && t.valueSize != 4) || v > 0x7FFFFFFF)
        return false;
    into = static_cast<int32_t>(v);
    return true;
}

bool judgeTlv(const SimSwitch& sw, const TlvView& t, SetChanges& c) {
    switch (t.type) {
    case tlv::SystemName:
        return text(t, c.systemName);
    case tlv::Location:
        return text(t, c.location);
    case tlv::NewPassword:
        return text(t, c.newPassword);
    case tlv::SystemKey:
        return text(t, c.systemKey);
    case tlv::IpAddress:
        return address(t, c.ip);
    case tlv::SubnetMask:
        return address(t, c.mask);
    case tlv::Gateway:
        return address(t, c.gateway);
    case tlv::TrapAddress:
        return address(t, c.trap);
    case tlv::Dhcp:
        return state(t, sw.dhcp, c.dhcp);
    case tlv::Lldp:
        return state(t, sw.lldp, c.lldp);
    case tlv::Snmp:
        return state(t, sw.snmp, c.snmp);
    case tlv::GroupInterval:
        return groupInterval(t, c.groupInterval);
    case tlv::InitialWait:
        return u16Of32(t, c.initialWait);
    case tlv::TotalWait:
        return u16Of32(t, c.totalWait);
    default:
        return true; // product name, password and the rest: not settable
    }
}

} // namespace

std::vector<TlvView> splitTlvs(const uint8_t* datagram, size_t length) {
    std::vector<TlvView> out;
    if (length <= kHeaderSize)
        return out;
    ByteReader r(datagram + kHeaderSize, length - kHeaderSize);
    while (r.remaining() > 0) {
        uint16_t type = 0, len = 0;
        // The length field counts its own four header bytes: 10 means 6 value bytes, 4 an empty
        // value. Less than 4 is malformed; parsing then stops, and the TLVs before it are still
        // returned.
        if (!r.readU16(type) || !r.readU16(len) || len < 4)
            break;
        const size_t at = kHeaderSize + r.position();
        if (!r.skip(len - 4u))
            break;
        // The view points into the datagram, which must outlive the returned list.
        out.push_back({type, len, datagram + at, len - 4u});
    }
    return out;
}

uint16_t judgeSetRequest(const SimSwitch& sw, const uint8_t* datagram, size_t length,
                         bool dhcpRefresh, SetChanges& changes) {
    changes = {};
    const std::vector<TlvView> tlvs = splitTlvs(datagram, length);
    // No password TLV counts as the empty password.
    std::string_view given;
    for (const TlvView& t : tlvs)
        if (t.type == tlv::Password)
            given = {reinterpret_cast<const char*>(t.value), t.valueSize};
    // The first failure decides the answer: a wrong password hides a refresh or parameters error.
    if (given != sw.password)
        return result::Password;
    if (dhcpRefresh && sw.dhcp != kStateOn)
        return result::DhcpRefresh;
    // On a bad value, changes still holds what was accepted before it. Of a repeated TLV the last
    // one counts, as it overwrites the earlier.
    for (const TlvView& t : tlvs)
        if (!judgeTlv(sw, t, changes))
            return result::Parameters;
    return result::Ok;
}

void applySetChanges(SimSwitch& sw, const SetChanges& c) {
    // Switching DHCP on sends 0 for the address, mask and gateway: the lease
    // keeps the switch where it is. An address or mask of 0 is never taken.
    const bool dhcpOn = c.dhcp.value_or(sw.dhcp) == kStateOn;
    if (c.ip && *c.ip != 0)
        sw.ip = *c.ip;
    if (c.mask && *c.mask != 0)
        sw.mask = *c.mask;
    // With DHCP off, a gateway of 0 clears the gateway. dhcpOn prefers the requested state to the
    // current one, so a request that turns DHCP on and sends 0 keeps the old gateway.
    if (c.gateway && !(dhcpOn && *c.gateway == 0))
        sw.gateway = *c.gateway;
    if (c.trap)
        sw.trap = *c.trap;
    if (c.systemName)
        sw.systemName = *c.systemName;
    if (c.location)
        sw.location = *c.location;
    if (c.newPassword)
        sw.password = *c.newPassword;
    if (c.systemKey)
        sw.systemKey = *c.systemKey;
    sw.dhcp = c.dhcp.value_or(sw.dhcp);
    sw.lldp = c.lldp.value_or(sw.lldp);
    sw.snmp = c.snmp.value_or(sw.snmp);
    if (c.groupInterval)
        sw.groupInterval = *c.groupInterval;
    if (c.initialWait)
        sw.initialWait = *c.initialWait;
    if (c.totalWait)
        sw.totalWait = *c.totalWait;
}

} // namespace corvane
