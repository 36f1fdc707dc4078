// The pieces that let several switches be upgraded at once: one trigger at a
// time through the gate, and each lane's progress named by its row.

#include "fake_firmware_interfaces.h"
#include "firmware/lane_view.h"
#include "firmware/stoppable_sleeper.h"
#include "firmware/trigger_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

TEST(TriggerGateTest, OneHolderAtATimeAndAStopEndsTheWait) {
    TriggerGate gate;
    StoppableSleeper first, second;
    ASSERT_TRUE(gate.take(first));
    std::atomic<bool> taken{false};
    std::thread waiter([&] { taken = gate.take(second); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());
    gate.give();
    waiter.join();
    EXPECT_TRUE(taken.load());

    // Still held by the waiter: a stopped worker gives up waiting.
    StoppableSleeper stopped;
    stopped.requestStop();
    EXPECT_FALSE(gate.take(stopped));
    gate.give();
    EXPECT_TRUE(gate.take(first));
}

struct RowRecorder : RowProgressView {
    std::vector<std::pair<int, std::string>> progress;
    std::vector<std::pair<int, int>> waits;
    void setRowProgress(int row, std::string_view text) override {
        progress.emplace_back(row, text);
    }
    void showRowWait(int row, UpgradeWait, int seconds) override {
        waits.emplace_back(row, seconds);
    }
};

// Two lanes speak in turns; each one's progress goes to the row it selected,
// whatever the other selected meanwhile.
TEST(LaneViewTest, ProgressGoesToTheLanesOwnRow) {
    test::FakeFirmwarePorts cells;
    RowRecorder rows;
    LaneView a(cells, rows), b(cells, rows);
    a.setProgressText("before any row"); // no row yet: nothing to name
    a.selectRow(3);
    b.selectRow(7);
    a.setProgressText("Upgrading...1024/4096 bytes");
    b.showWait(UpgradeWait::Restarting, 10);
    a.setStateCell(3, "OK");
    b.setStateCell(7, "FAIL--Time out");
    EXPECT_EQ(rows.progress,
              (std::vector<std::pair<int, std::string>>{{3, "Upgrading...1024/4096 bytes"}}));
    EXPECT_EQ(rows.waits, (std::vector<std::pair<int, int>>{{7, 10}}));
    EXPECT_EQ(cells.stateCells[3], std::vector<std::string>{"OK"});
    EXPECT_EQ(cells.stateCells[7], std::vector<std::string>{"FAIL--Time out"});
    // The shared view's selection and controls are the run's, not a lane's.
    a.setUpgradeControlsEnabled(true);
    EXPECT_TRUE(cells.controlsEnabled.empty());
}

} // namespace
} // namespace corvane
