#pragma once

// One writer per TLV shape of the management datagram. Each writes the type,
// the length (the whole TLV, these 4 bytes included) and the value, all
// big-endian, and returns false (writing nothing more) when the TLV does not
// fit. The request encoders, the firmware trigger and the switch simulator's
// replies are all built from these.

#include "protocol/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// A string TLV carries the text without terminator: length = text length + 4,
// so an empty text gives a TLV of length 4.
bool writeStringTlv(ByteWriter& out, uint16_t type, std::string_view text);

// An IPv4 address: length 8, the host-order address as a big-endian u32.
bool writeAddressTlv(ByteWriter& out, uint16_t type, uint32_t hostOrderAddress);

bool writeU16Tlv(ByteWriter& out, uint16_t type, uint16_t value);
bool writeU32Tlv(ByteWriter& out, uint16_t type, uint32_t value);

// The one-byte value of length 5: the DHCP state of interface version 1.
bool writeByteTlv(ByteWriter& out, uint16_t type, uint8_t value);

// Value bytes copied as they are (the type-21 value, test datagrams).
bool writeRawTlv(ByteWriter& out, uint16_t type, const void* value, size_t size);

// TLV 129: the four capability words, length 20.
bool writeCapabilityTlv(ByteWriter& out, const uint32_t (&words)[4]);

// The firmware trigger's only TLV: type 9 with the password bytes. Writes at
// out (the datagram buffer + 40) and returns the bytes written, or -1 when
// they do not fit.
int writeTriggerTlv(uint8_t* out, size_t capacity, std::string_view password);

} // namespace corvane
