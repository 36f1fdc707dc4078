#include "firmware/firmware_image.h"
#include "firmware/tftp_packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class FirmwareImageTest : public ::testing::Test {
protected:
    FirmwareImageTest() { fs::create_directories(dir_); }
    ~FirmwareImageTest() override { fs::remove_all(dir_); }

    std::string file(const char* name, const std::string& content) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path dir_ =
            fs::temp_directory_path() / ("firmware_image_test_" + std::to_string(::getpid()));
};

TEST(Sha256Test, KnownDigests) {
    auto of = [](const std::string& s) {
        return sha256Hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    };
    EXPECT_EQ(of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FirmwareImageTest, AFileIsReadWholeWithItsDigest) {
    const std::string content(70000, 'q');
    const std::string path = file("fw.bin", content);
    fs::create_symlink(path, dir_ / "link.bin");
    for (const std::string& p : {path, (dir_ / "link.bin").string()}) {
        LoadedImage loaded = loadFirmwareImage(p);
        ASSERT_EQ(loaded.problem, FirmwareFileProblem::None) << loaded.reason;
        ASSERT_NE(loaded.image, nullptr);
        EXPECT_EQ(loaded.image->bytes, content);
        EXPECT_EQ(loaded.image->path, p);
        EXPECT_EQ(loaded.image->sha256, sha256Hex(loaded.image->data()));
        EXPECT_TRUE(loaded.reason.empty());
    }
}

// Each problem has a text of its own, so that the operator learns which one
// it is from the status line or standard error.
TEST_F(FirmwareImageTest, EveryFileProblemIsNamed) {
    const std::string fifo = (dir_ / "fifo.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30); // a FIFO opened for reading would wait for a writer
    fs::create_symlink(dir_ / "gone.bin", dir_ / "dangling.bin");
    const std::string large = file("large.bin", "");
    fs::resize_file(large, tftp::FileSizeLimit); // one byte past the last block
    struct Case {
        std::string path;
        FirmwareFileProblem problem;
        std::string reason;
    };
    const Case cases[] = {
            {(dir_ / "missing.bin").string(), FirmwareFileProblem::Missing,
             "the file does not exist"},
            {"", FirmwareFileProblem::Missing, "the file does not exist"},
            {(dir_ / "fw.bin" / "x").string(), FirmwareFileProblem::Missing,
             "the file does not exist"},
            {(dir_ / "dangling.bin").string(), FirmwareFileProblem::DanglingLink,
             "a symbolic link to a file that does not exist"},
            {dir_.string(), FirmwareFileProblem::NotRegular, "not a regular file (a folder)"},
            {fifo, FirmwareFileProblem::NotRegular, "not a regular file (a FIFO)"},
            {"/dev/null", FirmwareFileProblem::NotRegular, "not a regular file (a device)"},
            {large, FirmwareFileProblem::TooLarge,
             "too large (33553920 bytes); a firmware file has at most 33553919 bytes"},
    };
    for (const Case& c : cases) {
        LoadedImage loaded = loadFirmwareImage(c.path);
        EXPECT_EQ(loaded.problem, c.problem) << c.path;
        EXPECT_EQ(loaded.reason, c.reason) << c.path;
        EXPECT_EQ(loaded.image, nullptr) << c.path;
    }
    ::alarm(0);
}

// Root reads every file, so the permission case is checked on the errno
// that a refused open gives.
TEST(FirmwareProblemTest, ErrnosNameTheirProblems) {
    EXPECT_EQ(problemOfErrno(EACCES), FirmwareFileProblem::NoPermission);
    EXPECT_EQ(problemOfErrno(ENOENT), FirmwareFileProblem::Missing);
    EXPECT_EQ(problemOfErrno(EISDIR), FirmwareFileProblem::NotRegular);
    EXPECT_EQ(problemOfErrno(EIO), FirmwareFileProblem::Unreadable);
    std::set<std::string> texts;
    for (auto p : {FirmwareFileProblem::Missing, FirmwareFileProblem::DanglingLink,
                   FirmwareFileProblem::NotRegular, FirmwareFileProblem::NoPermission,
                   FirmwareFileProblem::TooLarge, FirmwareFileProblem::Unreadable}) {
        texts.insert(firmwareProblemText(p));
    }
    EXPECT_EQ(texts.size(), 6u);
    EXPECT_EQ(firmwareProblemText(FirmwareFileProblem::NoPermission), "no permission to read it");
    EXPECT_EQ(firmwareProblemText(FirmwareFileProblem::Unreadable, "Input/output error"),
              "cannot be read: Input/output error");
}

TEST_F(FirmwareImageTest, ChangesOnDiskAreSeen) {
    const std::string path = file("fw.bin", std::string(2000, 'a'));
    LoadedImage loaded = loadFirmwareImage(path);
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_FALSE(changedOnDisk(*loaded.image));
    // Replaced by rename: another inode.
    const std::string next = file("next.bin", std::string(2000, 'b'));
    fs::rename(next, path);
    EXPECT_TRUE(changedOnDisk(*loaded.image));
    // Rewritten shorter in place.
    loaded = loadFirmwareImage(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_TRUE(changedOnDisk(*loaded.image));
    loaded = loadFirmwareImage(path);
    fs::remove(path);
    EXPECT_TRUE(changedOnDisk(*loaded.image));
}

} // namespace
} // namespace corvane
