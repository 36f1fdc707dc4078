#include "fake_firmware_interfaces.h"
#include "firmware/tftp_packet.h"
#include "firmware/tftp_transfer.h"
#include "firmware/upgrade_rules.h"
#include "firmware/upgrade_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::FakeFirmwarePorts;

constexpr uint32_t kSwitch = 0x0A000002; // 10.0.0.2
constexpr uint16_t kSwitchPort = 5000;
constexpr TftpSocketId kSocket = 3;

std::vector<uint8_t> ack(uint16_t block) {
    return {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

std::vector<uint8_t> errorDatagram(const std::string& text, bool terminated = true) {
    // Sized up front: g++ 12 at -O2 warns falsely about inserting into a
    // vector that starts from a short initialiser list.
    std::vector<uint8_t> d(4 + text.size() + (terminated ? 1 : 0), 0);
    d[1] = 5; // opcode 5, error code 1
    d[3] = 1;
    std::copy(text.begin(), text.end(), d.begin() + 4);
    return d;
}

uint16_t blockNumber(const test::SentDatagram& d) {
    return static_cast<uint16_t>(d.bytes[2] << 8 | d.bytes[3]);
}

class TftpTransferTest : public ::testing::Test {
protected:
    explicit TftpTransferTest(uint32_t capabilities = 0) : session_(makeTargets(capabilities)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("tftp_transfer_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        session_.targetAddress = kSwitch;
        session_.setStatus(UpgradeStatus::Running);
        ports_.onTimer = [this](FirmwareTimer t) {
            if (t == FirmwareTimer::DataRetryTimer) {
                transfer_.onDataRetryTick();
            } else if (t == FirmwareTimer::RequestRetryTimer) {
                transfer_.onRequestRetryTick();
            }
        };
    }
    ~TftpTransferTest() override { std::filesystem::remove_all(dir_); }

    static std::vector<UpgradeTarget> makeTargets(uint32_t capabilities) {
        UpgradeTarget t;
        t.address = kSwitch;
        t.capabilities = capabilities;
        return {t};
    }

    // A file whose byte i is i * 7 mod 251, so that a block from the wrong
    // offset shows.
    void writeFirmware(size_t size) {
        content_.resize(size);
        for (size_t i = 0; i < size; ++i) {
            content_[i] = static_cast<uint8_t>(i * 7 % 251);
        }
        std::string path = (dir_ / "fw.bin").string();
        std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(content_.data()),
                       static_cast<std::streamsize>(size));
        useFile(path);
    }

    // The run's image, read at Upgrade.
    void useFile(const std::string& path) {
        session_.firmwarePath = path;
        session_.image = loadFirmwareImage(path).image;
        ASSERT_NE(session_.image, nullptr) << path;
    }

    void startTransfer() {
        ports_.startTimer(FirmwareTimer::RequestRetryTimer, kRequestRetryPeriodMs);
        ASSERT_EQ(transfer_.start(), 0);
    }

    void receive(const std::vector<uint8_t>& d, uint16_t port = kSwitchPort,
                 uint32_t from = kSwitch) {
        transfer_.onDatagram(kSocket, from, port, d);
    }

    // Acknowledges every block as it goes out, up to the end of the file.
    void runToEnd() {
        receive(ack(0));
        while (!transfer_.state().finalBlockSent && session_.status() == UpgradeStatus::Running) {
            receive(ack(transfer_.state().lastBlockSent));
        }
        receive(ack(transfer_.state().finalBlock));
    }

    std::filesystem::path dir_;
    std::vector<uint8_t> content_;
    FakeFirmwarePorts ports_;
    UpgradeSession session_;
    TftpTransfer transfer_{session_, ports_, ports_, ports_, ports_};
};

TEST_F(TftpTransferTest, WriteRequestCarriesThePathAndOctetToPort69) {
    writeFirmware(10);
    startTransfer();
    ASSERT_EQ(ports_.requests.size(), 1u);
    std::vector<uint8_t> expected = {0, 2};
    expected.insert(expected.end(), session_.firmwarePath.begin(), session_.firmwarePath.end());
    expected.push_back(0);
    for (char c : std::string("octet")) {
        expected.push_back(static_cast<uint8_t>(c));
    }
    expected.push_back(0);
    EXPECT_EQ(ports_.requests[0].bytes, expected);
    EXPECT_EQ(ports_.requests[0].address, kSwitch);
    EXPECT_EQ(ports_.requests[0].port, 69);
}

struct SizeCase {
    size_t fileSize;
    std::vector<size_t> blockSizes;
    std::vector<std::string> progress;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.fileSize << " bytes";
}

class TftpTransferSizeTest : public TftpTransferTest,
                             public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TftpTransferSizeTest, SendsTheFileInBlocksAndFinishesOnTheLastAck) {
    const SizeCase& c = GetParam();
    writeFirmware(c.fileSize);
    startTransfer();
    runToEnd();

    ASSERT_EQ(ports_.blocks.size(), c.blockSizes.size());
    size_t offset = 0;
    for (size_t i = 0; i < ports_.blocks.size(); ++i) {
        const auto& b = ports_.blocks[i];
        EXPECT_EQ(b.socket, kSocket);
        EXPECT_EQ(b.address, kSwitch);
        EXPECT_EQ(b.port, kSwitchPort) << "block " << i + 1;
        EXPECT_EQ(b.bytes[1], 3);
        EXPECT_EQ(blockNumber(b), i + 1);
        ASSERT_EQ(b.bytes.size() - 4, c.blockSizes[i]);
        EXPECT_TRUE(std::equal(b.bytes.begin() + 4, b.bytes.end(), content_.begin() + offset));
        offset += c.blockSizes[i];
    }
    EXPECT_EQ(ports_.progress, c.progress);

    // Finished: 5 s pause, reboot wait armed with the initial wait, ready for the next switch.
    EXPECT_EQ(ports_.pauses, std::vector<int>{5000});
    EXPECT_TRUE(ports_.timerRunning(FirmwareTimer::RebootWaitTimer));
    EXPECT_EQ(ports_.timerPeriod(FirmwareTimer::RebootWaitTimer), 10000);
    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::RequestRetryTimer));
    EXPECT_EQ(ports_.arms, 1);
    TftpTransferState s = transfer_.state();
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.lastBlockSent, 0);
    EXPECT_EQ(s.finalBlock, 0xFFFF);
    EXPECT_EQ(s.bytesSent, 0u);
    EXPECT_EQ(session_.status(), UpgradeStatus::Running);

    // The data timer stops itself on its second tick, after a 1 s pause.
    ports_.advance(3000);
    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::DataRetryTimer));
    EXPECT_EQ(ports_.pauses, (std::vector<int>{5000, 1000}));
    EXPECT_FALSE(transfer_.state().done);
    EXPECT_EQ(ports_.blocks.size(), c.blockSizes.size());
}

INSTANTIATE_TEST_SUITE_P(
        FileSizes, TftpTransferSizeTest,
        ::testing::Values(SizeCase{0, {0}, {}},
                          SizeCase{513, {512, 1}, {"Complete...513/513 bytes"}},
                          SizeCase{1024,
                                   {512, 512, 0},
                                   {"Upgrading...1024/1024 bytes", "Complete...1024/1024 bytes"}},
                          SizeCase{1500,
                                   {512, 512, 476},
                                   {"Upgrading...1024/1500 bytes", "Complete...1500/1500 bytes"}}));

TEST_F(TftpTransferTest, RequestIsResentFiveTimesThenDeviceNotFound) {
    writeFirmware(10);
    startTransfer();
    ports_.advance(9000);
    std::vector<int64_t> at;
    for (const auto& r : ports_.requests) {
        at.push_back(r.atMs);
        EXPECT_EQ(r.bytes, ports_.requests[0].bytes);
    }
    EXPECT_EQ(at, (std::vector<int64_t>{0, 3000, 4500, 6000, 7500, 9000}));
    EXPECT_EQ(session_.status(), UpgradeStatus::Failed);
    EXPECT_EQ(session_.failureReason(), "Device not found");
    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::RequestRetryTimer));

    // The guard is still armed: the next attempt's first resend follows after one period.
    session_.setStatus(UpgradeStatus::Running);
    int64_t t0 = ports_.now();
    startTransfer();
    ports_.advance(1500);
    ASSERT_EQ(ports_.requests.size(), 8u);
    EXPECT_EQ(ports_.requests.back().atMs, t0 + 1500);
}

// The resend wait is four smoothed round trips (at least 100 ms, at most
// 1,500 ms), doubled for each further copy of the same block up to 8 s; the
// block is given up 33 s after its first copy, when the fixed timer gave up
// after its ten. Retransmitted bytes do not count as sent.
TEST_F(TftpTransferTest, TheResendWaitFollowsTheRoundTripAndTheBlockIsGivenUpAfter33s) {
    struct Case {
        int rttMs;
        std::vector<int64_t> firstGaps;
    };
    const Case cases[] = {
            {0, {100, 200, 400, 800, 1600, 3200, 6400, 8000}},
            {50, {200, 400, 800, 1600, 3200, 6400, 8000}},
            {500, {1500, 3000, 6000, 8000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rttMs);
        ports_.blocks.clear();
        ports_.logLines.clear();
        session_.setStatus(UpgradeStatus::Running);
        writeFirmware(4096);
        startTransfer();
        for (uint16_t block = 0; block < 3; ++block) {
            ports_.advance(c.rttMs);
            receive(ack(block));
        }
        EXPECT_DOUBLE_EQ(transfer_.state().smoothedRttMs, c.rttMs);
        const int64_t firstCopy = ports_.blocks.back().atMs;
        ports_.advance(40000);

        ASSERT_GE(ports_.blocks.size(), 3 + c.firstGaps.size() + 1);
        EXPECT_EQ(ports_.blocks.back().bytes[1], tftp::Error); // the server is told
        std::vector<int64_t> gaps;
        for (size_t i = 3; i + 1 < ports_.blocks.size(); ++i) {
            EXPECT_EQ(ports_.blocks[i].bytes, ports_.blocks[2].bytes);
            gaps.push_back(ports_.blocks[i].atMs - ports_.blocks[i - 1].atMs);
        }
        gaps.resize(c.firstGaps.size());
        EXPECT_EQ(gaps, c.firstGaps);
        const int64_t lastCopy = ports_.blocks[ports_.blocks.size() - 2].atMs;
        EXPECT_LT(lastCopy - firstCopy, kGiveUpAfterMs);
        EXPECT_GE(ports_.blocks.back().atMs - firstCopy, kGiveUpAfterMs);
        const std::string text = "Firmware upgrade failed, translate 1536/4096 bytes";
        EXPECT_EQ(ports_.logLines, std::vector<std::string>{"10.0.0.2|" + text});
        EXPECT_EQ(session_.status(), UpgradeStatus::Failed);
        EXPECT_EQ(session_.failureReason(), text);
        EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::DataRetryTimer));
        TftpTransferState s = transfer_.state();
        EXPECT_EQ(s.bytesSent, 0u);
        EXPECT_EQ(s.lastBlockSent, 0);
        EXPECT_EQ(s.fileSize, 0u);
        EXPECT_EQ(s.finalBlock, 0xFFFF);
    }
}

// The acknowledgement of a block sent twice is no measurement (it may
// answer either copy), and a duplicate acknowledgement of an earlier block
// sends nothing: only the timer repeats a block (RFC 1123).
TEST_F(TftpTransferTest, RepeatsAreNoMeasurementAndDuplicatesSendNothing) {
    writeFirmware(4096);
    startTransfer();
    ports_.advance(20);
    receive(ack(0));
    ports_.advance(20);
    receive(ack(1));
    ports_.advance(100); // 4 x 20 ms is below the least wait: block 2 goes again after 100
    ASSERT_EQ(ports_.blocks.size(), 3u);
    ports_.advance(1000);
    const size_t sent = ports_.blocks.size();
    receive(ack(2));
    EXPECT_DOUBLE_EQ(transfer_.state().smoothedRttMs, 20);
    receive(ack(2));
    receive(ack(1));
    EXPECT_EQ(ports_.blocks.size(), sent + 1);
    EXPECT_EQ(blockNumber(ports_.blocks.back()), 3);
    // Block 3 lost too: its first repeat follows its own first wait, not
    // the longer one block 2's repeats had reached.
    const int64_t third = ports_.blocks.back().atMs;
    ports_.advance(100);
    ASSERT_EQ(ports_.blocks.size(), sent + 2);
    EXPECT_EQ(ports_.blocks.back().atMs - third, 100);
}

TEST_F(TftpTransferTest, AnAckResetsTheRetransmissionCount) {
    writeFirmware(4096);
    startTransfer();
    receive(ack(0));
    ports_.advance(3000 * 9); // nine retransmissions of block 1
    receive(ack(1));
    ports_.advance(3000 * 9);
    EXPECT_EQ(session_.status(), UpgradeStatus::Running);
    EXPECT_EQ(transfer_.state().bytesSent, 1024u);
}

// Another port of the switch (a second server process, say one a duplicated
// write request started) gets "Unknown transfer ID" once per datagram, errors
// excepted; other addresses get nothing. The transfer goes on untouched.
TEST_F(TftpTransferTest, DatagramsThatDoNotBelongAreIgnoredAndStrangerPortsTold) {
    writeFirmware(2048);
    startTransfer();
    receive(ack(0));
    receive(ack(0), 6000); // another port of the switch
    receive(ack(1), 6000);
    receive(ack(1), kSwitchPort, kSwitch + 1); // another address
    receive(ack(0), 6001, kSwitch + 1);
    receive(errorDatagram("x"), 6000); // errors are never answered
    const std::vector<uint8_t> unknownTid = {0,   5,   0,   5,   'U', 'n', 'k', 'n',
                                             'o', 'w', 'n', ' ', 't', 'r', 'a', 'n',
                                             's', 'f', 'e', 'r', ' ', 'I', 'D', 0};
    ASSERT_EQ(ports_.blocks.size(), 3u);
    EXPECT_EQ(blockNumber(ports_.blocks[0]), 1);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(ports_.blocks[i].bytes, unknownTid);
        EXPECT_EQ(ports_.blocks[i].address, kSwitch);
        EXPECT_EQ(ports_.blocks[i].port, 6000);
        EXPECT_EQ(ports_.blocks[i].socket, kSocket);
    }

    receive(ack(1));
    receive(ack(1));       // duplicate
    receive(ack(0));       // late duplicate of the request's ack
    receive({0, 3, 0, 2}); // not an ack
    ASSERT_EQ(ports_.blocks.size(), 4u);
    EXPECT_EQ(blockNumber(ports_.blocks[3]), 2);
    EXPECT_EQ(ports_.blocks[3].port, kSwitchPort);
    EXPECT_TRUE(ports_.logLines.empty());
    EXPECT_EQ(session_.status(), UpgradeStatus::Running);
}

// The final block's acknowledgement lost: a server that has what it needs
// and has gone answers no repeat, so the reboot wait and search follow as
// after the acknowledgement. An earlier block's acknowledgement instead says
// the switch is there and refuses the block: the transfer fails.
TEST_F(TftpTransferTest, UnansweredFinalBlockGoesOnToTheSearch) {
    for (bool earlierAck : {false, true}) {
        SCOPED_TRACE(earlierAck);
        ports_.logLines.clear();
        ports_.pauses.clear();
        ports_.blocks.clear();
        session_.setStatus(UpgradeStatus::Running);
        writeFirmware(1000);
        startTransfer();
        receive(ack(0));
        receive(ack(1)); // block 2 is the final one
        if (earlierAck) {
            receive(ack(1));
        }
        ports_.advance(kGiveUpAfterMs);
        // Blocks 1 and 2, then repeats of 2; a failure tells the server.
        ASSERT_GT(ports_.blocks.size(), 3u);
        EXPECT_EQ(ports_.blocks.back().bytes[1] == tftp::Error, earlierAck);
        for (size_t i = 2; i + (earlierAck ? 1 : 0) < ports_.blocks.size(); ++i) {
            EXPECT_EQ(blockNumber(ports_.blocks[i]), 2);
        }
        if (earlierAck) {
            EXPECT_EQ(session_.status(), UpgradeStatus::Failed);
            EXPECT_EQ(session_.failureReason(),
                      "Firmware upgrade failed, translate 1000/1000 bytes");
            EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::RebootWaitTimer));
            continue;
        }
        EXPECT_EQ(
                ports_.logLines,
                std::vector<std::string>{"10.0.0.2|Final acknowledgement not received; searching"});
        EXPECT_EQ(session_.status(), UpgradeStatus::Running);
        EXPECT_EQ(ports_.pauses, std::vector<int>{5000});
        EXPECT_TRUE(ports_.timerRunning(FirmwareTimer::RebootWaitTimer));
        EXPECT_TRUE(transfer_.state().done);
    }
}

// A late error after the final acknowledgement fails the attempt, and none of
// its timers may go on: a search left running would mark the next attempt.
TEST_F(TftpTransferTest, AFailureStopsEveryTimerOfTheAttempt) {
    UpgradeSearch search(session_, ports_, ports_);
    ports_.onTimer = [&](FirmwareTimer t) { onFirmwareTimer(t, transfer_, search); };
    for (int waitMs : {0, 12000}) { // in the reboot wait, during the search
        SCOPED_TRACE(waitMs);
        session_.setStatus(UpgradeStatus::Running);
        writeFirmware(600);
        startTransfer();
        runToEnd();
        ports_.advance(waitMs);
        receive(errorDatagram("late"));
        EXPECT_EQ(session_.failureReason(), "late");
        for (FirmwareTimer t : {FirmwareTimer::DataRetryTimer, FirmwareTimer::RequestRetryTimer,
                                FirmwareTimer::RebootWaitTimer, FirmwareTimer::SearchTimer}) {
            EXPECT_FALSE(ports_.timerRunning(t)) << static_cast<int>(t);
        }
        size_t sends = ports_.linkSends.size();
        session_.found = true;
        ports_.advance(200000);
        EXPECT_EQ(ports_.linkSends.size(), sends);
        EXPECT_EQ(session_.status(), UpgradeStatus::Failed);
    }
}

// The image read at Upgrade is what goes out: a file replaced by rename,
// rewritten shorter in place or removed while the transfer runs changes no
// block, retransmissions included, and the transfer ends with the image's
// length.
TEST_F(TftpTransferTest, TheImageReadAtTheStartIsSentWhateverTheFileBecomes) {
    const std::vector<std::function<void(const std::string&)>> changes = {
            [this](const std::string& path) {
                std::string next = (dir_ / "next.bin").string();
                std::ofstream(next, std::ios::binary) << std::string(8192, '\xAB');
                std::filesystem::rename(next, path);
            },
            [](const std::string& path) {
                std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(100, 'x');
            },
            [](const std::string& path) { std::filesystem::remove(path); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        ports_.blocks.clear();
        ports_.progress.clear();
        session_.setStatus(UpgradeStatus::Running);
        writeFirmware(4096);
        startTransfer();
        receive(ack(0));
        receive(ack(1));
        changes[i](session_.firmwarePath);
        EXPECT_TRUE(changedOnDisk(*session_.image));
        receive(ack(2));
        ports_.advance(100); // block 3 again
        runToEnd();
        ASSERT_EQ(ports_.blocks.size(), 10u); // 1 to 8, a repeat of 3, the empty 9
        for (const auto& b : ports_.blocks) {
            const size_t offset = (blockNumber(b) - 1u) * 512u;
            ASSERT_EQ(b.bytes.size() - 4, std::min<size_t>(512, 4096 - offset));
            EXPECT_TRUE(std::equal(b.bytes.begin() + 4, b.bytes.end(),
                                   content_.begin() + static_cast<std::ptrdiff_t>(offset)));
        }
        EXPECT_EQ(ports_.progress.back(), "Complete...4096/4096 bytes");
        EXPECT_EQ(session_.status(), UpgradeStatus::Running);
        EXPECT_TRUE(ports_.timerRunning(FirmwareTimer::RebootWaitTimer));
        ports_.advance(20000);
    }
}

// The path is the file system's bytes; the write request carries it in the
// code page, unmappable characters as '?'.
TEST_F(TftpTransferTest, FoldersOutsideTheCodePageAreReadAndNamedWithQuestionMarks) {
    std::filesystem::create_directories(dir_ / "Загрузки");
    const std::string path = (dir_ / "Загрузки" / "fw-é.bin").string();
    std::ofstream(path, std::ios::binary) << std::string(700, 'z');
    useFile(path);
    startTransfer();
    runToEnd();
    const std::string wire = dir_.string() + "/" + std::string(8, '?') + "/fw-\xe9.bin";
    std::vector<uint8_t> name(ports_.requests[0].bytes.begin() + 2,
                              ports_.requests[0].bytes.begin() + 2 +
                                      static_cast<std::ptrdiff_t>(wire.size()));
    EXPECT_EQ(std::string(name.begin(), name.end()), wire);
    ASSERT_EQ(ports_.blocks.size(), 2u);
    EXPECT_EQ(ports_.progress.back(), "Complete...700/700 bytes");
    EXPECT_EQ(session_.status(), UpgradeStatus::Running);
}

// A transfer we give up once the server's port is known ends with one error
// datagram to that port, so that the server is free at once; one the server
// ended itself, one whose port is not known yet and one that finished get none.
TEST_F(TftpTransferTest, AGivenUpTransferTellsItsServerOnce) {
    const std::vector<uint8_t> cancelled = {0,   5,   0,   0,   'T', 'r', 'a', 'n',
                                            's', 'f', 'e', 'r', ' ', 'c', 'a', 'n',
                                            'c', 'e', 'l', 'l', 'e', 'd', 0};
    struct Case {
        const char* name;
        std::function<void()> end;
        bool told;
        bool portKnown = true;
    };
    const Case cases[] = {
            {"retransmissions run out", [&] { ports_.advance(40000); }, true},
            {"given up twice", [&] { transfer_.abandon(), transfer_.abandon(); }, true},
            {"the next attempt begins", [&] { startTransfer(); }, true},
            {"a block cannot be sent",
             [&] {
                 ports_.blockResult = -1;
                 receive(ack(1));
                 ports_.blockResult = 0;
             },
             true},
            {"the server's error",
             [&] { receive(errorDatagram("Disk full")), transfer_.abandon(); }, false},
            {"finished", [&] { runToEnd(), transfer_.abandon(); }, false},
            {"no port yet", [&] { transfer_.abandon(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_.setStatus(UpgradeStatus::Running);
        writeFirmware(4096);
        startTransfer();
        if (c.portKnown) {
            receive(ack(0));
        }
        ports_.blocks.clear();
        c.end();
        const auto told = std::count_if(ports_.blocks.begin(), ports_.blocks.end(), [&](auto& b) {
            return b.bytes == cancelled && b.port == kSwitchPort && b.socket == kSocket;
        });
        EXPECT_EQ(told, c.told ? 1 : 0);
        ports_.advance(40000);
    }
}

TEST_F(TftpTransferTest, StrayAckOf65535DoesNotEndTheTransfer) {
    writeFirmware(2048);
    startTransfer();
    receive(ack(0));
    receive(ack(0xFFFF));
    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::RebootWaitTimer));
    EXPECT_TRUE(ports_.pauses.empty());
    EXPECT_EQ(transfer_.state().lastBlockSent, 1);
}

struct ErrorCase {
    std::vector<uint8_t> datagram;
    std::string logged;
    std::string reason;
};

// The server's text is logged and is the reason; one without a text fails
// with "illegal firmware". Either ends the switch's attempts.
TEST_F(TftpTransferTest, ErrorDatagramIsLoggedAndFailsWithTheServersText) {
    const std::vector<ErrorCase> cases = {
            {errorDatagram("Bad image"), "10.0.0.2|Bad image", "Bad image"},
            {errorDatagram("no zero", false), "10.0.0.2|no zero", "no zero"},
            {errorDatagram(std::string(150, 'e')), "10.0.0.2|" + std::string(99, 'e'),
             std::string(99, 'e')},
            {{0, 5}, "10.0.0.2|", "illegal firmware"},
    };
    writeFirmware(2048);
    for (const auto& c : cases) {
        ports_.logLines.clear();
        session_.setStatus(UpgradeStatus::Running);
        startTransfer();
        receive(ack(0));
        receive(c.datagram);
        EXPECT_EQ(ports_.logLines, std::vector<std::string>{c.logged});
        EXPECT_EQ(session_.status(), UpgradeStatus::Failed);
        EXPECT_EQ(session_.failureReason(), c.reason);
        EXPECT_FALSE(session_.mayRetry());
        EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::DataRetryTimer));
        EXPECT_EQ(transfer_.state().lastBlockSent, 0);
    }
}

TEST_F(TftpTransferTest, BlockFailuresGiveTheirReasons) {
    writeFirmware(2048);
    startTransfer();
    ports_.blockResult = -1;
    receive(ack(0));
    EXPECT_EQ(session_.failureReason(), "socket error");
    EXPECT_EQ(session_.status(), UpgradeStatus::Failed);

    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::DataRetryTimer));

    // A run without an image (never the case after Upgrade's checks) sends
    // no block, only the end of the transfer.
    ports_.blockResult = 0;
    ports_.blocks.clear();
    session_.setStatus(UpgradeStatus::Running);
    session_.image = nullptr;
    startTransfer();
    receive(ack(0));
    ASSERT_EQ(ports_.blocks.size(), 1u);
    EXPECT_EQ(ports_.blocks[0].bytes[1], tftp::Error);
    EXPECT_EQ(session_.failureReason(), "Invalid firmware file.");
}

TEST_F(TftpTransferTest, ProgressIsEmptiedWhenTheAttemptHasFailed) {
    writeFirmware(2048);
    startTransfer();
    receive(ack(0));
    session_.setStatus(UpgradeStatus::Failed); // "Password error" from the receive path
    receive(ack(1));
    EXPECT_EQ(ports_.progress, std::vector<std::string>{""});
}

class TftpTransferPauseTest : public TftpTransferTest {
protected:
    TftpTransferPauseTest() : TftpTransferTest(cap::PauseAfterLastBlock) {}
};

TEST_F(TftpTransferPauseTest, SwitchWithBit22GetsA35SecondPauseAfterTheFinalBlock) {
    writeFirmware(600);
    startTransfer();
    receive(ack(0));
    EXPECT_TRUE(ports_.pauses.empty());
    receive(ack(1));
    EXPECT_EQ(ports_.pauses, std::vector<int>{35000});
}

} // namespace
} // namespace corvane
