// Replies reach the lane of the switch they come from; with one lane a
// password or parameter error ends its attempt whatever MAC it carries.

#include "firmware/engine/firmware_hooks.h"
#include "firmware/upgrade_session.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

TEST(FirmwareHooksTest, RepliesReachTheLaneOfTheirSwitch) {
    UpgradeSession a({}), b({});
    a.setTargetMac("00c0f2000001");
    b.setTargetMac("00c0f2000002");
    a.setStatus(UpgradeStatus::Running);
    b.setStatus(UpgradeStatus::Running);
    FirmwareHooks hooks({&a, &b});
    EXPECT_TRUE(hooks.isTarget("00c0f2000002"));
    EXPECT_FALSE(hooks.isTarget("00c0f2000003"));
    hooks.triggerAcknowledged("00c0f2000002");
    EXPECT_FALSE(a.triggerAcknowledged.load());
    EXPECT_TRUE(b.triggerAcknowledged.load());
    hooks.found("00c0f2000001", "9.99.99");
    EXPECT_TRUE(a.found.load());
    EXPECT_EQ(a.reportedVersion(), "9.99.99");
    EXPECT_FALSE(b.found.load());
    hooks.failAttempt("00c0f2000003", "Password error"); // no lane's switch
    hooks.failAttempt("00c0f2000001", "Password error");
    EXPECT_EQ(a.status(), UpgradeStatus::Failed);
    EXPECT_FALSE(a.mayRetry());
    EXPECT_EQ(b.status(), UpgradeStatus::Running);
}

TEST(FirmwareHooksTest, OneLaneTakesEveryRefusal) {
    UpgradeSession only({});
    only.setTargetMac("00c0f2000001");
    only.setStatus(UpgradeStatus::Running);
    FirmwareHooks hooks({&only});
    hooks.failAttempt("00c0f2000009", "Parameters error");
    EXPECT_EQ(only.status(), UpgradeStatus::Failed);
    EXPECT_EQ(only.failureReason(), "Parameters error");
}

} // namespace
} // namespace corvane
