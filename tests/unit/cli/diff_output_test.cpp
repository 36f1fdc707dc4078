// What discover --diff prints: a line per switch added or missing and per
// field changed, MAC first and printable; or one JSON object.

#include "cli/diff_output.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(DiffOutput, TextAndJson) {
    InventoryDiff diff;
    diff.added = {{"02c0f2000099", "10.9.0.99"}};
    diff.missing = {{"", "10.9.0.60"}};
    diff.changed = {{{"02c0f2000043", "10.9.0.43"}, {{"name", "sw-43", "core\n1"}}}};
    EXPECT_EQ(diffText(diff), "added 02c0f2000099 (10.9.0.99)\n"
                              "missing 10.9.0.60 (no MAC yet)\n"
                              "changed 02c0f2000043 (10.9.0.43) name: \"sw-43\" -> \"core?1\"\n");
    const std::string json = diffJson(diff);
    EXPECT_NE(json.find("\"to\": \"core\\n1\""), std::string::npos) << json;
}
