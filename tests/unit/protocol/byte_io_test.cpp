/*
 * Checks the bounded big-endian reader and writer and the TLV functions built on the writer. Both
 * classes keep a failure: after one call that does not fit, later calls fail too, so code may make
 * a run of calls and look at ok() once. The TLV tests compare whole byte strings, and then look at
 * the limits set by the buffer and by the 16-bit length.
 */
#include "protocol/byte_io.h"
#include "protocol/tlv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;

using Bytes = std::vector<uint8_t>;

TEST(ByteReader, ReadsBigEndianAndFailureSticks) {
    // Seven bytes, so that 2 + 4 leave a single one for the failing 16-bit read.
    const uint8_t d[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    ByteReader r(d, sizeof d);
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    uint8_t v8 = 0;
    ASSERT_TRUE(r.readU16(v16));
    EXPECT_EQ(v16, 0x1234);
    ASSERT_TRUE(r.readU32(v32));
    EXPECT_EQ(v32, 0x56789ABCu);
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_FALSE(r.readU16(v16)); // one byte left: fails, reads nothing
    EXPECT_EQ(v16, 0x1234);
    EXPECT_FALSE(r.readU8(v8)); // the byte is there, but the failure sticks
    EXPECT_FALSE(r.ok());
    // After a failure remaining() gives 0 although a byte was left, so a loop that runs on
    // remaining() ends.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, SkipAndBytesAreChecked) {
    const uint8_t d[] = {1, 2, 3, 4};
    ByteReader r(d, sizeof d);
    EXPECT_TRUE(r.skip(1));
    uint8_t out[3] = {};
    EXPECT_TRUE(r.readBytes(out, 3));
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{2, 3, 4}));
    // Skipping nothing at the very end is still a success; only the byte after it is out of reach.
    EXPECT_TRUE(r.skip(0));
    EXPECT_FALSE(r.skip(1));

    ByteReader empty(nullptr, 10); // no buffer: nothing to read whatever the size
    EXPECT_EQ(empty.remaining(), 0u);
    EXPECT_FALSE(empty.readU8(out[0]));
}

TEST(ByteReader, TakeLimitsTheHandlerToItsOwnBytes) {
    const uint8_t d[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    ByteReader r(d, sizeof d);
    // take moves the outer reader past the two bytes at once, whether or not the part gets read.
    // That is why r goes on at 0xCC further down.
    ByteReader part = r.take(2);
    uint16_t v = 0;
    uint8_t b = 0;
    ASSERT_TRUE(part.readU16(v));
    EXPECT_EQ(v, 0xAABB);
    EXPECT_FALSE(part.readU8(b)); // 0xCC belongs to the outer reader
    ASSERT_TRUE(r.readU8(b));
    EXPECT_EQ(b, 0xCC);

    ByteReader tooLong = r.take(3); // two bytes left
    EXPECT_FALSE(tooLong.ok());
    EXPECT_FALSE(tooLong.readU8(b));
    // A take that asks for too much fails the outer reader as well as the part it returns.
    EXPECT_FALSE(r.ok());
}

TEST(ByteWriter, WritesBigEndianAndNeverPastCapacity) {
    uint8_t buf[8];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    // The writer is told 7 of the 8 bytes, so the last 0xEE is a guard beyond its capacity. The
    // first 0xEE is the unused byte inside it, where the first half of a 16-bit value would have
    // landed.
    ByteWriter w(buf, 7);
    EXPECT_TRUE(w.writeU16(0x0102));
    EXPECT_TRUE(w.writeU32(0x03040506));
    EXPECT_FALSE(w.writeU16(0x0708)); // one byte of room: nothing written
    EXPECT_FALSE(w.writeU8(0x09));    // and the failure sticks
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));
}

TEST(TlvWriter, EachShapeWritesTypeLengthAndValue) {
    uint8_t buf[64];
    ByteWriter w(buf, sizeof buf);
    const uint32_t caps[4] = {0x04000339, 0, 0, 7};
    const uint8_t raw[2] = {0x12, 0x34};
    ASSERT_TRUE(writeStringTlv(w, 2, "ab"));
    ASSERT_TRUE(writeAddressTlv(w, 4, 0xC0A80001));
    ASSERT_TRUE(writeU16Tlv(w, 24, 1));
    ASSERT_TRUE(writeU32Tlv(w, 22, 300));
    ASSERT_TRUE(writeByteTlv(w, 10, 1));
    ASSERT_TRUE(writeRawTlv(w, 21, raw, 2));
    ASSERT_TRUE(writeCapabilityTlv(w, caps));
    // The length field counts its own four-byte header: "ab" gives 2 + 4 = 6, and the four
    // capability words give 16 + 4 = 20, or 0x14. The values are in network byte order, so 300
    // ends in 01 2C.
    const Bytes expected = {
            0x00, 0x02, 0x00, 0x06, 'a',  'b',              // string
            0x00, 0x04, 0x00, 0x08, 0xC0, 0xA8, 0x00, 0x01, // address
            0x00, 0x18, 0x00, 0x06, 0x00, 0x01,             // u16
            0x00, 0x16, 0x00, 0x08, 0x00, 0x00, 0x01, 0x2C, // u32
            0x00, 0x0A, 0x00, 0x05, 0x01,                   // one byte
            0x00, 0x15, 0x00, 0x06, 0x12, 0x34,             // raw
            0x00, 0x81, 0x00, 0x14,                         // capability words
            0x04, 0x00, 0x03, 0x39, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 7,
    };
    EXPECT_EQ(Bytes(buf, buf + w.size()), expected);
}

TEST(TlvWriter, TlvThatDoesNotFitWritesNoneOfItsBytes) {
    uint8_t buf[10];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    ByteWriter w(buf, sizeof buf);
    EXPECT_FALSE(writeStringTlv(w, 1, "abcdefg")); // 11 bytes into 10
    EXPECT_EQ(w.size(), 0u);
    // Checking the first byte shows that the header was not written ahead of the refusal.
    EXPECT_EQ(buf[0], 0xEE);

    // A value the 16-bit length cannot describe is refused, not wrapped.
    std::vector<uint8_t> big(70000);
    // With the header this makes 65536, which would wrap to 0 in 16 bits. The buffer holds 70000
    // bytes, so room is not the reason for the refusal; one character less gives 65535, which
    // still fits.
    std::string huge(65532, 'x');
    ByteWriter wide(big.data(), big.size());
    EXPECT_FALSE(writeStringTlv(wide, 1, huge));
    EXPECT_EQ(wide.size(), 0u);
    ByteWriter fits(big.data(), big.size());
    EXPECT_TRUE(writeStringTlv(fits, 1, huge.substr(1))); // length 65535
}
