#include "log/event_log.h"

#include "log/log_parser.h"
#include "platform/file_lock.h"
#include "recording_operator.h"

#include "fixed_time.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// mkdtemp fills in the X characters of the array itself, so the array then holds the real name. An
// empty result means failure.
std::string makeTempFolder() {
    char pattern[] = "/tmp/corvane_log_XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

class EventLogTest : public ::testing::Test {
protected:
    // With an empty folder the log path would be /syslog.log in the root directory, so the test
    // must not go on.
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string contents(const std::string& name = "syslog.log") const {
        std::ifstream in(folder_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string logPath() const { return folder_ + "/syslog.log"; }

    // The folder and the operator are declared before the log because its constructor uses both.
    std::string folder_ = makeTempFolder();
    test::RecordingOperator op_;
    EventLog log_{folder_, op_, test::marchFifth2010};
};

const test::ShownMessage kOpenFailed{"Open Syslog.log file failed.", "Error", 80};

} // namespace

TEST(EventLogLines, TimestampIsMonthFirstNineteenCharacters) {
    EXPECT_EQ(EventLog::formatTimestamp(test::marchFifth2010()), "03/05/2010 14:07:09");
}

// The three layouts end differently: not-alive and firmware lines have a blank before CR LF, trap
// lines have none.
TEST_F(EventLogTest, EachEventWritesItsLineLayout) {
    // The log is created by the first append.
    ASSERT_EQ(log_.appendNotAlive(log_.timestamp(), "192.168.1.20"), 0);
    ASSERT_EQ(log_.appendTrap(log_.timestamp(), "10.0.0.7", "Port 3 link down"), 0);
    ASSERT_EQ(
            log_.logFirmwareEvent("10.0.0.8", "Firmware upgrade failed, translate 512/40960 bytes"),
            0);
    EXPECT_EQ(contents(), "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n"
                          "03/05/2010 14:07:09 10.0.0.7 Trap :Port 3 link down\r\n"
                          "03/05/2010 14:07:09 10.0.0.8 "
                          "Firmware upgrade failed, translate 512/40960 bytes \r\n");
    EXPECT_TRUE(op_.messages().empty());
}

// Each control byte turns into one blank, so the length stays the same and no line break from a
// switch reaches the file. The final blank, CR, LF, 0x7F and tab become five blanks.
TEST(EventLogLines, SwitchTextCannotForgeLines) {
    const std::string forged = "down\r\n03/05/2010 14:07:09 10.0.0.9 Not alive \r\n\x7F\t";
    const std::string blanked = "down  03/05/2010 14:07:09 10.0.0.9 Not alive     ";
    EXPECT_EQ(EventLog::trapTail("10.0.0.7", forged), " 10.0.0.7 Trap :" + blanked + "\r\n");
    // Two blanks come from the CR and LF in the text and the third from the line layout.
    EXPECT_EQ(EventLog::firmwareLine("T", "10.0.0.8", "Access violation\r\n"),
              "T 10.0.0.8 Access violation   \r\n");
    // Bytes of the code page above 0x7F are text, not control bytes.
    EXPECT_EQ(EventLog::blankControlBytes("Gr\xFC\xDF"), "Gr\xFC\xDF");
}

// The variable part is what gets cut, so the CR LF stays and the next event starts on its own
// line.
TEST(EventLogLines, LongTextsAreCutSoTheLineKeepsItsEnd) {
    const std::string ts = EventLog::formatTimestamp(test::marchFifth2010());
    std::string line = EventLog::firmwareLine(ts, "10.0.0.8", std::string(300, 'x'));
    // 29 bytes of time and address and 3 bytes of ending leave room for 95 of the 300 x
    // characters.
    ASSERT_EQ(line.size(), 127u);
    EXPECT_EQ(line.substr(0, 29), ts + " 10.0.0.8 ");
    EXPECT_EQ(line.substr(124), " \r\n");

    line = EventLog::notAliveLine(ts, std::string(200, '1'));
    // The ending takes 13 bytes and the time with its blank 20, so 94 digits of the address
    // remain.
    ASSERT_EQ(line.size(), 127u);
    EXPECT_EQ(line.substr(114), " Not alive \r\n");

    line = EventLog::trapTail("10.0.0.7", std::string(3000, 'y'));
    // This is the part after the timestamp: 16 bytes of address and label, 1481 of the 3000 y
    // characters, and CR LF.
    ASSERT_EQ(line.size(), 1499u);
    EXPECT_EQ(line.substr(1497), "\r\n");
}

TEST_F(EventLogTest, FileHeldByAnotherProgramGivesTheMessageAndStaysUnchanged) {
    ASSERT_EQ(log_.append("old\r\n"), 0);
    // The child reports on ready that it has tried the lock, then keeps it until something arrives
    // on release or that pipe closes.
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
        // _exit leaves without running the test program's exit handlers in the child. It also
        // skips the destructor of held, so the lock ends with the process.
        _exit(0);
    }
    close(release[0]);
    // With its own copy closed, the parent's read returns 0 instead of hanging if the child dies
    // before it writes.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // The child lets go only further down, so an append that waited for the lock would hang here;
    // it has to fail at once.
    EXPECT_EQ(log_.appendNotAlive(log_.timestamp(), "192.168.1.20"), -1);
    EXPECT_EQ(log_.appendTrap(log_.timestamp(), "10.0.0.7", "x"), -1);
    // One message for the whole burst of failures.
    EXPECT_EQ(op_.messages(), std::vector<test::ShownMessage>{kOpenFailed});
    EXPECT_EQ(contents(), "old\r\n");

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    // Once the child has been reaped its lock is gone, so the next append can't race with it.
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

// Threads of one process must wait for each other, whereas a lock held by another process makes
// the append fail.
TEST_F(EventLogTest, OwnThreadsNeverLoseALine) {
    // Two objects on two threads, as the main window and an upgrade dialog.
    EventLog other(folder_, op_, test::marchFifth2010);
    constexpr int kLines = 300;
    auto writer = [](EventLog& log, const char* ip) {
        for (int i = 0; i < kLines; ++i) {
            log.appendNotAlive(log.timestamp(), ip);
        }
    };
    // std::thread copies its arguments, so std::ref is needed to reach the two existing logs.
    std::thread a(writer, std::ref(log_), "10.0.0.1");
    std::thread b(writer, std::ref(other), "10.0.0.2");
    a.join();
    b.join();
    EXPECT_TRUE(op_.messages().empty());
    // Both addresses have the same length, so the size alone shows whether all 600 lines arrived.
    EXPECT_EQ(contents().size(),
              2 * kLines * EventLog::notAliveLine(log_.timestamp(), "10.0.0.1").size());
}

// A line that doesn't fit must leave no fragment behind, or the next line would be joined to it.
TEST_F(EventLogTest, FullDiskLeavesWholeLinesAndShowsOneMessagePerBurst) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    // A mount namespace of this process alone: the small file system goes
    // away with the process even when the test stops half-way.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("corvane-full", folder_.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    }
    // Runs before TearDown deletes the folder. MNT_DETACH works even while the filler is still
    // open, as it is when an assertion returns early.
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder_};

    // Fill the file system, then free one page for the log.
    const std::string filler = folder_ + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    // Rounds the filler down to whole pages and takes one more off: 16384 bytes become 12288.
    ASSERT_EQ(ftruncate(fd, lseek(fd, 0, SEEK_END) / 4096 * 4096 - 4096), 0);

    // Three of these fit in the page; the fourth comes up short.
    const std::string text(1000, 't');
    // 19 bytes of time, 16 of address and label, 1000 of text and CR LF make 1037. Three lines
    // take 3111 of the 4096 bytes, and a fourth would need 4148.
    const std::string line = log_.timestamp() + EventLog::trapTail("10.0.0.7", text);
    auto appendUntilFailure = [&] {
        int written = 0;
        // The limit of 10 ends the loop even if the disk never fills up.
        while (written < 10 && log_.appendTrap(log_.timestamp(), "10.0.0.7", text) == 0) {
            ++written;
        }
        return written;
    };
    ASSERT_EQ(appendUntilFailure(), 3);
    // This is the second failure in a row, yet one message is expected for both.
    EXPECT_EQ(log_.appendTrap(log_.timestamp(), "10.0.0.7", text), -1);
    EXPECT_EQ(contents(), line + line + line);
    EXPECT_EQ(op_.messages(), std::vector<test::ShownMessage>{kOpenFailed});

    // Room again: the next line follows the last whole one.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    // Truncating doesn't move the file offset. Without this the refill would start far into the
    // file and leave a hole that takes no space.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(log_.appendTrap(log_.timestamp(), "10.0.0.7", text), 0);
    EXPECT_EQ(contents(), line + line + line + line);

    // A new burst of failures gives the message again.
    while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    // How many lines still fit depends on the room left in the log's last page, so the count isn't
    // checked.
    appendUntilFailure();
    EXPECT_EQ(log_.appendTrap(log_.timestamp(), "10.0.0.7", text), -1);
    EXPECT_EQ(op_.messages(), (std::vector<test::ShownMessage>{kOpenFailed, kOpenFailed}));
    const std::string all = contents();
    // A remainder would mean that part of a line was left in the file.
    EXPECT_EQ(all.size() % line.size(), 0u);
    EXPECT_EQ(all.substr(0, line.size()), line);
    close(fd);
}

TEST_F(EventLogTest, SizeLimitKeepsItsGenerationsThatReadersAndClearLogSee) {
    const std::string ts = log_.timestamp();
    auto line = [&](int n) { return EventLog::notAliveLine(ts, "10.0.0." + std::to_string(n)); };
    // Two lines a file, three files kept.
    EventLog small(folder_, op_, test::marchFifth2010, 2 * line(1).size(), 3);
    for (int n = 1; n <= 7; ++n) {
        ASSERT_EQ(small.appendNotAlive(ts, "10.0.0." + std::to_string(n)), 0);
    }
    // 1 2 went with the third rotation; 3 4 and 5 6 moved up.
    EXPECT_EQ(contents("syslog.log.2"), line(3) + line(4));
    EXPECT_EQ(contents("syslog.log.1"), line(5) + line(6));
    EXPECT_EQ(contents(), line(7));
    EXPECT_FALSE(fs::exists(logPath() + ".3"));
    std::string bytes;
    ASSERT_EQ(readLogFile(logPath(), bytes), 0);
    EXPECT_EQ(bytes, line(3) + line(4) + line(5) + line(6) + line(7));

    // A generation left by a larger setting is read first, and goes at the
    // next rotation. Bytes after an older file's last line break never join
    // a newer line.
    std::ofstream(logPath() + ".5", std::ios::binary) << line(1) << "03/05/2010 14:";
    ASSERT_EQ(readLogFile(logPath(), bytes), 0);
    EXPECT_EQ(bytes, line(1) + line(3) + line(4) + line(5) + line(6) + line(7));
    ASSERT_EQ(small.appendNotAlive(ts, "10.0.0.8"), 0);
    ASSERT_EQ(small.appendNotAlive(ts, "10.0.0.9"), 0);
    EXPECT_FALSE(fs::exists(logPath() + ".5"));
    ASSERT_EQ(readLogFile(logPath(), bytes), 0);
    EXPECT_EQ(bytes, line(5) + line(6) + line(7) + line(8) + line(9));

    ASSERT_EQ(clearEventLog(logPath()), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(logPath()), 0u);
    EXPECT_TRUE(op_.messages().empty());
}

// An older generation the utility cannot read is never replaced by the
// rotation: the log grows past its limit instead.
TEST_F(EventLogTest, OlderGenerationThatCannotBeReadIsKept) {
    ASSERT_EQ(chown(folder_.c_str(), test::unprivilegedUid(), test::unprivilegedGid()), 0);
    const std::string ts = log_.timestamp();
    const std::string line = EventLog::notAliveLine(ts, "10.0.0.1");
    const std::string older = logPath() + ".1";
    const int rc = test::inUnprivilegedChild([&] {
        std::ofstream(older, std::ios::binary) << "kept\r\n";
        chmod(older.c_str(), 0);
        test::RecordingOperator op;
        EventLog small(folder_, op, test::marchFifth2010, 2 * line.size());
        for (int n = 0; n < 3; ++n) {
            if (small.appendNotAlive(ts, "10.0.0.1") != 0) {
                return 1;
            }
        }
        chmod(older.c_str(), 0600);
        return contents("syslog.log.1") == "kept\r\n" && contents() == line + line + line ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(EventLogTest, OneGenerationStartsTheLogAfreshAtTheLimit) {
    const std::string ts = log_.timestamp();
    auto line = [&](int n) { return EventLog::notAliveLine(ts, "10.0.0." + std::to_string(n)); };
    EventLog alone(folder_, op_, test::marchFifth2010, 2 * line(1).size(), 1);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(alone.appendNotAlive(ts, "10.0.0." + std::to_string(n)), 0);
    }
    EXPECT_EQ(contents(), line(3));
    EXPECT_FALSE(fs::exists(logPath() + ".1"));
    // A number out of range is the default of four.
    EXPECT_EQ(EventLog(folder_, op_, {}, 0, 0).generations(), 4);
    EXPECT_EQ(EventLog(folder_, op_, {}, 0, 100).generations(), 4);
}

TEST_F(EventLogTest, AGenerationHeldByAnotherProgramFailsTheRead) {
    std::ofstream(logPath(), std::ios::binary) << "03/05/2010 14:07:09 10.0.0.1 Not alive \r\n";
    std::ofstream(logPath() + ".2", std::ios::binary) << "";
    FileLock held(logPath() + ".2", O_RDWR);
    ASSERT_TRUE(held.isOpen());
    std::string bytes;
    EXPECT_EQ(readLogFile(logPath(), bytes), -1);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(EventLogTest, OnlyARegularFileIsTheLog) {
    // A FIFO would hold a reader's open until a writer came; a device
    // would swallow the lines.
    ASSERT_EQ(mkfifo(logPath().c_str(), 0644), 0);
    std::string bytes;
    EXPECT_EQ(readLogFile(logPath(), bytes), -1);
    EXPECT_EQ(log_.append("x\r\n"), -1);
    fs::remove(logPath());
    fs::create_symlink("/dev/null", logPath());
    EXPECT_EQ(log_.append("x\r\n"), -1);
    // The failed read shows nothing, and the two failed appends count as one burst.
    EXPECT_EQ(op_.messages(), std::vector<test::ShownMessage>{kOpenFailed});

    // A link to a regular file is fine.
    fs::remove(logPath());
    std::ofstream(folder_ + "/real.log") << "";
    // A relative target is resolved from the folder of the link, so this names the file just
    // created.
    fs::create_symlink("real.log", logPath());
    EXPECT_EQ(log_.append("x\r\n"), 0);
    EXPECT_EQ(contents("real.log"), "x\r\n");
}
