// The folder of the one-instance lock: the runtime folder when it is this
// user's alone, else ~/.cache; never one that others can enter or write.

#include "platform/user_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace corvane;

namespace {

// Points HOME into a temporary folder and puts the environment back afterwards. The environment
// belongs to the whole process, so a value left behind would reach the tests that run later.
class UserFolder : public ::testing::Test {
protected:
    std::string base;
    std::string savedHome;
    std::string savedRuntime;
    // Keeps an unset variable apart from an empty one, because savedRuntime is "" in both cases
    // and TearDown must unset the first but set the second.
    bool hadRuntime = false;

    void SetUp() override {
        char tmpl[] = "/tmp/corvane-user-folder-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        hadRuntime = std::getenv("XDG_RUNTIME_DIR") != nullptr;
        savedRuntime = hadRuntime ? std::getenv("XDG_RUNTIME_DIR") : "";
        ASSERT_EQ(mkdir((base + "/home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((base + "/run").c_str(), 0700), 0);
        setenv("HOME", (base + "/home").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", savedHome.c_str(), 1);
        if (hadRuntime) {
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(base);
    }
    // lstat looks at a link itself and not at its target. The mask 07777 also shows the set-ID and
    // sticky bits, and a failure gives 0, which cannot pass for 0700.
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(UserFolder, RuntimeFolderFirstThenTheHomeCache) {
    std::string path;
    std::string reason;
    setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    ASSERT_EQ(userRuntimeFolder(path, reason), 0) << reason;
    EXPECT_EQ(path, base + "/run/corvane-utility");
    EXPECT_EQ(modeOf(path), 0700u);

    // A runtime folder others can enter is not this user's alone.
    chmod((base + "/run").c_str(), 0755);
    // Mode 0755 lets others in, so the call falls back without failing. The .cache folder does not
    // exist yet and has to be made on the way.
    ASSERT_EQ(userRuntimeFolder(path, reason), 0) << reason;
    EXPECT_EQ(path, base + "/home/.cache/corvane-utility");
    EXPECT_EQ(modeOf(path), 0700u);

    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(userRuntimeFolder(path, reason), 0) << reason;
    EXPECT_EQ(path, base + "/home/.cache/corvane-utility");
}

TEST_F(UserFolder, SymlinkedCacheOfThisUserIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(mkdir((base + "/disk").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base + "/disk").c_str(), (base + "/home/.cache").c_str()), 0);
    std::string path;
    std::string reason;
    ASSERT_EQ(userRuntimeFolder(path, reason), 0) << reason;
    EXPECT_EQ(path, base + "/home/.cache/corvane-utility");
    EXPECT_EQ(modeOf(base + "/disk/corvane-utility"), 0700u);

    // Not when others may write where it leads, nor when that is another
    // user's (the passwd entry's home may then serve instead).
    std::filesystem::remove_all(base + "/disk/corvane-utility");
    chmod((base + "/disk").c_str(), 0777);
    userRuntimeFolder(path, reason);
    EXPECT_NE(path, base + "/home/.cache/corvane-utility");
    chmod((base + "/disk").c_str(), 0700);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((base + "/disk").c_str(), 65534, 65534), 0);
        userRuntimeFolder(path, reason);
        EXPECT_NE(path, base + "/home/.cache/corvane-utility");
    }
    EXPECT_FALSE(std::filesystem::exists(base + "/disk/corvane-utility"));
}

TEST_F(UserFolder, FoldersOthersCouldUseAreRefused) {
    const std::string folder = base + "/run/corvane-utility";
    std::string reason;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode is set by chmod because mkdir applies the umask: with 022, a request for 0770 would
    // give 0750.
    chmod(folder.c_str(), 0770);
    EXPECT_EQ(ensurePrivateFolder(folder, reason), -1);
    EXPECT_NE(reason.find("mode 0770"), std::string::npos) << reason;
    rmdir(folder.c_str());

    // The target is this user's own 0700 folder, so the refusal comes from the link itself.
    ASSERT_EQ(symlink((base + "/home").c_str(), folder.c_str()), 0);
    EXPECT_EQ(ensurePrivateFolder(folder, reason), -1);
    EXPECT_NE(reason.find("not a folder"), std::string::npos) << reason;
    unlink(folder.c_str());

    // Only root can give a folder to another user, so other users skip this part. The mode stays
    // 0700, which leaves the owner as the only reason to refuse.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ensurePrivateFolder(folder, reason), -1);
        EXPECT_NE(reason.find("owned by another user"), std::string::npos) << reason;
    }
}

} // namespace
