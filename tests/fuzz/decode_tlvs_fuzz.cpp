// Arbitrary datagram bytes into the reply-header reader and the TLV decoder.
// The target record sits between two guard records filled with a canary, so
// a write past the record shows as a changed guard, and every text field of
// the target must still end inside its field.
#include "protocol/codec.h"
#include "protocol/device_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace corvane;

namespace {

constexpr uint8_t kCanary = 0xA5;

struct Arena {
    DeviceRecord before;
    DeviceRecord target;
    DeviceRecord after;
};

bool guardIntact(const DeviceRecord& guard) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&guard);
    for (size_t i = 0; i < sizeof guard; ++i) {
        if (bytes[i] != kCanary) {
            return false;
        }
    }
    return true;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void decodeInto(const std::vector<uint8_t>& d, uint16_t interfaceVersion) {
    Arena arena;
    std::memset(&arena.before, kCanary, sizeof arena.before);
    std::memset(&arena.after, kCanary, sizeof arena.after);
    arena.target = makeReplyRecord();
    arena.target.interfaceVersion = interfaceVersion;
    decodeTlvs(d.data(), d.size(), arena.target);

    const DeviceRecord& r = arena.target;
    check(guardIntact(arena.before) && guardIntact(arena.after));
    const struct {
        const char* text;
        size_t width;
    } fields[] = {
            {r.macText, sizeof r.macText},
            {r.productName, sizeof r.productName},
            {r.systemName, sizeof r.systemName},
            {r.location, sizeof r.location},
            {r.groupIntervalText, sizeof r.groupIntervalText},
            {r.ipText, sizeof r.ipText},
            {r.trapText, sizeof r.trapText},
            {r.maskText, sizeof r.maskText},
            {r.gatewayText, sizeof r.gatewayText},
            {r.password, sizeof r.password},
            {r.systemKey, sizeof r.systemKey},
            {r.newPassword, sizeof r.newPassword},
            {r.firmwareVersion, sizeof r.firmwareVersion},
    };
    for (const auto& f : fields) {
        check(std::memchr(f.text, 0, f.width) != nullptr);
    }
    check(r.newPassword[0] == '\0'); // replies never fill it
    check(r.interfaceVersion == interfaceVersion);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kDatagramMax) {
        return 0; // the receive buffer holds no more
    }
    // An exact-size copy, so that reading one byte past the datagram is caught.
    std::vector<uint8_t> d(data, data + size);
    ReplyHeader h = readReplyHeader(d.data(), d.size());
    check(h.resultCode <= 15);
    // The decoder's steps depend on the target's interface version: try the
    // one the header names and the one-byte DHCP version.
    decodeInto(d, h.interfaceVersion);
    decodeInto(d, 1);
    return 0;
}
