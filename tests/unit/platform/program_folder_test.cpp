/*
 * Checks how the settings folder is chosen, prepared and seeded. chooseConfigFolder works on plain
 * inputs and is tested with a table; prepareConfigFolder then acts on the choice, and
 * installedSettingsFile finds the seed it copies. The tests that touch the disk run inside a new
 * temporary folder, which is removed with all its content afterwards.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // Missing parent folders are made first, since opening a stream for writing does not create
    // them.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvane-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

} // namespace

TEST(ConfigFolderChoice, RulesInOrder) {
    struct Case {
        const char* name;
        ConfigFolderInputs in;
        ConfigFolderChoice expected;
    };
    const std::string prog = "/opt/corvane/bin";
    // The inputs are, in order: option, environment, program folder, whether the cfg there is
    // writable, XDG_CONFIG_HOME and HOME. The first cases drop the previous winner one at a time,
    // so each shows the next rule taking over. Further down, the trailing slash of /home/op/ must
    // not be doubled, and a relative HOME counts as no HOME.
    const Case cases[] = {
            {"option wins over everything",
             {"/o", "/e", prog, true, "/x", "/h"},
             {"/o", ConfigSource::Option}},
            {"environment wins over the program's cfg",
             {"", "/e", prog, true, "/x", "/h"},
             {"/e", ConfigSource::Environment}},
            {"a writable cfg beside the program, as in a build folder",
             {"", "", prog, true, "/x", "/h"},
             {"/opt/corvane/bin/cfg", ConfigSource::BesideProgram}},
            {"not writable: the user's XDG folder",
             {"", "", "/usr/bin", false, "/x", "/h"},
             {"/x/corvane-utility/cfg", ConfigSource::UserConfig}},
            {"no XDG_CONFIG_HOME: under HOME",
             {"", "", "/usr/bin", false, "", "/home/op/"},
             {"/home/op/.config/corvane-utility/cfg", ConfigSource::UserConfig}},
            {"a relative XDG_CONFIG_HOME is ignored",
             {"", "", "/usr/bin", false, "rel", "/h"},
             {"/h/.config/corvane-utility/cfg", ConfigSource::UserConfig}},
            {"unknown program folder",
             {"", "", "", true, "/x", ""},
             {"/x/corvane-utility/cfg", ConfigSource::UserConfig}},
            {"nothing to go by", {"", "", "/usr/bin", false, "", "rel"}, {"", ConfigSource::None}},
    };
    for (const Case& c : cases) {
        const ConfigFolderChoice got = chooseConfigFolder(c.in);
        EXPECT_EQ(got.folder, c.expected.folder) << c.name;
        EXPECT_EQ(got.source, c.expected.source) << c.name;
    }
}

TEST_F(TempFolder, FirstStartMakesTheUserFolderAndSeedsIt) {
    const fs::path seed = root_ / "usr/share/corvane-utility/define.ecf";
    // The explicit length of 8 covers four letters, CR, LF and two bytes that are not valid UTF-8,
    // so the comparison below shows a copy byte for byte.
    writeFile(seed, std::string("seed\r\n\xa5\xff", 8));
    const fs::path folder = root_ / "home/.config/corvane-utility/cfg";
    const ConfigFolderChoice choice{folder.string(), ConfigSource::UserConfig};

    // None of the levels under home exists yet, so the call has to make the whole chain.
    ASSERT_EQ(prepareConfigFolder(choice, seed.string()), 0);
    EXPECT_EQ(readFile(folder / "define.ecf"), readFile(seed));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "no temporary file is left";

    // A later start keeps what the utility has rewritten since.
    writeFile(folder / "define.ecf", "rewritten");
    ASSERT_EQ(prepareConfigFolder(choice, seed.string()), 0);
    EXPECT_EQ(readFile(folder / "define.ecf"), "rewritten");
}

TEST_F(TempFolder, OtherSourcesAreUsedAsTheyAre) {
    const fs::path seed = root_ / "define.ecf";
    writeFile(seed, "seed");
    for (ConfigSource source :
         {ConfigSource::Option, ConfigSource::Environment, ConfigSource::BesideProgram}) {
        // The folder does not exist, and must not after the call: for a source the user named or
        // one beside the program, success means that nothing was created or copied.
        const fs::path folder = root_ / "given";
        EXPECT_EQ(prepareConfigFolder({folder.string(), source}, seed.string()), 0);
        EXPECT_FALSE(fs::exists(folder));
    }
    // With no folder to use there is nothing to prepare, so this source alone fails.
    EXPECT_EQ(prepareConfigFolder({"", ConfigSource::None}, seed.string()), -1);
}

TEST_F(TempFolder, MissingSeedOrUnmakeableFolder) {
    const fs::path folder = root_ / "cfg";
    // No installed define.ecf: the folder is made; start-up reports the file.
    EXPECT_EQ(prepareConfigFolder({folder.string(), ConfigSource::UserConfig}, ""), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    // A seed that is named but cannot be read is an error, unlike the empty name above, which
    // means that there is no seed at all.
    EXPECT_EQ(prepareConfigFolder({(root_ / "cfg2").string(), ConfigSource::UserConfig},
                                  (root_ / "absent.ecf").string()),
              -1);
    // A regular file in the middle of the path stops the folder from being made even for root,
    // whom permission bits would not stop.
    writeFile(root_ / "file", "x");
    EXPECT_EQ(prepareConfigFolder({(root_ / "file/cfg").string(), ConfigSource::UserConfig}, ""),
              -1);
}

TEST_F(TempFolder, InstalledSettingsFileIsFoundFromBinAndLibexec) {
    // Nothing is installed yet, so the result is empty and not a path to a missing file.
    EXPECT_EQ(installedSettingsFile((root_ / "usr/bin").string()), "");
    writeFile(root_ / "usr/share/corvane-utility/define.ecf", "x");
    fs::create_directories(root_ / "usr/bin");
    fs::create_directories(root_ / "usr/libexec/corvane-utility");
    // The share folder is one level up from usr/bin but two up from usr/libexec/corvane-utility,
    // so both distances have to be tried.
    for (const char* program : {"usr/bin", "usr/libexec/corvane-utility"}) {
        const std::string found = installedSettingsFile((root_ / program).string());
        ASSERT_FALSE(found.empty()) << program;
        // This compares the files behind the paths, so the spelling of the found path does not
        // matter.
        EXPECT_TRUE(fs::equivalent(found, root_ / "usr/share/corvane-utility/define.ecf"));
    }
    EXPECT_EQ(installedSettingsFile(""), "");
}
