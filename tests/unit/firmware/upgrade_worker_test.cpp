#include "fake_firmware_interfaces.h"
#include "firmware/campaign_journal.h"
#include "firmware/campaign_plan.h"
#include "firmware/stoppable_sleeper.h"
#include "firmware/tftp_transfer.h"
#include "firmware/upgrade_rules.h"
#include "firmware/upgrade_search.h"
#include "firmware/upgrade_worker.h"
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace corvane {
namespace {

using test::FakeFirmwarePorts;
using test::LinkKind;
using test::LinkSend;

// How one simulated switch answers, attempt by attempt.
struct SwitchPlay {
    int silentTriggers = 0; // the first n triggers get no acceptance
    int rejectCode = 0;     // 2 or 4: the trigger is refused with that result code
    bool answersSearch = true;
    std::string tftpError{}; // not empty: the write request gets an error with this text
};

UpgradeTarget target(uint32_t address, const char* mac, CurrentList list = CurrentList::Monitor) {
    UpgradeTarget t;
    t.address = address;
    setText(t.addressText, test::dotted(address));
    setText(t.macText, mac);
    t.list = list;
    return t;
}

class UpgradeWorkerTest : public ::testing::Test {
protected:
    ~UpgradeWorkerTest() override { std::filesystem::remove(path_); }

    // Builds the dialog's objects over the targets and wires the simulated switches.
    void setUp(std::vector<UpgradeTarget> targets, std::vector<SwitchPlay> plays) {
        plays_ = std::move(plays);
        session_ = std::make_unique<UpgradeSession>(std::move(targets));
        session_->firmwarePath = path_;
        session_->password = "secret";
        session_->rowsRemaining = static_cast<int>(session_->targets().size());
        std::ofstream(path_, std::ios::binary) << std::string(700, 'f');
        session_->image = loadFirmwareImage(path_).image;
        transfer_ = std::make_unique<TftpTransfer>(*session_, ports_, ports_, ports_, ports_);
        search_ = std::make_unique<UpgradeSearch>(*session_, ports_, ports_, &ports_);
        worker_ = std::make_unique<UpgradeWorker>(
                *session_, *transfer_, UpgradeWorkerPorts{ports_, ports_, ports_, sleeper_});
        sleeper_.clearStop(); // the replaced worker asked it to stop
        ports_.onTimer = [this](FirmwareTimer t) { onFirmwareTimer(t, *transfer_, *search_); };
        ports_.onLinkSend = [this](const LinkSend& s) { playManagement(s); };
        ports_.onTftpSend = [this](const test::SentDatagram& d) { playTftp(d); };
    }

    SwitchPlay& currentPlay() { return plays_[static_cast<size_t>(session_->currentIndex)]; }

    // Plays the switch's side of the management protocol. A reply is noted on the session while
    // the worker's own send is still running, so it is already there when the worker looks for it.
    void playManagement(const LinkSend& s) {
        std::string mac = session_->targetMac();
        // The multicast that follows a broadcast belongs to the same attempt, so leaving it out
        // keeps triggers_ a count of attempts.
        if (s.label == "Firmware_Upgrade" && s.kind != LinkKind::Multicast) {
            ++triggers_[session_->currentIndex];
            SwitchPlay& p = currentPlay();
            if (p.rejectCode != 0) {
                session_->noteRejected(p.rejectCode);
            } else if (p.silentTriggers > 0) {
                // No reply is noted, so the worker has to run out its wait for this attempt.
                --p.silentTriggers;
            } else {
                session_->noteTriggerReply(mac);
            }
        } else if (s.label == "search_Device" && s.kind == LinkKind::Unicast) {
            ++polls_[session_->currentIndex];
            if (currentPlay().answersSearch) {
                session_->noteSearchReply(mac, "2.0.1");
            }
        }
    }

    // The switch's TFTP server answers from port 5000 and acknowledges every block.
    void playTftp(const test::SentDatagram& d) {
        uint16_t block = d.port == 69 ? 0 : static_cast<uint16_t>(d.bytes[2] << 8 | d.bytes[3]);
        uint32_t from = d.address;
        std::vector<uint8_t> answer = {0, 4, static_cast<uint8_t>(block >> 8),
                                       static_cast<uint8_t>(block)};
        if (const std::string& text = currentPlay().tftpError; !text.empty() && d.port == 69) {
            answer = {0, 5, 0, 3};
            answer.insert(answer.end(), text.begin(), text.end());
            answer.push_back(0);
        }
        ports_.post([this, from, answer] { transfer_->onDatagram(2, from, 5000, answer); });
    }

    // Picks the reboot waits out of all recorded timer starts, in the order they began and in
    // milliseconds.
    std::vector<int> rebootWaits() const {
        std::vector<int> periods;
        for (auto [timer, period] : ports_.timerStarts) {
            if (timer == FirmwareTimer::RebootWaitTimer) {
                periods.push_back(period);
            }
        }
        return periods;
    }

    // The process id keeps test programs that run side by side from sharing one firmware file.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("upgrade_worker_test_" + std::to_string(::getpid()) + ".bin"))
                                .string();
    FakeFirmwarePorts ports_;
    test::FakeSleeper sleeper_{ports_};
    std::vector<SwitchPlay> plays_;
    std::map<int, int> triggers_;
    std::map<int, int> polls_;
    std::unique_ptr<UpgradeSession> session_;
    std::unique_ptr<TftpTransfer> transfer_;
    std::unique_ptr<UpgradeSearch> search_;
    std::unique_ptr<UpgradeWorker> worker_;
};

TEST_F(UpgradeWorkerTest, UpgradesEverySwitchInTurn) {
    setUp({target(0x0A000002, "00c0f2000001", CurrentList::Monitor),
           target(0x0A000003, "00c0f2000002", CurrentList::Discovery)},
          {{}, {}});
    worker_->run();

    for (int row : {0, 1}) {
        EXPECT_EQ(ports_.stateCells[row], (std::vector<std::string>{"In Progress", "OK"}));
        EXPECT_EQ(ports_.versionCells[row], "2.0.1");
        EXPECT_EQ(triggers_[row], 1);
    }
    EXPECT_EQ(ports_.blackRows, (std::set<int>{0, 1}));
    EXPECT_EQ(ports_.controlsEnabled, std::vector<bool>{true});
    EXPECT_EQ(session_->currentIndex, 2);
    EXPECT_EQ(session_->rowsRemaining, 0);
    EXPECT_EQ(ports_.neighbourOps,
              (std::vector<std::string>{"delete 10.0.0.2", "create 10.0.0.2 00:c0:f2:00:00:01",
                                        "delete 10.0.0.2", "delete 10.0.0.3",
                                        "create 10.0.0.3 00:c0:f2:00:00:02", "delete 10.0.0.3"}));
    EXPECT_EQ(rebootWaits(), (std::vector<int>{10000, 10000}));

    // A Monitor List switch is triggered by unicast; a Discovery List switch
    // by broadcast, then multicast.
    std::vector<LinkSend> triggers;
    std::copy_if(ports_.linkSends.begin(), ports_.linkSends.end(), std::back_inserter(triggers),
                 [](const LinkSend& s) { return s.label == "Firmware_Upgrade"; });
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_EQ(triggers[0].kind, LinkKind::Unicast);
    EXPECT_EQ(triggers[0].address, 0x0A000002u);
    EXPECT_EQ(triggers[1].kind, LinkKind::Broadcast);
    EXPECT_EQ(triggers[2].kind, LinkKind::Multicast);
    const std::vector<uint8_t> expected = {
            0x00, 0x02,                         // protocol version
            0x00, 0x00,                         // product family
            0x00, 0xc0, 0xf2, 0x00, 0x00, 0x01, // switch MAC
            0x00, 0x00,                         // interface version
            0x00, 0x0A,                         // command: firmware trigger
            0x00, 0x00,                         // result
            0x01, 0x94, 0x5A, 0xE0,             // protocol identifier
            0,    0,    0,    0,    0,    0,    // sender MAC (the senders fill it)
            0x00, 0x07,                         // set sequence number
            0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, // reserved
            0x00, 0x09, 0x00, 0x0A,                               // TLV 9, length 6 + 4
            's',  'e',  'c',  'r',  'e',  't'};
    EXPECT_EQ(triggers[0].bytes, expected);
}

// Two silent triggers leave the third attempt to succeed. With five, all three attempts stay
// silent and the row fails, yet the queue still ends normally and enables the controls.
TEST_F(UpgradeWorkerTest, EverySwitchGetsThreeAttempts) {
    setUp({target(0x0A000002, "00c0f2000001"), target(0x0A000003, "00c0f2000002")},
          {{.silentTriggers = 2}, {.silentTriggers = 5}});
    worker_->run();

    EXPECT_EQ(triggers_[0], 3);
    EXPECT_EQ(ports_.stateCells[0].back(), "OK");
    EXPECT_EQ(triggers_[1], 3);
    EXPECT_EQ(ports_.stateCells[1].back(), "FAIL--Trigger failed");
    EXPECT_EQ(ports_.progress.back(), "");
    // The failed row 1 is missing here; only the row that ended in OK is in the set.
    EXPECT_EQ(ports_.blackRows, std::set<int>{0});
    EXPECT_EQ(ports_.controlsEnabled, std::vector<bool>{true});
}

TEST_F(UpgradeWorkerTest, RefusedTriggerShowsTheSwitchReason) {
    for (auto [code, text] :
         {std::pair{2, "FAIL--Password error"}, {4, "FAIL--Parameters error"}}) {
        ports_ = {};
        triggers_.clear();
        setUp({target(0x0A000002, "00c0f2000001")}, {{.rejectCode = code}});
        worker_->run();
        EXPECT_EQ(triggers_[0], 1); // the same password would be refused again
        EXPECT_EQ(ports_.stateCells[0].back(), text);
        EXPECT_TRUE(ports_.requests.empty());
    }
}

TEST_F(UpgradeWorkerTest, WaitOverrideHoldsOnlyForItsSwitch) {
    UpgradeTarget slow = target(0x0A000002, "00c0f2000001");
    // The override comes with its capability bit, and the value is in seconds: 30 here becomes a
    // 30000 ms timer.
    slow.capabilities = cap::InitialWait;
    slow.initialWaitOverride = 30;
    setUp({slow, target(0x0A000003, "00c0f2000002")}, {{}, {}});
    worker_->run();
    EXPECT_EQ(rebootWaits(), (std::vector<int>{30000, 10000}));
    // The progress field counts down the waits that actually run: the
    // search lasts the total wait less the initial wait.
    using W = UpgradeWait;
    // Both switches have a total of 110 s: 30 + 80 with the override and 10 + 100 without it. A
    // second row of 30 and 80 would mean the override had leaked into the next switch.
    EXPECT_EQ(ports_.waits, (std::vector<std::pair<W, int>>{{W::Restarting, 30},
                                                            {W::Searching, 80},
                                                            {W::None, 0},
                                                            {W::Restarting, 10},
                                                            {W::Searching, 100},
                                                            {W::None, 0}}));
    // The last block's byte count stays until the wait starts.
    EXPECT_EQ(ports_.progress.back(), "Complete...700/700 bytes");
}

// Negative seconds are shown as 0, and None gives an empty text whatever the seconds are.
TEST(UpgradeWaitTextTest, NamesTheWaitAndTheSecondsLeft) {
    EXPECT_EQ(waitText(UpgradeWait::Restarting, 10), "Restarting... 10 s");
    EXPECT_EQ(waitText(UpgradeWait::Searching, 0), "Searching... 0 s");
    EXPECT_EQ(waitText(UpgradeWait::Searching, -3), "Searching... 0 s");
    EXPECT_EQ(waitText(UpgradeWait::None, 5), "");
}

// A switch that took the whole file is never triggered again: it may be
// flashing it. It is searched for until its total wait has passed.
TEST_F(UpgradeWorkerTest, SilentSwitchIsSearchedFor100SecondsThenTimesOut) {
    setUp({target(0x0A000002, "00c0f2000001")}, {{.answersSearch = false}});
    worker_->run();

    EXPECT_EQ(triggers_[0], 1);
    EXPECT_EQ(polls_[0], 100);
    EXPECT_EQ(ports_.stateCells[0].back(), "FAIL--Time out");
    std::vector<int64_t> at;
    size_t steps = 0;
    for (const LinkSend& s : ports_.linkSends) {
        if (s.label == "search_Device" && s.kind == LinkKind::Unicast && at.size() < 2) {
            at.push_back(s.atMs);
            EXPECT_EQ(s.address, 0x0A000002u);
            EXPECT_EQ(s.bytes[13], cmd::Poll);
        }
        steps += s.kind == LinkKind::SearchStep;
    }
    EXPECT_EQ(steps, 100u);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], 1000);
    ASSERT_EQ(ports_.searchRequest.size(), kHeaderSize);
    EXPECT_EQ(ports_.searchRequest[13], cmd::Discovery);
    EXPECT_FALSE(ports_.timerRunning(FirmwareTimer::SearchTimer));
}

TEST_F(UpgradeWorkerTest, TotalWaitBelowInitialWaitStillEndsTheSearch) {
    UpgradeTarget t = target(0x0A000002, "00c0f2000001");
    t.capabilities = cap::InitialWait | cap::TotalWait;
    t.initialWaitOverride = 30;
    t.totalWaitOverride = 20;
    setUp({t}, {{.answersSearch = false}});
    worker_->run();
    EXPECT_EQ(polls_[0], 1);
    EXPECT_EQ(ports_.stateCells[0].back(), "FAIL--Time out");
}

// The server's error datagram says why in its own words, which the row then
// shows; another attempt would only hear them again. The next switch goes on.
TEST_F(UpgradeWorkerTest, AServerErrorEndsTheSwitchWithItsText) {
    setUp({target(0x0A000002, "00c0f2000001"), target(0x0A000003, "00c0f2000002")},
          {{.tftpError = "Disk full or allocation exceeded"}, {}});
    worker_->run();
    EXPECT_EQ(triggers_[0], 1);
    EXPECT_EQ(ports_.stateCells[0].back(), "FAIL--Disk full or allocation exceeded");
    EXPECT_EQ(session_->serverError(), ""); // the next switch's attempt began
    EXPECT_EQ(ports_.logLines,
              std::vector<std::string>{"10.0.0.2|Disk full or allocation exceeded"});
    EXPECT_EQ(ports_.stateCells[1].back(), "OK");
}

// With an expected version, an answer with another one keeps the search
// going; when the wait ends, the version heard names the failure. The file
// was delivered, so the switch is not triggered again.
TEST_F(UpgradeWorkerTest, AnExpectedVersionMustBeReported) {
    for (auto [expected, state, polls] :
         {std::tuple{"2.0.1", "OK", 1},
          {"3.0", "FAIL--Version 3.0 not reported (found 2.0.1)", 100}}) {
        SCOPED_TRACE(expected);
        ports_ = {};
        triggers_.clear();
        polls_.clear();
        setUp({target(0x0A000002, "00c0f2000001")}, {{}});
        session_->expectVersion = expected;
        worker_->run();
        EXPECT_EQ(ports_.stateCells[0].back(), state);
        EXPECT_EQ(triggers_[0], 1);
        EXPECT_EQ(polls_[0], polls);
    }
}

// A campaign's plan decides which rows start, and the journal hears every
// attempt: a failed canary leaves the rest untouched.
TEST_F(UpgradeWorkerTest, APlanStopsTheRunAndTheJournalHearsEveryAttempt) {
    setUp({target(0x0A000002, "00c0f2000001"), target(0x0A000003, "00c0f2000002"),
           target(0x0A000004, "00c0f2000003")},
          {{.silentTriggers = 5}, {}, {}});
    CampaignPlan plan(3, {.canary = 1});
    CampaignJournal journal(session_->targets(), [] { return std::string("t"); });
    worker_ = std::make_unique<UpgradeWorker>(
            *session_, *transfer_,
            UpgradeWorkerPorts{ports_, ports_, ports_, sleeper_, &plan, &journal});
    sleeper_.clearStop(); // the replaced worker asked it to stop
    worker_->run();
    EXPECT_EQ(plan.stoppedRows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(triggers_[0], 3);
    EXPECT_EQ(triggers_.count(1), 0u);
    EXPECT_TRUE(ports_.stateCells[1].empty());
    EXPECT_EQ(ports_.controlsEnabled, std::vector<bool>{true});
    const CampaignRecord record = journal.snapshot();
    ASSERT_EQ(record.switches[0].attempts.size(), 3u);
    for (const AttemptRecord& a : record.switches[0].attempts) {
        EXPECT_EQ(a.result.reason, "Trigger failed");
        EXPECT_FALSE(a.result.ok);
    }
    EXPECT_EQ(record.switches[0].state, "FAIL--Trigger failed");
    EXPECT_TRUE(record.switches[1].attempts.empty());
}

TEST_F(UpgradeWorkerTest, FailedTriggerSendStopsBeforeTheMulticast) {
    setUp({target(0x0A000002, "00c0f2000001", CurrentList::Discovery)}, {{}});
    ports_.broadcastResult = -1;
    worker_->run();
    EXPECT_EQ(ports_.stateCells[0].back(), "FAIL--Upgrade trigger send error");
    EXPECT_TRUE(std::none_of(ports_.linkSends.begin(), ports_.linkSends.end(),
                             [](const LinkSend& s) { return s.kind == LinkKind::Multicast; }));
}

TEST_F(UpgradeWorkerTest, EmptyQueueOnlyEnablesTheControls) {
    setUp({}, {});
    worker_->run();
    EXPECT_EQ(ports_.controlsEnabled, std::vector<bool>{true});
    EXPECT_TRUE(ports_.linkSends.empty());
}

// Uses a real thread and a real sleeper, with no callbacks set, so the worker is waiting for an
// acceptance when the stop comes.
TEST(UpgradeWorkerThreadTest, StopEndsTheWorkerInsideItsPauses) {
    FakeFirmwarePorts ports;
    StoppableSleeper sleeper;
    UpgradeSession session({target(0x0A000002, "00c0f2000001")});
    TftpTransfer transfer(session, ports, ports, ports, ports);
    UpgradeWorker worker(session, transfer, {ports, ports, ports, sleeper});
    ASSERT_EQ(worker.start(), 0);
    // A second start is refused while the worker is running.
    EXPECT_EQ(worker.start(), -1);
    worker.stop();
    // No acceptance ever comes, so a worker that slept through the stop
    // would have finished the row with "FAIL--Trigger failed".
    EXPECT_TRUE(worker.finished());
    // A stopped worker leaves the controls alone, unlike one that reaches the end of its queue.
    EXPECT_TRUE(ports.controlsEnabled.empty());
    // The stop may come before or after "In Progress" is written, so both zero and one entry are
    // right.
    EXPECT_LE(ports.stateCells[0].size(), 1u);
    session.setStatus(UpgradeStatus::Succeeded); // the status lock is free
}

} // namespace
} // namespace corvane
