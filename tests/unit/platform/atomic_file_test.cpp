#include "platform/atomic_file.h"

#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The folder lives as long as the object and is deleted with its contents, also when an assertion
// leaves the test early.
struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/corvane_atomic_XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) {
            out.insert(e.path().filename().string());
        }
        return out;
    }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask keeps the set-id and sticky bits as well as the permissions. A file that can't be
// examined gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The id of a process that has ended (and been reaped).
long deadPid() {
    pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    // Until it is reaped, an ended child still holds its id and would look alive to a check by id.
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(AtomicFile, NewFilesGetTheCallersModeAndOldFilesKeepTheirs) {
    Folder folder;
    struct Case {
        NewFileMode mode;
        mode_t umaskBits;
        mode_t expected;
    };
    // The flag decides whether the umask counts: 0644 stays 0644 under 077 when it is set, and
    // 0666 under 027 becomes 0640 when it isn't.
    const Case cases[] = {
            {{0644, true}, 077, 0644},  // define.ecf: exactly 0644
            {{0666, false}, 027, 0640}, // monitor files: as open(2) makes them
    };
    for (const Case& c : cases) {
        const std::string path = folder.file("new");
        const mode_t saved = umask(c.umaskBits);
        const int result = replaceFileAtomically(path, "one", c.mode);
        // The umask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        umask(saved);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(modeOf(path), c.expected) << std::oct << c.expected;
        // A replaced file keeps its mode, set-group-id bit included.
        ASSERT_EQ(chmod(path.c_str(), 02604), 0);
        ASSERT_EQ(replaceFileAtomically(path, "two", c.mode), 0);
        // The mode passed in counts for new files only; here the old file's mode wins over it.
        EXPECT_EQ(modeOf(path), 02604u);
        EXPECT_EQ(contents(path), "two");
        fs::remove(path);
    }
    EXPECT_TRUE(folder.names().empty());
}

// The contents must change at the end of the chain. Replacing the name that was passed in would
// turn the link into a plain file and leave the real one old.
TEST(AtomicFile, LinksAreFollowedAndOnlyRegularFilesReplaced) {
    Folder folder;
    fs::create_directory(folder.file("shared"));
    std::ofstream(folder.file("shared/real")) << "old";
    // A relative link to an absolute one to the file.
    fs::create_symlink(folder.file("shared/real"), folder.file("shared/absolute"));
    fs::create_symlink("shared/absolute", folder.file("name"));
    ASSERT_EQ(replaceFileAtomically(folder.file("name"), "new", {}), 0);
    EXPECT_TRUE(fs::is_symlink(folder.file("name")));
    EXPECT_TRUE(fs::is_symlink(folder.file("shared/absolute")));
    EXPECT_EQ(contents(folder.file("shared/real")), "new");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"name", "shared"}));

    // A FIFO (directly or behind a link) is left as it is.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", folder.file("to-fifo"));
    for (const char* name : {"fifo", "to-fifo"}) {
        // Replacing a FIFO would cut off the programs that use it, so the call fails.
        EXPECT_EQ(replaceFileAtomically(folder.file(name), "x", {}), -1) << name;
    }
    EXPECT_TRUE(fs::is_fifo(folder.file("fifo")));
    // A link loop fails too.
    fs::create_symlink("loop", folder.file("loop"));
    EXPECT_EQ(replaceFileAtomically(folder.file("loop"), "x", {}), -1);
    // The failed calls have left no temporaries behind.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"name", "shared", "fifo", "to-fifo", "loop"}));
}

TEST(AtomicFile, SweepRemovesTemporariesOfEndedProcessesAndOldOnes) {
    Folder folder;
    const long dead = deadPid();
    const long alive = getpid();
    const std::time_t now = std::time(nullptr);
    struct Case {
        std::string name;
        std::time_t age;
        bool removed;
    };
    // A temporary goes when its process has ended, whatever its age, or when it is older than the
    // limit, even if its process lives. The names further down each break one part of the pattern:
    // too few digits, capital hex digits, no target name, no leading dot, or a letter before the
    // process id.
    const Case cases[] = {
            {temporaryName("define.ecf", dead, 0x1234), 0, true},
            {temporaryName("monitor.cfg", alive, 0xabcdef0123456789), 0, false},
            {temporaryName("monitor.cfg", alive, 1), kStaleTemporarySeconds + 60, true},
            {temporaryName("Default.cfg", 1, 2), 0, false}, // init: alive
            // Other names are never touched.
            {"define.ecf", kStaleTemporarySeconds + 60, false},
            {".define.ecf.tmp." + std::to_string(dead) + ".12345", 0, false},
            {".define.ecf.tmp." + std::to_string(dead) + ".ABCDEF0123456789", 0, false},
            {".tmp." + std::to_string(dead) + ".0123456789abcdef", 0, false},
            {"define.ecf.tmp." + std::to_string(dead) + ".0123456789abcdef", 0, false},
            {".define.ecf.tmp.x" + std::to_string(dead) + ".0123456789abcdef", 0, false},
    };
    for (const Case& c : cases) {
        std::ofstream(folder.file(c.name)) << "part";
        // utimes takes the access time first and the modification time second; both are set back
        // by the case's age.
        const timeval times[2] = {{now - c.age, 0}, {now - c.age, 0}};
        ASSERT_EQ(utimes(folder.file(c.name).c_str(), times), 0);
    }
    EXPECT_EQ(temporaryName("define.ecf", 42, 0x1234), ".define.ecf.tmp.42.0000000000001234");
    // A folder of that name is no temporary either.
    const std::string folderName = temporaryName("x", dead, 7);
    fs::create_directory(folder.file(folderName));

    int expected = 0;
    for (const Case& c : cases) {
        expected += c.removed ? 1 : 0;
    }
    // The sweep returns how many files it removed, two of the cases here.
    EXPECT_EQ(sweepStaleTemporaries(folder.path, now), expected);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(folder.file(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(folder.file(folderName)));
    EXPECT_EQ(sweepStaleTemporaries(folder.file("absent"), now), -1);
}

// A Save As outside the configuration folder has no start-up sweep: the
// next save of the same file removes what a killed one left.
TEST(AtomicFile, ReplaceRemovesTheStaleTemporariesOfItsOwnFile) {
    Folder folder;
    const long dead = deadPid();
    const std::string own = temporaryName("site.cfg", dead, 1);
    const std::string other = temporaryName("other.cfg", dead, 2);
    for (const std::string& name : {own, other}) {
        std::ofstream(folder.file(name)) << "part";
    }
    ASSERT_EQ(replaceFileAtomically(folder.file("site.cfg"), "whole", {}), 0);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"site.cfg", other}));
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a missing
// check would hang this test or read a device.
TEST(FileIo, OnlyRegularFilesAreOpenedAndNoneBlocks) {
    Folder folder;
    std::ofstream(folder.file("plain")) << "0123456789";
    fs::create_symlink("plain", folder.file("link"));
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
            {folder.file("plain"), 0}, {folder.file("link"), 0}, {folder.file("fifo"), -1},
            {"/dev/zero", -1},         {folder.path, -1},        {folder.file("absent"), -1},
    };
    for (const Case& c : cases) {
        std::string out;
        // With a limit of 4 the ten bytes of the file give "01234", one byte past the limit.
        EXPECT_EQ(readRegularFile(c.path, out, 4), c.result) << c.path;
        // limit + 1 bytes tell "exactly limit" from "longer".
        EXPECT_EQ(out, c.result == 0 ? "01234" : "") << c.path;
    }
}
