#pragma once

// The management datagram: a 40-byte big-endian header followed by TLVs
// (type u16, length u16 counting the whole TLV, value). Requests are built in
// zeroed 1,500-byte buffers; replies are decoded field by field, never by
// casting the buffer.

#include "protocol/device_record.h"
#include "protocol/switch_fields.h" // the TLV types

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kDatagramMax = 1500;
inline constexpr size_t kTlvHeadSize = 4; // type and length, both u16

// Header offsets.
namespace hdr {
inline constexpr size_t ProtocolVersion = 0;
inline constexpr size_t ProductFamily = 2;
inline constexpr size_t SwitchMac = 4;
inline constexpr size_t InterfaceVersion = 10;
inline constexpr size_t Command = 12;
inline constexpr size_t Result = 14;
inline constexpr size_t ProtocolId = 16;
inline constexpr size_t SenderMac = 20;
inline constexpr size_t Sequence = 26;
} // namespace hdr

// Command codes.
namespace cmd {
inline constexpr uint16_t Discovery = 1;
inline constexpr uint16_t DiscoveryReply = 2;
inline constexpr uint16_t SetDiscovered = 3;
inline constexpr uint16_t SetDiscoveredReply = 4;
inline constexpr uint16_t Poll = 5;
inline constexpr uint16_t PollReply = 6;
inline constexpr uint16_t SetMonitored = 7;
inline constexpr uint16_t SetMonitoredReply = 8;
inline constexpr uint16_t Trap = 9;
inline constexpr uint16_t FirmwareTrigger = 10;
inline constexpr uint16_t FirmwareTriggerReply = 11;
inline constexpr uint16_t RedDiscoveryReply = 12;
inline constexpr uint16_t SetRed = 14;
inline constexpr uint16_t SetRedReply = 15;
} // namespace cmd

// Result codes: the low four bits of a reply's result word.
namespace result {
inline constexpr uint16_t Ok = 0;
inline constexpr uint16_t ProtocolVersion = 1;
inline constexpr uint16_t Password = 2;
inline constexpr uint16_t Command = 3;
inline constexpr uint16_t Parameters = 4;
inline constexpr uint16_t Acl = 5;
inline constexpr uint16_t DhcpRefresh = 6;
} // namespace result

// Change codes of DHCP, LLDP and SNMP in a set request.
inline constexpr int kChangeNone = 0;
inline constexpr int kChangeOff = 1;
inline constexpr int kChangeOn = 2;

// The header fields a request sets; everything else is zero. The sender MAC
// (bytes 20..25) is written later by the senders, per adapter.
struct RequestHeader {
    uint16_t protocolVersion = 2;
    uint16_t productFamily = 0;
    uint8_t switchMac[6] = {};
    uint16_t interfaceVersion = 0;
    uint16_t command = 0;
    uint32_t protocolId = 0;
    uint16_t sequence = 0;
};

// The header of a received datagram, decoded into host order. A datagram
// shorter than 40 bytes reads as if padded with zero bytes.
struct ReplyHeader {
    uint16_t protocolVersion = 0;
    uint16_t productFamily = 0;
    uint8_t switchMac[6] = {};
    uint16_t interfaceVersion = 0;
    uint16_t command = 0;
    uint16_t resultCode = 0; // low 4 bits of the result word
    uint32_t protocolId = 0;
    uint16_t sequence = 0;
};

// Writes a 40-byte request header into out (which must hold 40 bytes); returns 40.
int writeRequestHeader(uint8_t* out, const RequestHeader& h);

// Discovery and poll requests: protocol version 2, the command code, the
// protocol identifier, everything else zero. Returns 40.
int buildPlainHeader(uint8_t* out, uint16_t command, uint32_t protocolId);

ReplyHeader readReplyHeader(const uint8_t* datagram, size_t length);

// The header of a reply as a switch sends it (the switch simulator and tests):
// resultCode in the low 4 bits of the result word, sender MAC and reserved
// bytes zero. Returns 40.
int writeReplyHeader(uint8_t* out, const ReplyHeader& h);

// Writes the TLVs of a set request behind the header (out = buffer + 40,
// capacity = the bytes left); returns the number of bytes written, or -1 when
// they would not fit.
int encodeRequest(uint8_t* out, size_t capacity, const DeviceRecord& request, int dhcpChange,
                  int lldpChange, int snmpChange);

// Password change: TLV 9 and TLV 8 under their capability bits, nothing else.
int encodePasswordChange(uint8_t* out, size_t capacity, const DeviceRecord& request);

// Fills target's fields from the TLVs from offset 40 of the datagram, each
// TLV by the decoder of its field in the switch-field table. It
// neither clears the record nor reads the header; the DHCP TLV's size follows
// target.interfaceVersion, so the caller sets that first. Never reads outside
// the datagram and never writes outside a field: a string longer than its
// field is cut to the field, and a TLV that is shorter than 4 bytes or runs
// past the datagram ends decoding.
void decodeTlvs(const uint8_t* datagram, size_t length, DeviceRecord& target);

// Two hexadecimal digits per byte, first digit high nibble, either case; a
// last odd digit is ignored. Returns -1 and writes nothing when any character
// is not a hexadecimal digit; also -1 when out cannot hold the bytes.
int hexTextToBytes(std::string_view text, uint8_t* out, size_t outCapacity);

} // namespace corvane
