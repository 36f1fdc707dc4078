// The inventory file: sorted keys, written and read back whole; MACs in any
// of the table's forms; every malformed file refused with where it is.

#include "app/inventory_file.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(InventoryFile, WritesSortedKeysAndReadsThemBack) {
    Inventory inventory;
    inventory.byMac["02c0f2000043"] = {{"name", "core \u202e1"}, {"ip", "10.9.0.43"}};
    inventory.withoutMac["10.9.0.60"] = {{"ip", "10.9.0.60"}};
    const std::string text = inventoryJson(inventory);
    EXPECT_LT(text.find("\"ip\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"switches\""), text.find("\"without_mac\""));
    EXPECT_NE(text.find("\\u202e"), std::string::npos); // no direction control in the file
    std::string error;
    const std::optional<Inventory> back = parseInventory(text, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, inventory);

    const std::optional<Inventory> dashed =
            parseInventory(R"({"switches": {"02-C0-F2-00-00-43": {"ip": "10.9.0.43"}}})", error);
    ASSERT_TRUE(dashed.has_value()) << error;
    EXPECT_TRUE(dashed->byMac.contains("02c0f2000043"));
}

TEST(InventoryFile, RefusesWhatIsNoInventoryAndSaysWhere) {
    const std::pair<const char*, const char*> cases[] = {
            {"{\n  \"switches\": {,}\n}", "parse error at line 2, column 16"},
            {"[]", "an object with \"switches\" expected"},
            {R"({"switch": {}})", "switch: not a section"},
            {R"({"switches": {"10.9.0.43": {}}})", "switches.10.9.0.43: not a MAC address"},
            {R"({"without_mac": {"02c0f2000043": {}}})",
             "without_mac.02c0f2000043: not an IPv4 address"},
            {R"({"switches": {"02c0f2000043": {"colour": "red"}}})",
             "switches.02c0f2000043.colour: not a field of the inventory"},
            {R"({"switches": {"02c0f2000043": {"system-key": "k"}}})",
             "switches.02c0f2000043.system-key: not a field of the inventory"},
            {R"({"switches": {"02c0f2000043": {"ip": 7}}})",
             "switches.02c0f2000043.ip: a string expected"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(parseInventory(text, error).has_value()) << text;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}
