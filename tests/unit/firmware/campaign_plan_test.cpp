#include "firmware/campaign_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace corvane {
namespace {

// One worker taking rows one after the other; failing holds the rows that
// fail. Returns the rows in the order they started.
std::vector<int> runOneByOne(CampaignPlan& plan, const std::vector<int>& failing) {
    std::vector<int> started;
    int row = 0;
    while (plan.next(row) == NextRow::Start) {
        started.push_back(row);
        plan.rowFinished(row, std::find(failing.begin(), failing.end(), row) == failing.end());
    }
    return started;
}

TEST(CampaignPlanTest, RowsStartInOrderAndTheBrakesStopTheRest) {
    struct Case {
        const char* name;
        CampaignRules rules;
        std::vector<int> presetFailed, presetSkipped, failing;
        std::vector<int> started, stopped;
    };
    const Case cases[] = {
            {"every row, decided ones left out", {}, {1}, {3}, {2}, {0, 2, 4, 5}, {}},
            {"canaries all ok", {.canary = 2}, {}, {}, {3}, {0, 1, 2, 3, 4, 5}, {}},
            {"a canary fails", {.canary = 2}, {}, {}, {1}, {0, 1}, {2, 3, 4, 5}},
            {"a skipped row is no canary", {.canary = 2}, {}, {0}, {2}, {1, 2}, {3, 4, 5}},
            {"a missing canary has failed", {.canary = 2}, {0}, {}, {}, {}, {1, 2, 3, 4, 5}},
            {"failures counted with the missing",
             {.maxFailures = 2},
             {1},
             {},
             {2},
             {0, 2},
             {3, 4, 5}},
            {"the limit reached by the last row",
             {.maxFailures = 1},
             {},
             {},
             {5},
             {0, 1, 2, 3, 4, 5},
             {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CampaignPlan plan(6, c.rules);
        for (int r : c.presetFailed) {
            plan.presetFailed(r);
        }
        for (int r : c.presetSkipped) {
            plan.presetSkipped(r);
        }
        EXPECT_EQ(runOneByOne(plan, c.failing), c.started);
        EXPECT_EQ(plan.stoppedRows(), c.stopped);
        EXPECT_EQ(plan.stopped(), !c.stopped.empty());
    }
}

// Several workers: the rows after the canaries wait until every canary has
// ended, and start only when all of them ended OK.
TEST(CampaignPlanTest, TheRestWaitsForEveryCanary) {
    for (bool secondOk : {true, false}) {
        SCOPED_TRACE(secondOk);
        CampaignPlan plan(5, {.canary = 2});
        int a = -1, b = -1, c = -1;
        ASSERT_EQ(plan.next(a), NextRow::Start);
        ASSERT_EQ(plan.next(b), NextRow::Start);
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{0, 1}));
        EXPECT_EQ(plan.next(c), NextRow::Wait);
        plan.rowFinished(a, true);
        EXPECT_EQ(plan.next(c), NextRow::Wait);
        plan.rowFinished(b, secondOk);
        EXPECT_EQ(plan.next(c), secondOk ? NextRow::Start : NextRow::None);
        EXPECT_EQ(plan.failures(), secondOk ? 0 : 1);
    }
}

// Two rows with one address (an address conflict) never run at once: the
// later one waits, and a row behind it may go first.
TEST(CampaignPlanTest, RowsOfOneAddressRunOneAfterTheOther) {
    CampaignPlan plan(3, {});
    plan.setAddresses({7, 7, 8});
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(plan.next(a), NextRow::Start);
    ASSERT_EQ(plan.next(b), NextRow::Start);
    EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{0, 2}));
    EXPECT_EQ(plan.next(c), NextRow::Wait);
    plan.rowFinished(a, true);
    ASSERT_EQ(plan.next(c), NextRow::Start);
    EXPECT_EQ(c, 1);
}

} // namespace
} // namespace corvane
