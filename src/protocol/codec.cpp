#include "protocol/codec.h"

#include "protocol/byte_io.h"
#include "protocol/tlv_writer.h"

#include <cstring>

namespace corvane {

namespace {

// ---- headers ----

void writeHeaderFields(ByteWriter& w, const ReplyHeader& h, uint16_t sequence) {
    // The order of these calls is the wire layout, and readReplyHeader reads in the same order; a
    // change to one needs the same change in the other.
    w.writeU16(h.protocolVersion);
    w.writeU16(h.productFamily);
    w.writeBytes(h.switchMac, sizeof h.switchMac);
    w.writeU16(h.interfaceVersion);
    w.writeU16(h.command);
    w.writeU16(h.resultCode);
    w.writeU32(h.protocolId);
    w.writeZeros(6); // sender MAC: filled per adapter by the senders
    w.writeU16(sequence);
    // Clears what is left after the two bytes of the sequence, so no old buffer contents go out
    // with the header.
    w.writeZeros(kHeaderSize - hdr::Sequence - 2);
}

} // namespace

// Copies the request into a ReplyHeader so that both directions share one layout; a request's
// result code is zero. out must have room for kHeaderSize bytes, as no capacity is passed.
int writeRequestHeader(uint8_t* out, const RequestHeader& h) {
    ReplyHeader fields;
    fields.protocolVersion = h.protocolVersion;
    fields.productFamily = h.productFamily;
    std::memcpy(fields.switchMac, h.switchMac, sizeof h.switchMac);
    fields.interfaceVersion = h.interfaceVersion;
    fields.command = h.command;
    fields.resultCode = 0;
    fields.protocolId = h.protocolId;
    ByteWriter w(out, kHeaderSize);
    writeHeaderFields(w, fields, h.sequence);
    return static_cast<int>(kHeaderSize);
}

int writeReplyHeader(uint8_t* out, const ReplyHeader& h) {
    ReplyHeader fields = h;
    // Only the low four bits go out, the same mask the reader applies: 0x0123 is sent as 0x0003.
    fields.resultCode = h.resultCode & 0x0Fu;
    ByteWriter w(out, kHeaderSize);
    writeHeaderFields(w, fields, h.sequence);
    return static_cast<int>(kHeaderSize);
}

// Fields other than the command and the protocol id keep the defaults of RequestHeader.
int buildPlainHeader(uint8_t* out, uint16_t command, uint32_t protocolId) {
    RequestHeader h;
    h.command = command;
    h.protocolId = protocolId;
    return writeRequestHeader(out, h);
}

ReplyHeader readReplyHeader(const uint8_t* datagram, size_t length) {
    // A short datagram reads as if the receive buffer's zeros followed it.
    uint8_t padded[kHeaderSize] = {};
    if (datagram && length > 0) {
        std::memcpy(padded, datagram, length < kHeaderSize ? length : kHeaderSize);
    }
    // The reader covers the padded copy, not the datagram. If only three bytes arrived and the
    // third is 0x12, productFamily reads as 0x1200 and the later fields as 0.
    ByteReader r(padded, sizeof padded);
    ReplyHeader h;
    uint16_t result = 0;
    r.readU16(h.protocolVersion);
    r.readU16(h.productFamily);
    r.readBytes(h.switchMac, sizeof h.switchMac);
    r.readU16(h.interfaceVersion);
    r.readU16(h.command);
    r.readU16(result);
    r.readU32(h.protocolId);
    r.skip(6); // sender MAC, not read
    r.readU16(h.sequence);
    h.resultCode = result & 0x0Fu; // the upper 12 bits carry nothing
    return h;
}

// ---- encoders ----

namespace {

bool writeFieldTlv(ByteWriter& w, uint16_t type, const char* field, size_t width) {
    return writeStringTlv(w, type, fieldText(field, width));
}
// Takes the width from the array type, so it cannot differ from the field's real size. A plain
// pointer needs the overload with an explicit width.
template <size_t N>
bool writeFieldTlv(ByteWriter& w, uint16_t type, const char (&field)[N]) {
    return writeFieldTlv(w, type, field, N);
}

void writePassword(ByteWriter& w, const DeviceRecord& r) {
    if (r.capabilities[0] & cap::Password) {
        writeFieldTlv(w, tlv::Password, r.password);
    }
}

void writeNewPassword(ByteWriter& w, const DeviceRecord& r) {
    // An empty new password means no change and writes no TLV, while the current password is
    // written whenever the device has the capability.
    if ((r.capabilities[0] & cap::NewPassword) && r.newPassword[0] != '\0') {
        writeFieldTlv(w, tlv::NewPassword, r.newPassword);
    }
}

void writeAddresses(ByteWriter& w, const DeviceRecord& r, int dhcpChange) {
    const uint32_t caps = r.capabilities[0];
    // Switching DHCP on hands the addresses to the DHCP server: send zeros,
    // but keep the trap receiver.
    const bool zeroed = dhcpChange == kChangeOn;
    if (caps & cap::IpAddress) {
        writeAddressTlv(w, tlv::IpAddress, zeroed ? 0 : r.ipAddress);
    }
    if (caps & cap::Gateway) {
        writeAddressTlv(w, tlv::Gateway, zeroed ? 0 : r.gateway);
    }
    if (caps & cap::TrapAddress) {
        writeAddressTlv(w, tlv::TrapAddress, r.trapAddress);
    }
    if (caps & cap::SubnetMask) {
        writeAddressTlv(w, tlv::SubnetMask, zeroed ? 0 : r.subnetMask);
    }
}

// Unlike the addresses, DHCP is also sent when nothing changes: both "none" and "on" send the
// state held in the record, and "off" sends 0. For "on" the record must therefore already hold the
// wanted state.
void writeDhcp(ByteWriter& w, const DeviceRecord& r, int dhcpChange) {
    if (r.dhcpState == kStateNotReported || !(r.capabilities[0] & cap::Dhcp)) {
        return;
    }
    // A change value outside the three known ones writes nothing.
    if (dhcpChange != kChangeNone && dhcpChange != kChangeOff && dhcpChange != kChangeOn) {
        return;
    }
    const uint16_t value = dhcpChange == kChangeOff ? 0 : r.dhcpState;
    // Interface version 1 speaks a one-byte DHCP value.
    if (r.interfaceVersion == 1) {
        writeByteTlv(w, tlv::Dhcp, static_cast<uint8_t>(value));
    } else {
        writeU16Tlv(w, tlv::Dhcp, value);
    }
}

// LLDP and SNMP: unlike DHCP, "leave unchanged" sends nothing.
void writeSwitchState(ByteWriter& w, uint16_t type, uint16_t state, bool capable, int change) {
    // A state the device has not reported is left out, whatever change is asked for.
    if (state == kStateNotReported || !capable) {
        return;
    }
    // "On" sends the state in the record, not a constant, so the caller sets the record first.
    if (change == kChangeOn) {
        writeU16Tlv(w, type, state);
    } else if (change == kChangeOff) {
        writeU16Tlv(w, type, 0);
    }
}

void writeTail(ByteWriter& w, const DeviceRecord& r) {
    const uint32_t caps = r.capabilities[0];
    // -1 marks an interval that is not set; the cast would otherwise send it as 0xFFFFFFFF.
    if (r.groupInterval != -1 && (caps & cap::GroupInterval)) {
        writeU32Tlv(w, tlv::GroupInterval, static_cast<uint32_t>(r.groupInterval));
    }
    // The key goes with LLDP on, even when it is empty.
    if ((caps & cap::SystemKey) && r.lldpState == kStateOn) {
        writeFieldTlv(w, tlv::SystemKey, r.systemKey);
    }
    if (caps & cap::InitialWait) {
        writeU32Tlv(w, tlv::InitialWait, r.initialWait);
    }
    if (caps & cap::TotalWait) {
        writeU32Tlv(w, tlv::TotalWait, r.totalWait);
    }
}

// One check is enough for all the writes before it, because the first failure sticks. After -1 the
// buffer may still hold the TLVs that did fit.
int resultOf(const ByteWriter& w) {
    return w.ok() ? static_cast<int>(w.size()) : -1;
}

} // namespace

// The result counts TLV bytes only, without the header. A record with no capability bits gives 0,
// which is an empty request and not an error.
int encodeRequest(uint8_t* out, size_t capacity, const DeviceRecord& r, int dhcpChange,
                  int lldpChange, int snmpChange) {
    ByteWriter w(out, capacity);
    const uint32_t caps = r.capabilities[0];
    writePassword(w, r);
    if (caps & cap::ProductName) {
        writeFieldTlv(w, tlv::ProductName, r.productName);
    }
    if (caps & cap::SystemName) {
        writeFieldTlv(w, tlv::SystemName, r.systemName);
    }
    if (caps & cap::Location) {
        writeFieldTlv(w, tlv::Location, r.location);
    }
    writeAddresses(w, r, dhcpChange);
    writeNewPassword(w, r);
    writeDhcp(w, r, dhcpChange);
    // The masked bit turns into a bool, so any non-zero result counts as capable, whatever the
    // bit's position.
    writeSwitchState(w, tlv::Lldp, r.lldpState, caps & cap::Lldp, lldpChange);
    writeSwitchState(w, tlv::Snmp, r.snmpState, caps & cap::Snmp, snmpChange);
    writeTail(w, r);
    return resultOf(w);
}

// Applies the same tests as the full request, so without the two capabilities the result is 0
// bytes.
int encodePasswordChange(uint8_t* out, size_t capacity, const DeviceRecord& r) {
    ByteWriter w(out, capacity);
    writePassword(w, r);
    writeNewPassword(w, r);
    return resultOf(w);
}

// ---- decoder ----

void decodeTlvs(const uint8_t* datagram, size_t length, DeviceRecord& target) {
    if (!datagram || length <= kHeaderSize) {
        return;
    }
    ByteReader in(datagram + kHeaderSize, length - kHeaderSize);
    while (in.remaining() > 0) {
        ByteReader head = in;
        uint16_t type = 0;
        uint16_t declared = 0;
        if (!head.readU16(type) || !head.readU16(declared)) {
            return; // fewer than 4 bytes left: no TLV fits
        }
        const SwitchField* field = fieldOfTlv(type);
        size_t step = field ? tlvStepOf(*field, target.interfaceVersion) : 0;
        if (step == 0) {
            if (declared < kTlvHeadSize) {
                return; // a length below its own head would never advance
            }
            step = declared;
        }
        ByteReader tlvBytes = in.take(step);
        if (!tlvBytes.ok()) {
            return; // runs past the datagram
        }
        tlvBytes.skip(kTlvHeadSize);
        // Types no field has, and fields without a decoder, are stepped over.
        if (field) {
            decodeTlvValue(type, tlvBytes, target);
        }
    }
}

// ---- hexadecimal text ----

namespace {

// Gives 0 to 15, or -1 for any other character, which lets the caller use it as a test too.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

int hexTextToBytes(std::string_view text, uint8_t* out, size_t outCapacity) {
    // The whole text is checked before the first byte is written, so a failure leaves out
    // untouched. An odd last character must still be a hexadecimal digit: "1A2" gives one byte,
    // "1AG" gives -1.
    for (char c : text) {
        if (hexDigit(c) < 0) {
            return -1;
        }
    }
    const size_t count = text.size() / 2; // a last odd digit is ignored
    // Empty text needs no buffer and succeeds even with a null out.
    if (count > outCapacity || (count > 0 && !out)) {
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        // The first digit is the high half: "1A" gives (1 << 4) | 10, which is 26.
        out[i] = static_cast<uint8_t>((hexDigit(text[2 * i]) << 4) | hexDigit(text[2 * i + 1]));
    }
    return 0;
}

} // namespace corvane
