#include "app/settings_file.h"

#include "app/utility_settings_rules.h"
#include "platform/atomic_file.h"

#include "recording_operator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The plain text of the define.ecf installed with the program.
const std::string kInstalledText = "protocol_id=4356414e\r\n"
                                   "base_port=be46\r\n"
                                   "multicast_ip=239.192.100.200\r\n"
                                   "multicast_timer_flag=1\r\n"
                                   "strlen_multi_timer=3\r\n"
                                   "multicast_timer=120\r\n"
                                   "display_mode=0\r\n"
                                   "allowproducte=1\r\n"
                                   "product_filter=1";

// Changes the first match only, in a copy, so the constants stay as they are. If from does not
// occur, find gives npos and replace throws std::out_of_range, so a pattern that no longer fits
// the text stops the test instead of letting it run on unchanged input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// mkdtemp overwrites the six X in place, so the pattern has to be a writable array and not a
// literal. The result is copied into a string before the array goes out of scope. On failure it is
// empty, which SetUp turns into a test failure.
std::string makeTempFolder() {
    char pattern[] = "/tmp/corvane_ecf_XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

// googletest builds a new fixture object for each test, so each one gets its own folder and an
// operator without messages. Within one test op_ keeps collecting, so an expected message list
// covers all calls made up to that point, in order.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }
    void TearDown() override { fs::remove_all(folder_); }

    // The stream is a temporary destroyed at the end of the statement, which flushes and closes
    // the file before the code under test opens it. Binary mode keeps CR and LF as given.
    void writeFile(const std::string& bytes) {
        std::ofstream(folder_ + "/define.ecf", std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, not as an error.
    std::string fileBytes() const {
        std::ifstream in(folder_ + "/define.ecf", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The file as the two-step write produces it: the encoded text, then
    // ~F and 0xFF for the folded sum F of what was written.
    static std::string twoStepFile(const std::string& plain) {
        // Uses neither buildEcfFile nor ecfTrailer, so it is a separate expectation for the bytes
        // a rewrite leaves.
        std::string encoded = encodeEcfText(plain);
        unsigned f = foldedSum(encoded);
        return encoded + static_cast<char>(~f & 0xFF) + '\xFF';
    }

    std::string folder_ = makeTempFolder();
    test::RecordingOperator op_;
};

// The box shown by a failed read. A rewrite reports a bad checksum with another spelling, caption
// and style, so the recorded message also tells which of the two paths spoke.
const test::ShownMessage kStartChecksum{"Define.ecf checksum error.", "file error", 80};

} // namespace

TEST(EcfFormat, FoldedSumAndTrailerOfAbc) {
    // 0x61 + 0x62 + 0x63 = 0x126, and folding adds the high byte to the low one: 0x01 + 0x26 =
    // 0x27. The trailer is its complement 0xD8, then 0xFF. With d in place of c the sum is 0x28,
    // so the same trailer no longer fits.
    EXPECT_EQ(foldedSum("abc"), 0x27);
    EXPECT_EQ(ecfTrailer("abc"), "\xD8\xFF");
    EXPECT_TRUE(ecfIntact("abc\xD8\xFF"));
    EXPECT_FALSE(ecfIntact("abd\xD8\xFF"));
    // The sum wraps at 16 bits before it is folded: 258 * 0xFF = 0x100FE.
    EXPECT_EQ(foldedSum(std::string(258, '\xFF')), 0xFE);
}

TEST(EcfFormat, ScramblingIsAnInvertibleSubstitutionOnPrintableBytes) {
    EXPECT_EQ(inverseModulo(kEcfMultiplier, 96), 13); // 37 * 13 = 481 = 5 * 96 + 1
    // 5 * 77 = 385 = 4 * 96 + 1.
    EXPECT_EQ(inverseModulo(5, 96), 77);
    // 2 and 96 share the factor 2, so no multiple of 2 leaves the remainder 1, and -1 reports that
    // there is no inverse.
    EXPECT_EQ(inverseModulo(2, 96), -1);

    // Holds each byte value once in ascending order, so an index equals the byte value and the
    // substr offsets below can be read as byte ranges.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string encoded = encodeEcfText(all);
    EXPECT_EQ(decodeEcfText(encoded), all);
    // Outside 0x20..0x7F (CR and LF among them) bytes stay as they are;
    // inside, the 96 values are permuted.
    EXPECT_EQ(encoded.substr(0, 0x20), all.substr(0, 0x20));
    EXPECT_EQ(encoded.substr(0x80), all.substr(0x80));
    std::string inside = encoded.substr(0x20, 96);
    // If sorting brings back the 96 values in order, each occurs exactly once, so no two
    // characters share a code.
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, all.substr(0x20, 96));
    // x -> ((x - 0x20) * 37 + 53) mod 96 + 0x20: ' ' -> 'U', '!' -> 'z'.
    EXPECT_EQ(encodeEcfText(" !\r\n"), "Uz\r\n");
}

TEST(EcfFormat, InstalledFileGivesTheDocumentedSettings) {
    // The variable has to point at the source tree, whose cfg folder is read. Without it the test
    // fails and is not skipped.
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    test::RecordingOperator op;
    Settings s;
    ASSERT_EQ(readSettings(std::string(source) + "/cfg", s, op), 0);
    EXPECT_TRUE(op.messages().empty());
    EXPECT_EQ(s.protocolId, 0x4356414Eu);
    // The file gives the port in hexadecimal: be46 = 190 * 256 + 70 = 48710. The group address
    // below has its first octet in the highest byte: 239, 192, 100, 200 = EF, C0, 64, C8.
    EXPECT_EQ(s.basePort, 48710);
    EXPECT_STREQ(s.groupText, "239.192.100.200");
    EXPECT_EQ(s.groupAddress, 0xEFC064C8u);
    EXPECT_EQ(s.reportFlag, 1);
    EXPECT_EQ(s.reportInterval, 120);
    EXPECT_EQ(s.displayMode, 0);
    EXPECT_EQ(s.acceptedFamily, 1);
    EXPECT_EQ(s.filterSwitch, 1);
    EXPECT_EQ(checkSettingsText(kInstalledText), "");
}

TEST(EcfFormat, UnreadableFilesFailTheChecksumAndLeaveSettingsZero) {
    std::string good = buildEcfFile(kInstalledText);
    std::string damaged = good;
    // Only the last trailer byte changes. The text and the complement byte still agree, yet the
    // read has to fail.
    damaged.back() = '\xFE';
    // Intact, but past the 1,024 bytes a define.ecf may have.
    std::string huge =
            buildEcfFile(replaced(kInstalledText, "display_mode", std::string(1100, 'k')));
    // The installed text has 184 bytes; less 12 for the key and plus 1,100 it has 1,272, or 1,274
    // with the trailer. The assertion makes sure that the size alone is the reason for the
    // refusal.
    ASSERT_TRUE(ecfIntact(huge));
    // The empty string and the single 0xFF are shorter than the trailer, so the length has to be
    // dealt with before the last two bytes are looked at.
    for (const std::string& bytes : {damaged, std::string(), std::string("\xFF"), huge}) {
        test::RecordingOperator op;
        Settings s;
        EXPECT_EQ(readSettingsFromBytes(bytes, s, op), -1);
        EXPECT_EQ(s.protocolId, 0u);
        EXPECT_EQ(s.basePort, 0);
        EXPECT_EQ(s.groupAddress, 0u);
        EXPECT_EQ(s.groupText[0], '\0');
        // The exception to the zeros: 120 is what the interval holds when nothing could be read.
        EXPECT_EQ(s.reportInterval, 120);
        EXPECT_EQ(op.messages(), std::vector<test::ShownMessage>{kStartChecksum});
    }
}

TEST(EcfFormat, AGroupOutsideTheMulticastRangeFailsLikeADamagedFile) {
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {
            {"unicast", replaced(kInstalledText, "239.192.100.200", "10.9.0.77      ")},
            {"just below", replaced(kInstalledText, "239.192.100.200", "223.255.255.255")},
            {"just above", replaced(kInstalledText, "239.192.100.200", "240.0.0.1      ")},
            {"broadcast", replaced(kInstalledText, "239.192.100.200", "255.255.255.255")},
            {"not an address", replaced(kInstalledText, "239.192.100.200", "239.192.100.x  ")},
            {"no group at all", "protocol_id=4356414e\r\nbase_port=be46"},
    };
    for (const auto& c : cases) {
        test::RecordingOperator op;
        Settings s;
        EXPECT_EQ(readSettingsFromBytes(buildEcfFile(c.plain), s, op), -1) << c.name;
        EXPECT_EQ(s.protocolId, 0u) << c.name;
        EXPECT_EQ(s.basePort, 0) << c.name;
        EXPECT_EQ(s.groupAddress, 0u) << c.name;
        EXPECT_EQ(op.messages(), std::vector<test::ShownMessage>{kStartChecksum}) << c.name;
    }
}

// A missing file and a damaged one give the operator the same box, so the message alone does not
// tell them apart.
TEST_F(SettingsFileTest, MissingFileIsReportedAsAChecksumError) {
    Settings s;
    EXPECT_EQ(readSettings(folder_, s, op_), -1);
    EXPECT_EQ(op_.messages(), std::vector<test::ShownMessage>{kStartChecksum});
}

TEST(EcfFormat, ValuesFollowTheOrderOfTheEqualsSigns) {
    struct Case {
        const char* name;
        std::string plain;
        uint32_t protocolId;
        uint16_t basePort;
        uint32_t group;
        int flag, interval, mode, family, filter;
    };
    const Case cases[] = {
            // Key names play no part.
            {"renamed keys",
             "a=0000abcd\r\nb=0102\r\nc=224.0.0.1      \r\nd=0\r\ne=4\r\nf=1225"
             "\r\ng=1\r\nh=7\r\ni=0",
             0xABCD, 0x0102, 0xE0000001, 0, 1225, 1, 7, 0},
            {"uppercase hex still reads", replaced(kInstalledText, "414e", "414E"), 0x4356414E,
             48710, 0xEFC064C8, 1, 120, 0, 1, 1},
            {"non-hex value reads zero", replaced(kInstalledText, "be46", "bx46"), 0x4356414E, 0,
             0xEFC064C8, 1, 120, 0, 1, 1},
            {"non-digit reads zero", replaced(kInstalledText, "display_mode=0", "display_mode=x"),
             0x4356414E, 48710, 0xEFC064C8, 1, 120, 0, 1, 1},
            // Values are counted, not named: a missing "=" moves every later
            // value one place up, and the last setting finds none.
            {"missing equals",
             replaced(kInstalledText, "strlen_multi_timer=3", "strlen_multi_timer3"), 0x4356414E,
             48710, 0xEFC064C8, 1, 0, 1, 1, 0},
            {"text ends early",
             kInstalledText.substr(0, kInstalledText.find("multicast_timer_flag")), 0x4356414E,
             48710, 0xEFC064C8, 0, 120, 0, 0, 0},
    };
    for (const Case& c : cases) {
        test::RecordingOperator op;
        Settings s;
        ASSERT_EQ(readSettingsFromBytes(buildEcfFile(c.plain), s, op), 0) << c.name;
        EXPECT_EQ(s.protocolId, c.protocolId) << c.name;
        EXPECT_EQ(s.basePort, c.basePort) << c.name;
        EXPECT_EQ(s.groupAddress, c.group) << c.name;
        EXPECT_EQ(s.reportFlag, c.flag) << c.name;
        EXPECT_EQ(s.reportInterval, c.interval) << c.name;
        EXPECT_EQ(s.displayMode, c.mode) << c.name;
        EXPECT_EQ(s.acceptedFamily, c.family) << c.name;
        EXPECT_EQ(s.filterSwitch, c.filter) << c.name;
        EXPECT_TRUE(op.messages().empty()) << c.name;
    }
}

TEST_F(SettingsFileTest, RewriteChangesOnlyTheGroupReportValues) {
    // lengthDigit is the number of characters in interval, which the file keeps on the line before
    // the interval: 4 for 1225, 1 for 0.
    struct Case {
        const char* interval;
        char flag;
        const char* lengthDigit;
    };
    for (const Case& c : {Case{"300", '1', "3"}, Case{"1225", '1', "4"}, Case{"0", '0', "1"}}) {
        // Each round starts from the installed file, so a value left by the round before cannot
        // make it pass.
        writeFile(buildEcfFile(kInstalledText));
        ASSERT_EQ(writeGroupReport(folder_, c.interval, c.flag, op_), 0) << c.interval;
        std::string expected = replaced(kInstalledText, "multicast_timer_flag=1",
                                        std::string("multicast_timer_flag=") + c.flag);
        expected = replaced(expected, "strlen_multi_timer=3",
                            std::string("strlen_multi_timer=") + c.lengthDigit);
        expected = replaced(expected, "multicast_timer=120",
                            std::string("multicast_timer=") + c.interval);
        // Exactly one trailer, and the bytes the two-step write would give.
        EXPECT_EQ(fileBytes(), twoStepFile(expected)) << c.interval;

        // After a restart the interval is the value last written.
        Settings s;
        ASSERT_EQ(readSettings(folder_, s, op_), 0);
        EXPECT_EQ(s.reportInterval, std::atoi(c.interval));
        EXPECT_EQ(s.reportFlag, c.flag - '0');
        EXPECT_EQ(s.acceptedFamily, 1);
    }
    EXPECT_TRUE(op_.messages().empty());
}

// A bad trailer stops a read but only draws a warning from a rewrite. The text is taken as it
// stands, the new values go in and a new trailer is written, so the next read succeeds.
TEST_F(SettingsFileTest, RewriteOfADamagedFileWarnsAndGoesOn) {
    std::string bytes = buildEcfFile(kInstalledText);
    bytes[bytes.size() - 2] ^= 0x01; // trailer damaged, text intact
    writeFile(bytes);
    ASSERT_EQ(writeGroupReport(folder_, "300", '1', op_), 0);
    EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{
                                      {"define.ecf checksum error", "Corvane_newGUI", 16}}));
    Settings s;
    EXPECT_EQ(readSettings(folder_, s, op_), 0);
    EXPECT_EQ(s.reportInterval, 300);
}

TEST_F(SettingsFileTest, FailedRewriteLeavesTheOldFile) {
    // A text of 1,022 bytes: "120" -> "1225" would make the file 1,025 bytes.
    std::string plain = replaced(kInstalledText, "display_mode", std::string(1, 'd'));
    // With the key cut to d the text has 173 bytes. The new key gets 1022 - 173 + 1 = 850 letters,
    // the extra one making up for the d it replaces: 173 - 3 + 852 = 1,022.
    plain = replaced(plain, "d=0", std::string(1022 - plain.size() + 1, 'd') + "=0");
    ASSERT_EQ(plain.size(), 1022u);
    const std::string old = buildEcfFile(plain);
    writeFile(old);
    // The refusal has to come before define.ecf is touched, since the old bytes must still be
    // there afterwards.
    EXPECT_EQ(writeGroupReport(folder_, "1225", '1', op_), -1);
    EXPECT_EQ(fileBytes(), old);
    // One byte less fits exactly.
    EXPECT_EQ(writeGroupReport(folder_, "300", '1', op_), 0);
    EXPECT_EQ(fileBytes().size(), 1024u);

    // Without its keys the file is not rewritten, and none is created.
    fs::remove(folder_ + "/define.ecf");
    // A missing file first draws the same checksum warning as a damaged one, then the failure,
    // because there is no text to put the values into. These are the last two messages of the list
    // below; the rewrite that fitted adds none.
    EXPECT_EQ(writeGroupReport(folder_, "300", '1', op_), -1);
    EXPECT_FALSE(fs::exists(folder_ + "/define.ecf"));
    EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{
                                      {"open file fail", "Corvane_newGUI", 16},
                                      {"define.ecf checksum error", "Corvane_newGUI", 16},
                                      {"ECF File created fail", "Corvane_newGUI", 16},
                              }));
}

TEST_F(SettingsFileTest, ReplacementKeepsPermissionsAndLeavesNoTemporaryFile) {
    writeFile(buildEcfFile(kInstalledText));
    // Under the common umask 022 a new file would usually get 0644, so 0640 shows whether the mode
    // was carried over to the replacement.
    ASSERT_EQ(chmod((folder_ + "/define.ecf").c_str(), 0640), 0);
    ASSERT_EQ(writeGroupReport(folder_, "300", '1', op_), 0);
    struct stat st {};
    ASSERT_EQ(stat((folder_ + "/define.ecf").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The one entry is define.ecf itself; a temporary left beside it would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // A folder that cannot take the temporary file.
    EXPECT_EQ(writeGroupReport(folder_ + "/absent", "300", '1', op_), -1);
    EXPECT_EQ(op_.texts().back(), "ECF File created fail");
}

TEST(EcfFormat, TextCheckNamesTheFirstFault) {
    struct Case {
        std::string plain;
        const char* fault;
    };
    const Case cases[] = {
            {kInstalledText + "\r\nextra=1", "expected 9 lines, found 10"},
            {replaced(kInstalledText, "414e", "414E"),
             "line 1: the value must be 8 lowercase hexadecimal digits"},
            {replaced(kInstalledText, "be46", "be4"),
             "line 2: the value must be 4 lowercase hexadecimal digits"},
            {replaced(kInstalledText, "239.192.100.200", "10.0.0.1       "),
             "line 3: the value must be a multicast IPv4 address filled with blanks to 15 "
             "characters"},
            {replaced(kInstalledText, "239.192.100.200", "239.1.1.1"),
             "line 3: the value must be a multicast IPv4 address filled with blanks to 15 "
             "characters"},
            {replaced(kInstalledText, "multicast_timer_flag=1", "timer_flag=1"),
             "line 4: expected the key \"multicast_timer_flag=\""},
            {replaced(kInstalledText, "timer=120", "timer=1225"),
             "line 5: the length digit must equal the length of the value on line 6"},
            {replaced(kInstalledText, "base_port", "multicast_timer"),
             "line 6: \"multicast_timer=\" occurs earlier"},
            {replaced(kInstalledText, "allowproducte", "allowproduct"),
             "line 8: expected the key \"allowproducte=\""},
            {replaced(kInstalledText, "display_mode=0", "display_mode=0\t"),
             "line 7: only printable ASCII characters are allowed"},
            {replaced(kInstalledText, "product_filter=1", "product_filter==1"),
             "line 9: expected exactly one \"=\""},
            {replaced(kInstalledText, "display_mode", std::string(1000, 'd')),
             "the file would be longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkSettingsText(c.plain), c.fault);
    }
}

// corvane-ecf refuses a new file whose ports would wrap past 65535; the
// text check the reader shares lets it through.
TEST_F(SettingsFileTest, ABasePortWhosePortsWrapIsRefusedForANewFile) {
    EXPECT_EQ(basePortWrapFault(kInstalledText), "");
    for (const char* port : {"fff8", "0000"}) {
        EXPECT_EQ(basePortWrapFault(replaced(kInstalledText, "base_port=be46",
                                             std::string("base_port=") + port)),
                  "")
                << port;
    }
    const std::string high = replaced(kInstalledText, "base_port=be46", "base_port=fffa");
    EXPECT_EQ(checkSettingsText(high), "");
    EXPECT_EQ(basePortWrapFault(high), "line 2: base port fffa (65530) is so high that P+7 wraps "
                                       "past 65535; the highest base port is fff8 (65528)");
    EXPECT_TRUE(basePortWraps(65529));
    EXPECT_FALSE(basePortWraps(65528));
}

TEST_F(SettingsFileTest, EveryFileUtilitySettingsWritesPassesTheTextCheckOfCorvaneEcf) {
    const UtilitySettingsSinks sinks;
    // The empty text and the leading zeros matter most here: whatever is stored for them must
    // still agree with the length digit before it.
    for (const char* interval : {"", "0", "0000", "120", "0120", "1225"}) {
        writeFile(buildEcfFile(kInstalledText));
        ASSERT_EQ(acceptUtilitySettings("30s", interval, folder_, op_, sinks), 0) << interval;
        const std::string file = fileBytes();
        // The trailer is cut off first because it is added after the scrambling, and its 0xFF
        // would fail the check for printable characters.
        const std::string plain = decodeEcfText(file.substr(0, file.size() - 2));
        EXPECT_EQ(checkSettingsText(plain), "") << '"' << interval << '"';
        // Encoding the decoded text again must give the same bytes, which also proves the trailer
        // that was cut off above.
        EXPECT_EQ(buildEcfFile(plain), file) << interval;
    }
    EXPECT_TRUE(op_.messages().empty());
}

TEST_F(SettingsFileTest, RewriteAsRootKeepsAnotherUsersOwnerGroupAndMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const std::string path = folder_ + "/define.ecf";
    writeFile(buildEcfFile(kInstalledText));
    // A replacement file created by root would belong to root, so these ids survive only if the
    // rewrite hands the old owner and group on.
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(acceptUtilitySettings("30s", "300", folder_, op_, {}), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Settings s;
    ASSERT_EQ(readSettings(folder_, s, op_), 0);
    EXPECT_EQ(s.reportInterval, 300);
}

TEST_F(SettingsFileTest, SymlinkedFileStaysALinkWhoseTargetGetsTheNewValue) {
    // Two installations sharing one define.ecf.
    fs::create_directories(folder_ + "/shared");
    fs::create_directories(folder_ + "/other");
    std::ofstream(folder_ + "/shared/define.ecf", std::ios::binary) << buildEcfFile(kInstalledText);
    // A relative target is resolved from the folder holding the link, so this one leads to shared
    // inside folder_. The rewrite goes through this link and the read below through the absolute
    // one.
    fs::create_symlink("shared/define.ecf", folder_ + "/define.ecf");
    fs::create_symlink(folder_ + "/shared/define.ecf", folder_ + "/other/define.ecf");
    ASSERT_EQ(writeGroupReport(folder_, "300", '1', op_), 0);
    // Renaming a new file over the link itself would turn it into a regular file and leave the
    // other installation with 120.
    EXPECT_TRUE(fs::is_symlink(folder_ + "/define.ecf"));
    Settings s;
    ASSERT_EQ(readSettings(folder_ + "/other", s, op_), 0);
    EXPECT_EQ(s.reportInterval, 300);
    // The temporary must not stay behind in the target's folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/shared"), fs::directory_iterator()),
              1);
    EXPECT_TRUE(op_.messages().empty());
}

TEST_F(SettingsFileTest, RewritesKilledMidWayLeaveACompleteFileAndTheSweepRemovesTheRest) {
    writeFile(buildEcfFile(kInstalledText));
    std::mt19937 random(std::random_device{}());
    // In microseconds. The random delay lets the kill land at different points of a rewrite, or
    // before the first one has begun.
    std::uniform_int_distribution<int> pause(0, 3000);
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::RecordingOperator quiet;
            // The child leaves this loop only by the signal, so it never returns into googletest,
            // whose TearDown would delete the folder under the parent. Switching between three and
            // four digits changes the length of the file each time.
            for (int i = 0;; ++i) {
                writeGroupReport(folder_, i % 2 == 0 ? "300" : "1225", '1', quiet);
            }
        }
        usleep(static_cast<useconds_t>(pause(random)));
        kill(child, SIGKILL);
        // Returns once the child has ended, so nothing writes while the parent reads, and no
        // zombie keeps the process id in use when the sweep looks for ended processes.
        waitpid(child, nullptr, 0);
        Settings s;
        ASSERT_EQ(readSettings(folder_, s, op_), 0) << "round " << round;
        // 120 is possible as long as no child has finished a rewrite. Any other number would mean
        // a file made of mixed parts.
        EXPECT_TRUE(s.reportInterval == 120 || s.reportInterval == 300 || s.reportInterval == 1225)
                << s.reportInterval;
    }
    // What the start of the window or of corvane-cli finds: every leftover
    // is a temporary of an ended process.
    const long left = std::distance(fs::directory_iterator(folder_), fs::directory_iterator()) - 1;
    EXPECT_EQ(sweepStaleTemporaries(folder_), left);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    EXPECT_TRUE(op_.messages().empty());
}

// At start such a file fails like a damaged one; the rewrite says why it
// cannot read it and leaves it as it is.
TEST_F(SettingsFileTest, FileThatCannotBeReadIsNeverReplaced) {
    const std::string path = folder_ + "/define.ecf";
    struct Case {
        void (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
            // A FIFO would block the open until a writer came.
            {[](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
             "not a regular file"},
            {[](const std::string& p) { fs::create_symlink("/dev/zero", p); },
             "not a regular file"},
            {[](const std::string& p) { fs::create_symlink("/proc/self/mem", p); },
             "Input/output error"},
    };
    for (const Case& c : cases) {
        c.make(path);
        const auto type = fs::symlink_status(path).type();
        op_.clear();
        Settings s;
        EXPECT_EQ(readSettings(folder_, s, op_), -1);
        EXPECT_EQ(writeGroupReport(folder_, "300", '1', op_), -1);
        EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{
                                          kStartChecksum,
                                          {std::string("define.ecf could not be read:\n") +
                                                   c.reason + "\nThe file is kept as it is.",
                                           "Corvane_newGUI", kStyleWarning}}))
                << c.reason;
        EXPECT_EQ(fs::symlink_status(path).type(), type);
        fs::remove(path);
    }
}

// corvane-ecf encode writes a first define.ecf this way.
TEST_F(SettingsFileTest, NewFileHonoursTheUmask) {
    const mode_t saved = umask(077);
    const int rc = replaceFileAtomically(folder_ + "/define.ecf", buildEcfFile(kInstalledText),
                                         kEcfNewFileMode);
    umask(saved);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(stat((folder_ + "/define.ecf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
