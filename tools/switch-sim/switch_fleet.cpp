#include "switch_fleet.h"

#include "protocol/byte_io.h"
#include "protocol/tlv_writer.h"
#include "set_request.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

bool isMulticast(uint32_t a) {
    return (a >> 28) == 0xE;
}

// The set request's reply code: 3 -> 4, 7 -> 8, 14 -> 15.
bool isSetRequest(uint16_t c) {
    return c == cmd::SetDiscovered || c == cmd::SetMonitored || c == cmd::SetRed;
}

// The reported numbers whose types lie in [from, to), in the table's order.
void writeNumbers(ByteWriter& w, const SimSwitch& sw, uint16_t from, uint16_t to) {
    for (const ReportedNumber& n : reportedNumbers())
        if (n.tlvType >= from && n.tlvType < to && sw.*(n.value) >= 0)
            writeU32Tlv(w, n.tlvType, static_cast<uint32_t>(sw.*(n.value)));
}

} // namespace

SwitchFleet::SwitchFleet(std::vector<SimSwitch> switches, const SimConfig& config)
        : switches_(std::move(switches)), config_(config) {}

// Returns the first match, or nullptr. The pointer leads into switches_, so adding or removing
// switches through switches() can invalidate it.
SimSwitch* SwitchFleet::find(uint32_t ip) {
    auto it = std::find_if(switches_.begin(), switches_.end(),
                           [ip](const SimSwitch& s) { return s.ip == ip; });
    return it == switches_.end() ? nullptr : &*it;
}

bool SwitchFleet::addressed(const SimSwitch& sw, const Inbound& in) const {
    if (in.dstAddr == sw.ip)
        return true;
    const bool toMany = in.dstAddr == kLimitedBroadcast || isMulticast(in.dstAddr) ||
                        in.dstAddr == (sw.ip | ~sw.mask);
    // A copy of a broadcast concerns the switches behind the interface it came in on.
    return toMany && (sw.ifindex == 0 || in.ifindex == 0 || sw.ifindex == in.ifindex);
}

void SwitchFleet::handleDatagram(const Inbound& in, std::vector<Outbound>& out,
                                 RequestSummary& seen) {
    out.clear();
    // Header, sender and TLV types are recorded before the protocol check, so the log can describe
    // a request that gets no reply.
    seen.header = readReplyHeader(in.data, in.length);
    std::fill(std::begin(seen.senderMac), std::end(seen.senderMac), 0);
    // A datagram too short to hold the sender's MAC leaves the zeros from the line before.
    if (in.length >= hdr::SenderMac + 6)
        std::copy_n(in.data + hdr::SenderMac, 6, seen.senderMac);
    seen.tlvTypes.clear();
    for (const TlvView& t : splitTlvs(in.data, in.length))
        seen.tlvTypes.push_back(t.type);
    seen.wrongProtocol = seen.header.protocolId != config_.protocolId;
    if (!seen.wrongProtocol) {
        for (SimSwitch& sw : switches_)
            if (!sw.silent && addressed(sw, in))
                answer(sw, in, seen.header, out);
    }
    seen.replies = out.size();
}

// A forced result serves one reply and is then cleared to -1. A request that the switch ignores
// does not use it up.
uint16_t SwitchFleet::takeResult(SimSwitch& sw, uint16_t otherwise) const {
    if (sw.forcedResult < 0)
        return otherwise;
    const auto r = static_cast<uint16_t>(sw.forcedResult);
    sw.forcedResult = -1;
    return r;
}

void SwitchFleet::answer(SimSwitch& sw, const Inbound& in, const ReplyHeader& h,
                         std::vector<Outbound>& out) {
    switch (h.command) {
    case cmd::Discovery:
        // The reply command comes from the switch itself, 2 or 12, so the red mark is shown by the
        // command and not by the result code.
        addReply(sw, in, sw.answer, takeResult(sw, result::Ok), h.sequence, out);
        return;
    case cmd::Poll:
        addReply(sw, in, cmd::PollReply, takeResult(sw, result::Ok), h.sequence, out);
        return;
    case cmd::FirmwareTrigger:
        // Broadcast triggers reach every switch; only the one named answers.
        if (triggerHook_ && std::equal(std::begin(sw.mac), std::end(sw.mac), h.switchMac))
            addReply(sw, in, cmd::FirmwareTriggerReply, takeResult(sw, triggerHook_(sw, in)),
                     h.sequence, out);
        return;
    default:
        break;
    }
    // A broadcast set request reaches many switches; only the one whose MAC stands in the header
    // acts on it.
    if (!isSetRequest(h.command) || !std::equal(std::begin(sw.mac), std::end(sw.mac), h.switchMac))
        return;
    // The DHCP refresh is the only request with family 1 and interface version 4 in its header.
    const bool refresh = h.productFamily == 1 && h.interfaceVersion == 4;
    SetChanges changes;
    uint16_t result = judgeSetRequest(sw, in.data, in.length, refresh, changes);
    // The forced code replaces the judged one before the apply step, so forcing anything but Ok
    // also leaves the switch unchanged.
    result = takeResult(sw, result);
    // The reply reports the new state but leaves from the address the
    // request reached, even when the request moves the switch.
    const uint32_t arrivedAt = sw.ip;
    if (result == result::Ok)
        applySetChanges(sw, changes);
    addReply(sw, in, static_cast<uint16_t>(h.command + 1), result, h.sequence, out);
    out.back().fromAddr = arrivedAt;
}

void SwitchFleet::addReply(const SimSwitch& sw, const Inbound& in, uint16_t command,
                           uint16_t result, uint16_t sequence, std::vector<Outbound>& out) const {
    Outbound& o = out.emplace_back();
    ReplyHeader h;
    h.protocolVersion = sw.protocolVersion;
    h.productFamily = sw.family;
    std::copy(std::begin(sw.mac), std::end(sw.mac), h.switchMac);
    h.interfaceVersion = sw.interfaceVersion;
    h.command = command;
    // Only the low four bits are kept: 0x12 would go out as 2.
    h.resultCode = result & 0x0F;
    h.protocolId = config_.protocolId;
    h.sequence = sequence;
    writeReplyHeader(o.bytes, h);
    // The TLVs start right behind the header, and the datagram's length is the header plus what
    // writeState() wrote.
    o.length = kHeaderSize + writeState(sw, o.bytes + kHeaderSize, sizeof o.bytes - kHeaderSize);
    o.fromAddr = sw.ip;
    o.ifindex = sw.ifindex;
    switch (sw.reply) {
    case ReplyMode::Unicast:
        o.toAddr = in.srcAddr;
        o.toPort = in.srcPort;
        break;
    case ReplyMode::Broadcast:
        o.toAddr = kLimitedBroadcast;
        o.toPort = config_.basePort;
        break;
    case ReplyMode::Multicast:
        o.toAddr = config_.groupAddress;
        o.toPort = static_cast<uint16_t>(config_.basePort + 6);
        break;
    }
}

// Every reply carries the whole state: the utility copies the reply into the
// switch's record, so a field left out would be reset there. The TLVs follow
// in the order of their types (the reported numbers below LLDP's behind
// TLV 21, the others behind SNMP's).
size_t SwitchFleet::writeState(const SimSwitch& sw, uint8_t* out, size_t capacity) const {
    ByteWriter w(out, capacity);
    writeStringTlv(w, tlv::ProductName, sw.product);
    writeStringTlv(w, tlv::SystemName, sw.systemName);
    writeStringTlv(w, tlv::Location, sw.location);
    writeAddressTlv(w, tlv::IpAddress, sw.ip);
    writeAddressTlv(w, tlv::SubnetMask, sw.mask);
    writeAddressTlv(w, tlv::Gateway, sw.gateway);
    writeAddressTlv(w, tlv::TrapAddress, sw.trap);
    if (sw.dhcp != kStateNotReported) {
        // Interface version 1 sends the DHCP state as one byte (length 5).
        if (sw.interfaceVersion == 1)
            writeByteTlv(w, tlv::Dhcp, static_cast<uint8_t>(sw.dhcp));
        else
            writeU16Tlv(w, tlv::Dhcp, sw.dhcp);
    }
    writeStringTlv(w, tlv::FirmwareVersion, sw.firmware);
    const uint8_t type21[2] = {static_cast<uint8_t>(sw.type21 >> 8),
                               static_cast<uint8_t>(sw.type21)};
    writeRawTlv(w, tlv::Type21, type21, sizeof type21);
    writeNumbers(w, sw, 0, tlv::Lldp);
    if (sw.lldp != kStateNotReported)
        writeU16Tlv(w, tlv::Lldp, sw.lldp);
    if (sw.reportSystemKey)
        writeStringTlv(w, tlv::SystemKey, sw.systemKey);
    if (sw.snmp != kStateNotReported)
        writeU16Tlv(w, tlv::Snmp, sw.snmp);
    writeNumbers(w, sw, tlv::Lldp, 0xFFFF);
    if (sw.hasCapabilities)
        writeCapabilityTlv(w, sw.capabilities);
    return w.size();
}

// The destination comes from the caller, not from sw.trap. Sequence and result code keep the
// defaults of ReplyHeader.
int SwitchFleet::buildTrap(const SimSwitch& sw, std::string_view text, uint32_t dest, uint16_t port,
                           Outbound& out) const {
    ReplyHeader h;
    h.protocolVersion = sw.protocolVersion;
    h.productFamily = sw.family;
    std::copy(std::begin(sw.mac), std::end(sw.mac), h.switchMac);
    h.interfaceVersion = sw.interfaceVersion;
    h.command = cmd::Trap;
    h.protocolId = config_.protocolId;
    writeReplyHeader(out.bytes, h);
    ByteWriter w(out.bytes + kHeaderSize, sizeof out.bytes - kHeaderSize);
    w.writeU32(sw.ip);
    w.writeBytes(text.data(), text.size());
    w.writeU8(0);
    // One check after the three writes covers them all. On -1 the bytes in out are already partly
    // overwritten, but its length and addresses are not touched.
    if (!w.ok())
        return -1;
    out.length = kHeaderSize + w.size();
    out.fromAddr = sw.ip;
    out.ifindex = sw.ifindex;
    out.toAddr = dest;
    out.toPort = port;
    return 0;
}

} // namespace corvane
