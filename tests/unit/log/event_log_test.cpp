#include "log/event_log.h"

#include "platform/file_lock.h"
#include "recording_operator.h"

#include "fixed_time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

std::string makeTempFolder() {
    char pattern[] = "/tmp/corvane_log_XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string contents() const {
        std::ifstream in(folder_ + "/syslog.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string folder_ = makeTempFolder();
    test::RecordingOperator op_;
    EventLog log_{folder_, op_, test::marchFifth2010};
};

const test::ShownMessage kOpenFailed{"Open Syslog.log file failed.", "Error", 80};

} // namespace

TEST(EventLogLines, TimestampIsMonthFirstNineteenCharacters) {
    EXPECT_EQ(EventLog::formatTimestamp(test::marchFifth2010()), "03/05/2010 14:07:09");
}

TEST_F(EventLogTest, EachEventWritesItsLineLayout) {
    // The log is created by the first append.
    ASSERT_EQ(log_.appendNotAlive(log_.timestamp(), "192.168.1.20"), 0);
    ASSERT_EQ(log_.appendTrap("10.0.0.7", "Port 3 link down"), 0);
    ASSERT_EQ(
            log_.logFirmwareEvent("10.0.0.8", "Firmware upgrade failed, translate 512/40960 bytes"),
            0);
    EXPECT_EQ(contents(), "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n"
                          "03/05/2010 14:07:09 10.0.0.7 Trap :Port 3 link down\r\n"
                          "03/05/2010 14:07:09 10.0.0.8 "
                          "Firmware upgrade failed, translate 512/40960 bytes \r\n");
    EXPECT_TRUE(op_.messages().empty());
}

TEST(EventLogLines, SwitchTextCannotForgeLines) {
    const std::string forged = "down\r\n03/05/2010 14:07:09 10.0.0.9 Not alive \r\n\x7F\t";
    const std::string blanked = "down  03/05/2010 14:07:09 10.0.0.9 Not alive     ";
    EXPECT_EQ(EventLog::trapTail("10.0.0.7", forged), " 10.0.0.7 Trap :" + blanked + "\r\n");
    EXPECT_EQ(EventLog::firmwareLine("T", "10.0.0.8", "Access violation\r\n"),
              "T 10.0.0.8 Access violation   \r\n");
    // Bytes of the code page above 0x7F are text, not control bytes.
    EXPECT_EQ(EventLog::blankControlBytes("Gr\xFC\xDF"), "Gr\xFC\xDF");
}

TEST(EventLogLines, LongTextsAreCutSoTheLineKeepsItsEnd) {
    const std::string ts = EventLog::formatTimestamp(test::marchFifth2010());
    std::string line = EventLog::firmwareLine(ts, "10.0.0.8", std::string(300, 'x'));
    ASSERT_EQ(line.size(), 127u);
    EXPECT_EQ(line.substr(0, 29), ts + " 10.0.0.8 ");
    EXPECT_EQ(line.substr(124), " \r\n");

    line = EventLog::notAliveLine(ts, std::string(200, '1'));
    ASSERT_EQ(line.size(), 127u);
    EXPECT_EQ(line.substr(114), " Not alive \r\n");

    line = EventLog::trapTail("10.0.0.7", std::string(3000, 'y'));
    ASSERT_EQ(line.size(), 1499u);
    EXPECT_EQ(line.substr(1497), "\r\n");
}

TEST_F(EventLogTest, FileHeldByAnotherProgramGivesTheMessageAndStaysUnchanged) {
    ASSERT_EQ(log_.append("old\r\n"), 0);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the parent's end keeps the release pipe open, so the child
        // also ends when the parent dies early.
        close(release[1]);
        FileLock held(folder_ + "/syslog.log", O_RDWR);
        char c = held.isOpen() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(log_.appendNotAlive(log_.timestamp(), "192.168.1.20"), -1);
    // A trap stops at its first failed half: one message, nothing written.
    EXPECT_EQ(log_.appendTrap("10.0.0.7", "x"), -1);
    EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{kOpenFailed, kOpenFailed}));
    EXPECT_EQ(contents(), "old\r\n");

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(release[1]);
    EXPECT_EQ(log_.append("new\r\n"), 0);
    EXPECT_EQ(contents(), "old\r\nnew\r\n");
}

TEST_F(EventLogTest, MissingFolderGivesTheMessage) {
    EventLog missing(folder_ + "/absent", op_, test::marchFifth2010);
    EXPECT_EQ(missing.append("x"), -1);
    EXPECT_EQ(op_.messages(), std::vector<test::ShownMessage>{kOpenFailed});
}

TEST_F(EventLogTest, OwnThreadsNeverLoseALine) {
    // Two objects on two threads, as the main window and an upgrade dialog.
    EventLog other(folder_, op_, test::marchFifth2010);
    constexpr int kLines = 300;
    auto writer = [](EventLog& log, const char* ip) {
        for (int i = 0; i < kLines; ++i) {
            log.appendNotAlive(log.timestamp(), ip);
        }
    };
    std::thread a(writer, std::ref(log_), "10.0.0.1");
    std::thread b(writer, std::ref(other), "10.0.0.2");
    a.join();
    b.join();
    EXPECT_TRUE(op_.messages().empty());
    EXPECT_EQ(contents().size(),
              2 * kLines * EventLog::notAliveLine(log_.timestamp(), "10.0.0.1").size());
}
