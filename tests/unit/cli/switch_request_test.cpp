// A target as the command line gives it, in the table's form: a MAC in the
// table's 12 lowercase digits, with colons or dashes between its pairs, in
// either case; an IPv4 address in dotted decimal.

#include "cli/switch_request.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(SwitchRequest, TargetKeysInTheTablesForm) {
    struct Case {
        const char* given;
        const char* key; // "" when it is neither form
        bool isIp;
    };
    const Case cases[] = {
            {"02c0f2000043", "02c0f2000043", false},
            {"02:c0:f2:00:00:43", "02c0f2000043", false},
            {"02-C0-F2-00-00-43", "02c0f2000043", false},
            {"02C0F2000043", "02c0f2000043", false},
            {"10.9.0.43", "10.9.0.43", true},
            // Neither: a separator out of place, a short or long MAC, a stray
            // character, an address with a missing octet.
            {"02c:0f2000043", "", false},
            {"02:c0:f2:00:00", "", false},
            {"02c0f200004300", "", false},
            {"02c0f20000zz", "", false},
            {"10.9.0", "", false},
            {"", "", false},
    };
    for (const Case& c : cases) {
        bool isIp = !c.isIp;
        EXPECT_EQ(targetKey(c.given, isIp), c.key) << c.given;
        EXPECT_EQ(isIp, c.isIp) << c.given;
    }
}
