#include "protocol/trap_folder.h"

#include "log/event_log.h"
#include "protocol/trap_store.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvane;
using corvane::test::RecordingOperator;

namespace {

constexpr std::time_t kStart = 1267798029;

class TrapFolding : public ::testing::Test {
protected:
    // The body runs after the members are built, so the log is given the path first, and the
    // directory exists before the first trap is recorded.
    TrapFolding() { std::filesystem::create_directories(dir); }
    ~TrapFolding() override { std::filesystem::remove_all(dir); }

    void traps(int n, std::string_view address, std::string_view text) {
        for (int i = 0; i < n; ++i) {
            folder.record(log->timestamp(), address, text);
        }
    }

    // Read in binary so that the carriage return before each line end stays; getline removes only
    // the line feed, and line() ends its expected text in the same way.
    std::vector<std::string> logLines() const {
        std::ifstream in(dir / "syslog.log", std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> storedTexts() const {
        std::vector<std::string> texts;
        for (int i = 0; i < store->visibleCount(); ++i) {
            texts.emplace_back(store->entry(i).addressText);
            texts.back() += ' ';
            texts.back() += store->entry(i).eventText;
        }
        return texts;
    }

    static std::string line(std::time_t t, std::string_view address, std::string_view text) {
        return EventLog::formatTimestamp(t) + " " + std::string(address) +
               " Trap :" + std::string(text) + "\r";
    }

    // The log's clock reads now through the fixture, and folder is built from log and store, so
    // the declarations must keep this order.
    std::time_t now = kStart;
    RecordingOperator op;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("trap_folder_test_" + std::to_string(::getpid()));
    std::unique_ptr<EventLog> log =
            std::make_unique<EventLog>(dir.string(), op, [this] { return now; });
    std::unique_ptr<TrapStore> store = std::make_unique<TrapStore>();
    TrapFolder folder{*log, *store};
};

// Of the kThreshold + 12 traps, kThreshold are written at once and 12 only counted; with 3 and 2
// from the other pairs the log has kThreshold + 5 lines.
TEST_F(TrapFolding, RepeatsPastTheThresholdBecomeOneLineWhenTheirSecondEnds) {
    traps(TrapFolder::kThreshold + 12, "10.0.0.1", "link down");
    traps(3, "10.0.0.2", "link down"); // another switch: counted on its own
    traps(2, "10.0.0.1", "link up");   // another text: counted on its own
    EXPECT_EQ(logLines().size(), static_cast<size_t>(TrapFolder::kThreshold + 5));
    folder.flush(log->timestamp()); // the same second: nothing to write yet
    EXPECT_EQ(logLines().size(), static_cast<size_t>(TrapFolder::kThreshold + 5));

    now += 1;
    // This trap also closes the old second: the fold line is written before it and still carries
    // kStart, the time of the repeats.
    traps(1, "10.0.0.1", "link down"); // a new second starts counting afresh
    std::vector<std::string> expected(TrapFolder::kThreshold,
                                      line(kStart, "10.0.0.1", "link down"));
    for (int i = 0; i < 3; ++i) {
        expected.push_back(line(kStart, "10.0.0.2", "link down"));
    }
    expected.push_back(line(kStart, "10.0.0.1", "link up"));
    expected.push_back(line(kStart, "10.0.0.1", "link up"));
    expected.push_back(line(kStart, "10.0.0.1", "(12 identical traps folded)"));
    expected.push_back(line(kStart + 1, "10.0.0.1", "link down"));
    EXPECT_EQ(logLines(), expected);

    // The store holds the same entries as the log, in the same order.
    const std::vector<std::string> stored = storedTexts();
    ASSERT_EQ(stored.size(), expected.size());
    EXPECT_EQ(stored[TrapFolder::kThreshold + 5], "10.0.0.1 (12 identical traps folded)");
    EXPECT_STREQ(store->entry(TrapFolder::kThreshold + 5).timeText,
                 EventLog::formatTimestamp(kStart).c_str());
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(TrapFolding, TheEngineTickAndTheCloseEndTheSecond) {
    traps(TrapFolder::kThreshold + 1, "10.0.0.1", "fan");
    now += 2;
    folder.flush(log->timestamp()); // the tick after the flood
    ASSERT_EQ(logLines().size(), static_cast<size_t>(TrapFolder::kThreshold + 1));
    EXPECT_EQ(logLines().back(), line(kStart, "10.0.0.1", "(1 identical traps folded)"));

    traps(TrapFolder::kThreshold + 3, "10.0.0.1", "fan");
    folder.flush(); // closing: the repeats are written at once
    EXPECT_EQ(logLines().back(), line(kStart + 2, "10.0.0.1", "(3 identical traps folded)"));
    // Nothing is pending after the first flush, so the total stays at two floods of kThreshold
    // lines plus two fold lines.
    folder.flush();
    EXPECT_EQ(logLines().size(), static_cast<size_t>(2 * TrapFolder::kThreshold + 2));
}

TEST_F(TrapFolding, PairsPastTheTrackedOnesAreLoggedUnfolded) {
    // Spread over switches, so that no switch reaches its own limit.
    constexpr size_t kSwitches = 4;
    for (size_t i = 0; i < TrapFolder::kTrackedPairs; ++i) {
        traps(1, "10.0.0." + std::to_string(1 + i % kSwitches), "event " + std::to_string(i));
    }
    traps(TrapFolder::kThreshold + 4, "10.0.0.9", "one more");
    EXPECT_EQ(logLines().size(), TrapFolder::kTrackedPairs + TrapFolder::kThreshold + 4);
    now += 1;
    folder.flush(log->timestamp());
    EXPECT_EQ(logLines().size(), TrapFolder::kTrackedPairs + TrapFolder::kThreshold + 4);
}

TEST_F(TrapFolding, DistinctTrapsPastASwitchsLimitBecomeOneLineWhenTheirSecondEnds) {
    const int limit = TrapFolder::kSwitchLimit;
    for (int i = 0; i < limit + 30; ++i) {
        traps(1, "10.0.0.1", "event " + std::to_string(i));
    }
    traps(3, "10.0.0.2", "link down");                        // another switch keeps its own
    traps(TrapFolder::kThreshold + 5, "10.0.0.1", "event 0"); // repeats fold as before
    EXPECT_EQ(logLines().size(), static_cast<size_t>(limit + 3));

    now += 1;
    traps(1, "10.0.0.1", "event 999"); // a new second has room again
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(limit + 3 + 3));
    for (int i = 0; i < limit; ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(i)],
                  line(kStart, "10.0.0.1", "event " + std::to_string(i)));
    }
    // event 0 came 1 + 13 times: 8 counted towards the fold's threshold (7
    // of them over the switch's limit), 6 folded.
    EXPECT_EQ(lines[static_cast<size_t>(limit + 3)],
              line(kStart, "10.0.0.1", "(6 identical traps folded)"));
    EXPECT_EQ(lines[static_cast<size_t>(limit + 4)],
              line(kStart, "10.0.0.1", "(37 traps over 20 a second not logged)"));
    EXPECT_EQ(lines.back(), line(kStart + 1, "10.0.0.1", "event 999"));
    EXPECT_EQ(storedTexts().size(), lines.size());
    EXPECT_EQ(storedTexts()[static_cast<size_t>(limit + 4)],
              "10.0.0.1 (37 traps over 20 a second not logged)");
}

// Every trap is counted where it arrives, and the arrivals add up: the
// stored traps plus the traps each fold line stands for are the traps that
// came, over many seconds and however many the store can show.
TEST_F(TrapFolding, ArrivalsAndTalliesCountEveryTrapExactly) {
    folder.keepArrivals();
    const struct {
        const char* address;
        int perSecond;
        bool distinct;
    } floods[] = {{"10.0.0.1", 1000, false}, {"10.0.0.2", 500, true}};
    for (int second = 0; second < 10; ++second) {
        for (const auto& f : floods) {
            for (int i = 0; i < f.perSecond; ++i) {
                folder.record(log->timestamp(), f.address,
                              f.distinct ? "event " + std::to_string(second * 1000 + i)
                                         : std::string("fan"));
            }
        }
        now += 1;
    }
    folder.flush();
    std::map<std::string, long> stored, folded, overLimit;
    for (const TrapArrival& a : folder.takeArrivals()) {
        if (a.folded == 0) {
            ++stored[a.address];
        } else {
            (a.overLimit ? overLimit : folded)[a.address] += a.folded;
            EXPECT_EQ(a.text, a.overLimit ? "" : "fan");
        }
    }
    EXPECT_EQ(stored["10.0.0.1"] + folded["10.0.0.1"], 10000);
    EXPECT_EQ(stored["10.0.0.1"], 10 * TrapFolder::kThreshold);
    EXPECT_EQ(stored["10.0.0.2"] + overLimit["10.0.0.2"], 5000);
    EXPECT_EQ(stored["10.0.0.2"], 10 * TrapFolder::kSwitchLimit);
    EXPECT_EQ(folder.tallyOf("10.0.0.1").received, 10000);
    EXPECT_EQ(folder.tallyOf("10.0.0.1").folded, folded["10.0.0.1"]);
    EXPECT_EQ(folder.tallyOf("10.0.0.2").received, 5000);
    EXPECT_EQ(folder.tallyOf("10.0.0.2").folded, overLimit["10.0.0.2"]);
    EXPECT_EQ(folder.tallyOf("10.0.0.3").received, 0);
    EXPECT_TRUE(folder.takeArrivals().empty()); // taken once
    EXPECT_GT(store->count(), static_cast<uint64_t>(0));
}

} // namespace
