#include "firmware/tftp_packet.h"
#include "firmware/upgrade_rules.h"
#include "recording_operator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

using test::RecordingOperator;

TEST(UpgradeRulesTest, BrowseKeepsPathsUpTo512Characters) {
    RecordingOperator op;
    std::string remembered = "/old/fw.hex";

    EXPECT_EQ(applyBrowsedPath(std::u16string(512, u'a'), remembered, op), 0);
    EXPECT_EQ(remembered, std::string(512, 'a'));

    EXPECT_EQ(applyBrowsedPath(std::u16string(513, u'b'), remembered, op), -1);
    EXPECT_EQ(remembered, std::string(512, 'a'));
    // op has recorded both calls, so this exact list also shows that the 512-character path was
    // accepted without a message.
    EXPECT_EQ(op.messages(), (std::vector<test::ShownMessage>{
                                     {"The length of file's path \n is too long!.", "Error", 80}}));

    // A cancelled file dialog empties the path.
    EXPECT_EQ(applyBrowsedPath(u"", remembered, op), 0);
    EXPECT_EQ(remembered, "");
    // The path keeps its own characters; only the write request converts.
    EXPECT_EQ(applyBrowsedPath(u"/fw/\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438/\u00e9.bin",
                               remembered, op),
              0);
    EXPECT_EQ(remembered, "/fw/Загрузки/é.bin");
}

class PrepareUpgradeTest : public ::testing::Test {
protected:
    PrepareUpgradeTest() {
        std::filesystem::create_directories(dir_);
        std::ofstream(file_) << "firmware";
    }
    ~PrepareUpgradeTest() override { std::filesystem::remove_all(dir_); }

    // A file of the given size without writing it (a hole).
    std::string sizedFile(const char* name, uintmax_t size) {
        std::string path = (dir_ / name).string();
        // Creates the empty file and closes it at the end of the statement, as resize_file needs
        // an existing one. The braces matter: with parentheses the line would declare a variable
        // named path.
        std::ofstream{path};
        std::filesystem::resize_file(path, size);
        return path;
    }

    int prepare(const std::string& path, std::u16string_view password) {
        UpgradeCheck check = prepareUpgrade(session_, path, password, remembered_, op_);
        reason_ = check.reason;
        return check.result;
    }

    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("prepare_upgrade_test_" + std::to_string(::getpid()));
    std::string file_ = (dir_ / "fw.bin").string();
    RecordingOperator op_;
    UpgradeSession session_{std::vector<UpgradeTarget>(3)};
    std::string remembered_;
    std::string reason_;
};

TEST_F(PrepareUpgradeTest, AcceptedRunStartsAtTheFirstRow) {
    session_.currentIndex = 2;
    EXPECT_EQ(prepare(file_, std::u16string(20, u'p')), 0);
    EXPECT_TRUE(op_.messages().empty());
    EXPECT_EQ(session_.firmwarePath, file_);
    ASSERT_NE(session_.image, nullptr);
    EXPECT_EQ(session_.image->bytes, "firmware");
    EXPECT_EQ(remembered_, file_);
    EXPECT_EQ(session_.password, std::string(20, 'p'));
    EXPECT_EQ(session_.currentIndex, 0);
    EXPECT_EQ(session_.rowCount, 3);
    EXPECT_EQ(session_.rowsRemaining, 3);
}

// Folders named outside the code page open by the path's own bytes; the
// 511-byte limit counts those bytes, the write request's one the bytes on the
// wire (one per character there).
TEST_F(PrepareUpgradeTest, PathsOutsideTheCodePageOpenByTheirOwnBytes) {
    std::filesystem::path folder = dir_ / "Загрузки";
    std::filesystem::create_directories(folder);
    std::string cyrillic = (folder / "fw.bin").string();
    std::ofstream(cyrillic) << "x";
    EXPECT_EQ(prepare(cyrillic, u"pw"), 0);
    EXPECT_EQ(session_.firmwarePath, cyrillic);
    EXPECT_EQ(remembered_, cyrillic);

    // Four folders of 60 two-byte characters: over 511 bytes of path, so the
    // cut one names no file.
    std::string sixty;
    for (int k = 0; k < 60; ++k) {
        sixty += "ж";
    }
    std::filesystem::path wide = dir_ / sixty / sixty / sixty / sixty;
    std::filesystem::create_directories(wide);
    std::string longPath = (wide / "fw.bin").string();
    std::ofstream(longPath) << "x";
    // The folders give 4 * 120 bytes and 4 separators, "/fw.bin" 7 more: 491, and dir_ has to
    // supply the rest. Counted in characters the path stays far shorter, so it is the 511-byte
    // limit that refuses it, with the "does not find" message.
    ASSERT_GT(longPath.size(), 511u);
    op_.clear();
    EXPECT_EQ(prepare(longPath, u"pw"), -1);
    EXPECT_EQ(op_.texts(), std::vector<std::string>{"Firmware file does not find"});
}

TEST_F(PrepareUpgradeTest, RefusalsStopWithOneMessage) {
    // One byte over the write request's limit, in folders that each fit NAME_MAX.
    std::filesystem::path deep = dir_;
    while (deep.string().size() + 1 + 100 < tftp::FileNameMax + 1) {
        deep /= std::string(100, 'd');
    }
    std::filesystem::create_directories(deep);
    std::string longPath =
            (deep / std::string(tftp::FileNameMax - deep.string().size(), 'n')).string();
    std::ofstream(longPath) << "x";
    ASSERT_EQ(longPath.size(), 504u);
    std::string fitting = sizedFile("fits.bin", tftp::FileSizeLimit - 1);
    std::string tooLarge = sizedFile("large.bin", tftp::FileSizeLimit);
    std::string fifo = (dir_ / "fifo.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer: should that come back,
    // the alarm ends the hung test instead of leaving it to the runner.
    ::alarm(30);

    struct Case {
        std::string path;
        std::u16string password;
        const char* message; // nullptr: accepted
        const char* reason = "";
    };
    const Case cases[] = {
            {(dir_ / "missing.bin").string(), u"pw", "Firmware file does not find",
             "the file does not exist"},
            {dir_.string(), u"pw", "Firmware file does not find", "not a regular file (a folder)"},
            {fifo, u"pw", "Firmware file does not find", "not a regular file (a FIFO)"},
            {"", u"pw", "Firmware file does not find", "the file does not exist"},
            {longPath, u"pw",
             "The firmware file's path is too long.\nIt may have at most 503 bytes."},
            {tooLarge, u"pw",
             "The firmware file is too large.\nIt must be smaller than 33553920 bytes.",
             "too large (33553920 bytes); a firmware file has at most 33553919 bytes"},
            {fitting, u"pw", nullptr},
            {file_, u"", "Password must be 1-20 \n characters long."},
            {file_, std::u16string(21, u'p'), "Password must be 1-20 \n characters long."},
    };
    for (const Case& c : cases) {
        op_.clear();
        int result = prepare(c.path, c.password);
        if (c.message) {
            EXPECT_EQ(result, -1) << c.path;
            EXPECT_EQ(op_.texts(), std::vector<std::string>{c.message}) << c.path;
            EXPECT_EQ(reason_, c.reason) << c.path;
        } else {
            EXPECT_EQ(result, 0) << c.path;
            EXPECT_TRUE(op_.texts().empty());
        }
    }
    ::alarm(0);
}

TEST(UpgradeRulesTest, MacCellBecomesSixBytesOrZero) {
    struct Case {
        const char* cell;
        int result;
        uint8_t mac[6];
    };
    const Case cases[] = {
            {"00c0f2a1b2c3", 0, {0x00, 0xc0, 0xf2, 0xa1, 0xb2, 0xc3}},
            {"00C0F2A1B2C3", 0, {0x00, 0xc0, 0xf2, 0xa1, 0xb2, 0xc3}},
            {"", -1, {}},
            {"00c0f2a1b2", -1, {}},
            {"00c0f2a1b2c3d4", -1, {}},
            {"00c0f2a1b2g3", -1, {}},
            {"00-c0-f2-a1", -1, {}},
    };
    for (const Case& c : cases) {
        // Filled with nines so that a refused cell must be seen to overwrite all six bytes with
        // zeros, not merely leave them alone.
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(macCellToBytes(c.cell, mac), c.result) << c.cell;
        EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(c.mac, c.mac + 6))
                << c.cell;
    }
}

TEST(UpgradeRulesTest, TargetCopiesTheRecordAndPicksItsWaits) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0xC0A80114;
    setText(r.ipText, "192.168.1.20");
    setText(r.macText, "00c0f2a1b2c3");
    setText(r.firmwareVersion, "1.02.0345b");
    r.listState = Discovered;
    r.mark = kRedMark;
    r.initialWait = 30;
    r.totalWait = 200;
    r.capabilities[0] = cap::InitialWait;

    UpgradeTarget t = makeUpgradeTarget(r);
    EXPECT_EQ(t.address, 0xC0A80114u);
    EXPECT_EQ(fieldText(t.addressText), "192.168.1.20");
    EXPECT_EQ(fieldText(t.macText), "00c0f2a1b2c3");
    EXPECT_EQ(fieldText(t.firmwareVersion), "1.02.0345");
    EXPECT_EQ(t.list, CurrentList::Discovery);
    EXPECT_EQ(t.mark, kRedMark);
    EXPECT_EQ(initialWaitOf(t), 30);
    EXPECT_EQ(totalWaitOf(t), 110); // bit 27 clear
    t.capabilities = cap::TotalWait;
    EXPECT_EQ(initialWaitOf(t), 10);
    EXPECT_EQ(totalWaitOf(t), 200);
}

} // namespace
} // namespace corvane
