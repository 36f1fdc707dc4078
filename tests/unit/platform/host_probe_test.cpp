#include "platform/host_probe.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(HostProbe, RunsAProgramWithArgumentsAndNoShell) {
    ProgramResult r;
    // The argument reaches the program as one word, metacharacters and all.
    ASSERT_EQ(runProgram({"echo", "a;b $(x)"}, r), 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a;b $(x)\n");
    // The return value says whether the program could be run; its own failure shows only in
    // exitCode.
    ASSERT_EQ(runProgram({"false"}, r), 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(runProgram({"corvane-no-such-program"}, r), -1);
    EXPECT_TRUE(r.notFound);
    ASSERT_EQ(runProgram({"sleep", "5"}, r, 100), 0);
    EXPECT_EQ(r.exitCode, -1); // killed at its deadline
}

} // namespace
