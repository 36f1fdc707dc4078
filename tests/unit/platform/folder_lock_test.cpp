// The lock of a folder: one holder at a time, named by its PID; free again
// when the holder is gone, whatever the file holds; checkable without
// taking it; and never taken through a planted symlink or FIFO.

#include "platform/folder_lock.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace corvane;

namespace {

// Gives each test a new, empty folder, so that no lock file or planted entry is left over from
// another test.
class FolderLockTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-folder-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    // The lock path is tried with both unlink and rmdir because a test may have planted a folder
    // there; the call that does not fit just fails. The outer folder goes last, since rmdir needs
    // it empty.
    void TearDown() override {
        std::string lock = folder + "/" + kFolderLockName;
        ::unlink(lock.c_str());
        ::unlink((folder + "/elsewhere").c_str());
        ::rmdir(lock.c_str());
        ::rmdir(folder.c_str());
    }
    std::string lockPath() const { return folder + "/" + kFolderLockName; }
};

// A child that takes the lock, reports, and waits for the parent to let go.
pid_t holdInChild(const std::string& folder, FolderLock::Kind kind, int& release) {
    // The ready pipe brings one byte from the child once its attempt is over. Nothing is ever
    // written to the go pipe: closing its write end is the signal, seen by the child as end of
    // file.
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The child must drop its own copy of the write end, or its read on go would not see end
        // of file when the parent closes its copy.
        close(go[1]);
        close(ready[0]);
        FolderLock lock;
        const char ok = lock.acquire(folder, kind) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(go[0], &c, 1);
        // _exit runs no destructors, so the lock is freed by the end of the process and not by
        // FolderLock, which is the case the tests want to see.
        _exit(0);
    }
    // Starting from 0 makes a failed read count as a refusal. The read blocks until the child has
    // reported, so when it returns '1' the lock is already held and no sleep is needed.
    char ok = 0;
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    close(ready[1]);
    close(go[0]);
    // The write end now belongs to the caller, who must pass it to endChild; the child holds the
    // lock until then.
    release = go[1];
    return ok == '1' ? child : -1;
}

// Waiting for the child matters as much as closing the pipe: only after waitpid is the process
// surely gone, so a check for a free lock right afterwards does not race with its exit.
void endChild(pid_t child, int release) {
    close(release);
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

TEST_F(FolderLockTest, OneHolderAtATimeNamedByItsPidAndFreeWhenItEnds) {
    int release = -1;
    const pid_t child = holdInChild(folder, FolderLock::Kind::InUse, release);
    ASSERT_GT(child, 0);
    pid_t pid = 0;
    EXPECT_EQ(FolderLock::holderOf(folder, pid), 1);
    EXPECT_EQ(pid, child);
    FolderLock second;
    EXPECT_EQ(second.acquire(folder, FolderLock::Kind::InUse), -1);
    EXPECT_EQ(second.error(), EAGAIN);
    EXPECT_EQ(second.holder(), child);
    // The other lock of the same file is independent of this one.
    FolderLock change;
    EXPECT_EQ(change.acquire(folder, FolderLock::Kind::Change), 0);
    change.release();
    pid_t taken = 0;
    FolderLock viaHelper;
    EXPECT_EQ(takeFolderInUse(viaHelper, folder, taken), -1);
    EXPECT_EQ(taken, child);

    endChild(child, release);
    EXPECT_EQ(FolderLock::holderOf(folder, pid), 0);
    // The dead holder's PID is still in the file; the lock is free anyway.
    EXPECT_EQ(second.acquire(folder, FolderLock::Kind::InUse), 0);
    std::ifstream in(lockPath());
    long written = 0;
    in >> written;
    // The new holder's PID has to stand at the start of the file, in place of the dead child's.
    EXPECT_EQ(written, getpid());
}

TEST_F(FolderLockTest, AnyContentOfAnUnheldFileCountsAsFree) {
    {
        std::ofstream planted(lockPath());
        planted << "99999999\nnot a pid at all, and long enough to be read\n";
    }
    // The first planted line reads as a number, so a check that went by the text would report a
    // holder. Only the lock itself may decide.
    pid_t pid = 0;
    EXPECT_EQ(FolderLock::holderOf(folder, pid), 0);
    FolderLock lock;
    EXPECT_EQ(lock.acquire(folder, FolderLock::Kind::InUse), 0);
}

TEST_F(FolderLockTest, ChangeWaitsForTheHolderWithinItsLimit) {
    int release = -1;
    const pid_t child = holdInChild(folder, FolderLock::Kind::Change, release);
    ASSERT_GT(child, 0);
    FolderLock lock;
    // The child holds the lock throughout, so the wait runs to its limit of 30 and then fails with
    // the same EAGAIN as an immediate refusal. The same object is used again below, so a failed
    // attempt must leave it usable.
    EXPECT_EQ(lock.acquire(folder, FolderLock::Kind::Change, 30), -1);
    EXPECT_EQ(lock.error(), EAGAIN);
    endChild(child, release);
    EXPECT_EQ(lock.acquire(folder, FolderLock::Kind::Change, 30), 0);
}

TEST_F(FolderLockTest, PlantedSymlinkFifoOrFolderIsNeverUsed) {
    const std::string target = folder + "/elsewhere";
    const struct {
        const char* what;
        int (*plant)(const std::string& path, const std::string& target);
    } plants[] = {
            {"symlink", [](const std::string& p,
                           const std::string& t) { return symlink(t.c_str(), p.c_str()); }},
            {"fifo",
             [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600); }},
            {"folder",
             [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700); }},
    };
    // The lock path is cleared after each round, by unlink for the symlink and FIFO and by rmdir
    // for the folder; otherwise the next plant would fail because the name exists.
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        ASSERT_EQ(plant.plant(lockPath(), target), 0);
        FolderLock lock;
        EXPECT_EQ(lock.acquire(folder, FolderLock::Kind::InUse), -1);
        // EAGAIN would mean that someone holds the lock. A path that cannot be used as a lock file
        // needs another error, so that callers can tell the two apart.
        EXPECT_NE(lock.error(), EAGAIN);
        // The link dangles, so an open that followed it with the create flag would make the target
        // appear.
        EXPECT_EQ(access(target.c_str(), F_OK), -1) << "nothing created through the link";
        pid_t pid = 0;
        // The third answer of holderOf: 1 is held, 0 is free, and -1 means that the path could not
        // be checked.
        EXPECT_EQ(FolderLock::holderOf(folder, pid), -1);
        ::unlink(lockPath().c_str());
        ::rmdir(lockPath().c_str());
    }
}

TEST_F(FolderLockTest, MissingFolderIsFreeAndGoesOnWithoutALock) {
    const std::string missing = folder + "/missing";
    pid_t pid = 0;
    EXPECT_EQ(FolderLock::holderOf(missing, pid), 0);
    FolderLock lock;
    // Success here does not mean that a lock was taken. With a missing folder or an empty name the
    // call returns 0 and holds nothing, so only isHeld() tells.
    EXPECT_EQ(takeFolderInUse(lock, missing, pid), 0);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(takeFolderInUse(lock, "", pid), 0);
    EXPECT_FALSE(lock.isHeld());
}

// Whoever can open a lock file can lock it: another user's shared lock on a
// readable .lock would hold every utility of its owner off the folder.
TEST_F(FolderLockTest, OnlyTheOwnerCanOpenTheLockFile) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    {
        FolderLock lock;
        ASSERT_EQ(lock.acquire(folder, FolderLock::Kind::InUse), 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string path = lockPath();
    EXPECT_EQ(test::inUnprivilegedChild([&] {
                  const int fd = open(path.c_str(), O_RDONLY);
                  return fd < 0 && errno == EACCES ? 0 : 1;
              }),
              0);
    // One made readable before (by an older version) becomes private.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    FolderLock change;
    ASSERT_EQ(change.acquire(folder, FolderLock::Kind::Change), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Held, but not by the process whose PID the file holds: that PID is never
// named. (A second open file description holds the lock here as another
// process's would.)
TEST_F(FolderLockTest, HolderWhosePidIsNotAliveIsNotNamed) {
    const pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    const int fd = open(lockPath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string text = std::to_string(dead) + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    flock shared{};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &shared), 0);
    pid_t pid = -1;
    EXPECT_EQ(FolderLock::holderOf(folder, pid), 1);
    EXPECT_EQ(pid, 0);
    FolderLock lock;
    EXPECT_EQ(lock.acquire(folder, FolderLock::Kind::InUse), -1);
    EXPECT_EQ(lock.holder(), 0);
    EXPECT_EQ(describeHolder(lock.holder()), "another process");
    EXPECT_EQ(describeHolder(4321), "process 4321");
    close(fd);
}
