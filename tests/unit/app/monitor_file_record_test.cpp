#include "app/monitor_file_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// The three secrets of a record: password field, system key, new-password field.
struct Span {
    size_t offset;
    size_t width;
};
constexpr Span kSecrets[] = {{189, 21}, {210, 21}, {231, 21}};

bool isSecret(size_t offset) {
    for (Span s : kSecrets) {
        if (offset >= s.offset && offset < s.offset + s.width) {
            return true;
        }
    }
    return false;
}

Bytes randomImage(unsigned seed) {
    std::mt19937 random(seed);
    Bytes image(kMonitorRecordSize);
    for (uint8_t& b : image) {
        b = static_cast<uint8_t>(random());
    }
    return image;
}

Bytes bytesOf(const MonitorFileRecord& file) {
    Bytes out;
    appendMonitorFileRecord(file, out);
    return out;
}

} // namespace

// Every byte of a file record reaches the working record and comes back, so
// a member missing from the conversion shows as a changed byte.
TEST(MonitorFileRecord, EveryByteRoundTripsExceptTheSecrets) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Bytes image = randomImage(seed);
        const DeviceRecord working = fromMonitorFileRecord(monitorFileRecordAt(image, 0));
        EXPECT_EQ(std::memcmp(&working.type21Value, &image[284], 2), 0);
        EXPECT_EQ(std::memcmp(&working.reserved, &image[286], 2), 0);
        // Read from a foreign file, the secrets are kept as they were.
        EXPECT_EQ(std::memcmp(working.password, &image[189], 21), 0);

        const Bytes written = bytesOf(toMonitorFileRecord(working));
        ASSERT_EQ(written.size(), kMonitorRecordSize);
        for (size_t i = 0; i < kMonitorRecordSize; ++i) {
            EXPECT_EQ(written[i], isSecret(i) ? 0 : image[i]) << "offset " << i;
        }
    }
}
