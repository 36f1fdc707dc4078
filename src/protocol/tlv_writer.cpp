/*
 * Builds each TLV in two steps: writeHead checks the size and asks for the room of head and value
 * together, then the value follows. Asking once, up front, keeps a head from being written without
 * its value. The typed writers differ only in the value size they announce and must then write
 * exactly that many bytes.
 */
#include "protocol/tlv_writer.h"

#include "protocol/codec.h"

#include <limits>

namespace corvane {

namespace {

bool writeHead(ByteWriter& out, uint16_t type, size_t valueSize) {
    // The length field is 16 bits; a value that cannot be described must not
    // be written with a wrapped length.
    if (valueSize > std::numeric_limits<uint16_t>::max() - kTlvHeadSize) {
        // With a 4-byte head the largest value is 65531 bytes; 65532 would make the length 65536,
        // which wraps to 0.
        out.fail();
        return false;
    }
    if (!out.require(kTlvHeadSize + valueSize)) {
        return false;
    }
    out.writeU16(type);
    return out.writeU16(static_cast<uint16_t>(kTlvHeadSize + valueSize));
}

} // namespace

bool writeRawTlv(ByteWriter& out, uint16_t type, const void* value, size_t size) {
    return writeHead(out, type, size) && out.writeBytes(value, size);
}

bool writeStringTlv(ByteWriter& out, uint16_t type, std::string_view text) {
    return writeRawTlv(out, type, text.data(), text.size());
}

bool writeAddressTlv(ByteWriter& out, uint16_t type, uint32_t hostOrderAddress) {
    return writeU32Tlv(out, type, hostOrderAddress);
}

bool writeU16Tlv(ByteWriter& out, uint16_t type, uint16_t value) {
    return writeHead(out, type, 2) && out.writeU16(value);
}

bool writeU32Tlv(ByteWriter& out, uint16_t type, uint32_t value) {
    return writeHead(out, type, 4) && out.writeU32(value);
}

bool writeByteTlv(ByteWriter& out, uint16_t type, uint8_t value) {
    return writeHead(out, type, 1) && out.writeU8(value);
}

bool writeCapabilityTlv(ByteWriter& out, const uint32_t (&words)[4]) {
    if (!writeHead(out, tlv::Capabilities, sizeof words)) {
        return false;
    }
    for (uint32_t word : words) {
        // Single results can be ignored, since writeHead has already asked for all 20 bytes.
        out.writeU32(word);
    }
    return out.ok();
}

int writeTriggerTlv(uint8_t* out, size_t capacity, std::string_view password) {
    ByteWriter w(out, capacity);
    if (!writeStringTlv(w, tlv::Password, password)) {
        return -1;
    }
    // The head is counted too, so an empty password returns 4.
    return static_cast<int>(w.size());
}

} // namespace corvane
