/*
 * Drives the poll cycle and the timer tick by hand, without sockets or real timers, to check how a
 * silent switch is counted, retried, declared not alive and brought back. Lab::period() plays one
 * poll period: pollCycle first, then onTimerTick on the same device table, with callbacks that
 * note the addresses polled and retried. A reply is played by handing a record to applyReply. The
 * log runs on a fixed clock, so its lines can be compared whole. Further tests cover the table's
 * locking between threads and records that have no address.
 */
#include "app/liveness.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "log/event_log.h"
#include "recording_operator.h"

#include "fixed_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

DeviceRecord switchNumber(int n) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0xC0A80100u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    setText(r.macText, "00aabbcc00" + std::to_string(10 + n));
    r.interfaceVersion = 2;
    return r;
}

struct Lab {
    // The order of the members matters: the log is built from the folder, and the table from the
    // settings and the operator.
    std::filesystem::path folder;
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};
    EventLog log;
    std::vector<uint32_t> polls;
    std::vector<uint32_t> retries;

    Lab() : folder(makeFolder()), log(folder.string(), op, [] { return test::marchFifth2010(); }) {}
    ~Lab() { std::filesystem::remove_all(folder); }

    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "liveness-XXXXXX").string();
        return mkdtemp(pattern.data());
    }

    // Loaded from a monitor file: answered, no missed poll.
    void add(int n, ListState state) {
        DeviceTable::Access a = table.access();
        // The row count is also the index of the first free slot, so records fill the table
        // without a gap. The row is refreshed last, when the fields it shows are set.
        int k = a.rowCount();
        a.slot(k) = switchNumber(n);
        a.slot(k).listState = state;
        a.slot(k).answered = 1;
        a.refreshRow(k);
    }

    // One poll period: the thread's cycle, then the timer's tick.
    void period() {
        // The cycle must come first: it counts the missed poll that the tick then judges. A record
        // loaded as answered stays at 0 in the first period, reaches 1 in the second and is
        // retried there, and is declared not alive in the third.
        pollCycle(table, [&](uint32_t ip) { polls.push_back(ip); });
        onTimerTick(table, log, log.timestamp(), [&](uint32_t ip) { retries.push_back(ip); });
    }

    std::string syslog() const {
        std::ifstream in(folder / "syslog.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

const std::string kNotAliveLine = "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n";

} // namespace

TEST(Liveness, SilentSwitchIsRetriedThenDeclaredNotAliveOncePerPeriod) {
    Lab lab;
    lab.add(20, Monitored);
    const uint32_t ip = switchNumber(20).ipAddress;

    lab.period(); // the answered mark of the load is used up
    lab.period(); // one missed poll: retried by the timer
    EXPECT_EQ(lab.retries, std::vector<uint32_t>{ip});
    EXPECT_EQ(lab.syslog(), "");
    EXPECT_EQ(lab.table.rows().row(0).icon, Monitored);

    lab.period();
    EXPECT_EQ(lab.syslog(), kNotAliveLine);
    EXPECT_EQ(lab.table.rows().row(0).icon, NotAlive);
    EXPECT_EQ(lab.table.record(0).knownMarker, 2);

    lab.period();
    lab.period();
    EXPECT_EQ(lab.syslog(), kNotAliveLine + kNotAliveLine + kNotAliveLine);
    EXPECT_EQ(lab.polls, std::vector<uint32_t>(5, ip)); // NotAlive is still polled
    EXPECT_EQ(lab.retries.size(), 1u);                  // but not retried
    EXPECT_TRUE(lab.op.messages().empty());

    // The first reply brings it back at once.
    lab.table.applyReply(switchNumber(20));
    EXPECT_EQ(lab.table.rows().row(0).icon, Monitored);
    EXPECT_EQ(lab.table.record(0).missedPolls, 0);
    // The reply set the answered mark again, so this period only uses it up and the log stays at
    // three lines.
    lab.period();
    EXPECT_EQ(lab.syslog().size(), 3 * kNotAliveLine.size());
}

TEST(Liveness, AnsweringSwitchKeepsCountZeroAndDiscoveredSwitchesAreLeftAlone) {
    Lab lab;
    lab.add(1, Monitored);
    lab.add(2, Discovered);
    // Seven missed polls and no answer would be enough to have a monitored switch declared not
    // alive; being Discovered is what keeps this one out.
    lab.table.access().slot(1).missedPolls = 7;
    lab.table.access().slot(1).answered = 0;
    for (int i = 0; i < 6; ++i) {
        lab.period();
        // The reply comes after the period and renews the mark that the next cycle uses up, so the
        // count never leaves 0.
        lab.table.applyReply(switchNumber(1));
    }
    EXPECT_EQ(lab.table.record(0).missedPolls, 0);
    EXPECT_EQ(lab.polls, std::vector<uint32_t>(6, switchNumber(1).ipAddress));
    EXPECT_TRUE(lab.retries.empty());
    EXPECT_EQ(lab.table.record(1).listState, Discovered);
    EXPECT_EQ(lab.syslog(), "");
}

TEST(Liveness, PollCycleStopsAtTheFirstFreeSlotAndSendsWithoutTheLock) {
    Lab lab;
    int sent = pollCycle(lab.table, [&](uint32_t) { FAIL(); });
    EXPECT_EQ(sent, 0);

    lab.add(1, Monitored);
    lab.add(2, NotAlive);
    // The user-interface thread must get at the table during a send.
    sent = pollCycle(lab.table, [&](uint32_t ip) {
        lab.polls.push_back(ip);
        // If pollCycle held the table's lock during the send, this thread would wait for it and
        // the join would never return: the test would hang, not fail.
        std::thread([&] { EXPECT_EQ(lab.table.rowCount(), 2); }).join();
    });
    EXPECT_EQ(sent, 2);
}

TEST(Liveness, CountPollAllCountsEveryRecordAndClearsTheAnsweredMarks) {
    Lab lab;
    lab.add(1, Monitored);
    lab.add(2, Discovered);
    lab.table.access().slot(1).answered = 0;
    lab.table.access().slot(1).missedPolls = 1;
    // Unlike pollCycle, this counts in any list state. The first record only loses its mark and
    // stays at 0; the second, Discovered and unanswered, goes from 1 to 2.
    countPollAll(lab.table);
    EXPECT_EQ(lab.table.record(0).missedPolls, 0);
    EXPECT_EQ(lab.table.record(0).answered, 0);
    EXPECT_EQ(lab.table.record(1).missedPolls, 2);

    countPoll(lab.table, 0);
    countPoll(lab.table, 600); // outside the table: ignored
    EXPECT_EQ(lab.table.record(0).missedPolls, 1);
}

TEST(Liveness, PollThreadAndRepliesShareTheTable) {
    Lab lab;
    for (int n = 0; n < 50; ++n) {
        lab.add(n, Monitored);
    }
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            pollCycle(lab.table, [](uint32_t) {});
        }
    });
    // Two hundred rounds over 50 switches give each one four replies while the other thread polls.
    // Replies from known switches must not add rows, and without a timer tick none is declared not
    // alive.
    for (int round = 0; round < 200; ++round) {
        lab.table.applyReply(switchNumber(round % 50));
    }
    stop = true;
    poller.join();
    EXPECT_EQ(lab.table.rowCount(), 50);
    EXPECT_EQ(lab.table.countMonitored(), 50);
}

// A switch that reported 0.0.0.0 (address 0, text "0.0.0.0") and a record
// without any address in front must hide nothing behind them: every walk
// reaches the silent switch, and nothing is counted, sent or logged for them.
TEST(Liveness, RecordsWithoutAddressAreWalkedPastInEveryWalk) {
    Lab lab;
    lab.add(1, Monitored);
    lab.add(2, Monitored);
    lab.add(20, Monitored);
    {
        DeviceTable::Access a = lab.table.access();
        a.slot(0).ipAddress = 0;
        setText(a.slot(0).ipText, "0.0.0.0");
        a.slot(1).ipAddress = 0;
        setText(a.slot(1).ipText, "");
        // With no mark and five missed polls, either record would be logged in the first period if
        // the walks did not pass over it.
        for (int i : {0, 1}) {
            a.slot(i).answered = 0;
            a.slot(i).missedPolls = 5;
        }
    }
    const uint32_t silent = switchNumber(20).ipAddress;
    for (int i = 0; i < 4; ++i) {
        lab.period();
    }
    EXPECT_EQ(lab.polls, std::vector<uint32_t>(4, silent));
    EXPECT_EQ(lab.retries, std::vector<uint32_t>{silent});
    // Two lines for four periods: the third declares the switch not alive and the fourth repeats
    // it.
    EXPECT_EQ(lab.syslog(), kNotAliveLine + kNotAliveLine);
    // The silent switch's count goes 0, 1, then 2 by the retry, 3 and 4 over the periods, and 5
    // here. The two records without an address keep the 5 they were given.
    countPollAll(lab.table);
    for (int i : {0, 1}) {
        EXPECT_EQ(lab.table.record(i).missedPolls, 5) << i;
        EXPECT_EQ(lab.table.record(i).listState, Monitored) << i;
    }
    EXPECT_EQ(lab.table.record(2).listState, NotAlive);
    EXPECT_EQ(lab.table.record(2).missedPolls, 5); // 4 periods, one retry, countPollAll
}
