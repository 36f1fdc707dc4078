#include "protocol/device_record.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace corvane {

const char* listStateName(int listState) {
    switch (listState) {
    case Monitored:
        return "Monitored";
    case NotAlive:
        return "NotAlive";
    default:
        return "Discovered";
    }
}

bool operator==(const DeviceRecord& a, const DeviceRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

DeviceRecord zeroRecord() {
    DeviceRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

DeviceRecord makeReplyRecord() {
    DeviceRecord r = zeroRecord();
    r.dhcpState = kStateNotReported;
    r.lldpState = kStateNotReported;
    r.snmpState = kStateNotReported;
    r.groupInterval = -1;
    return r;
}

// Written by hand like dottedText: every datagram's MAC passes through here.
void macTextFromBytes(const uint8_t mac[6], char (&out)[16]) {
    constexpr char kHex[] = "0123456789abcdef";
    std::memset(out, 0, sizeof out);
    for (int i = 0; i < 6; ++i) {
        out[2 * i] = kHex[mac[i] >> 4];
        out[2 * i + 1] = kHex[mac[i] & 0x0F];
    }
}

// Formatted by hand: every address TLV of every reply passes through here,
// and printf's machinery cost more than the rest of the decoding.
void dottedText(uint32_t a, char (&out)[20]) {
    std::memset(out, 0, sizeof out);
    char* at = out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        at = std::to_chars(at, at + 3, (a >> shift) & 0xFFu).ptr; // at most 3 digits
        if (shift > 0) {
            *at++ = '.';
        }
    }
}

void setText(char* field, size_t width, std::string_view text) {
    if (width == 0) {
        return;
    }
    size_t n = text.size() < width - 1 ? text.size() : width - 1;
    if (n > 0) { // an empty view may carry a null pointer
        std::memcpy(field, text.data(), n);
    }
    std::memset(field + n, 0, width - n);
}

std::string_view fieldText(const char* field, size_t width) {
    const void* end = std::memchr(field, 0, width);
    size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width;
    return {field, n};
}

} // namespace corvane
