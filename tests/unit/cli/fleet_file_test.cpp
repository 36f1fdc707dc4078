// apply's file: CSV with a mac column and set's keys, or the inventory's
// JSON; refused whole, with the line and column, when any cell is wrong.

#include "cli/fleet_file.h"
#include "cli/secrets_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

using namespace corvane;

TEST(FleetFile, CsvRowsKeepWhatTheyGive) {
    std::string error;
    const auto rows = parseFleetFile("name,mac,ip,location\r\n"
                                     "core-1,02:C0:F2:00:00:43,10.9.0.43,\r\n"
                                     "\"a, \"\"quoted\"\"\nname\",02c0f2000044,,rack 2\r\n",
                                     error);
    ASSERT_TRUE(rows.has_value()) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].mac, "02c0f2000043");
    EXPECT_EQ((*rows)[0].fields, (InventoryFields{{"name", "core-1"},
                                                  {"ip", "10.9.0.43"}})); // an empty cell: as it is
    EXPECT_EQ((*rows)[0].line, 2);
    EXPECT_EQ((*rows)[1].fields.at("name"), "a, \"quoted\"\nname");
    EXPECT_EQ((*rows)[1].line, 3);
}

TEST(FleetFile, AnInventoryGivesWhatSetMaySend) {
    std::string error;
    const auto rows = parseFleetFile(
            R"({"switches": {"02c0f2000043": {"ip": "10.9.0.43", "snmp": "", "product": "X"}},
                "without_mac": {"10.9.0.60": {"ip": "10.9.0.60"}}})",
            error);
    ASSERT_TRUE(rows.has_value()) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].fields, (InventoryFields{{"ip", "10.9.0.43"}}));
    EXPECT_EQ((*rows)[1].mac, "");
    EXPECT_EQ((*rows)[1].ip, "10.9.0.60");
}

TEST(FleetFile, ErrorsSayWhere) {
    const std::pair<const char*, const char*> cases[] = {
            {"ip,name\n10.9.0.1,x\n", "1: no mac column"},
            {"mac,colour\n", "1: column 2 (colour): not mac nor one of ip, name"},
            {"mac,password\n", "1: column 2 (password): passwords never go in this file"},
            {"mac,ip,ip\n", "1: column 3 (ip): given twice"},
            {"mac,ip\n02c0f2000043,10.9.0.300\n",
             "2: column 2 (ip): ip=10.9.0.300: not an IPv4 address"},
            {"mac,dhcp\n\n02c0f2000043,yes\n", "3: column 2 (dhcp): dhcp=yes: on or off expected"},
            {"mac,ip\n10.9.0.43,10.9.0.43\n", "2: column 1 (mac): not a MAC address"},
            {"mac,name\n02c0f2000043,a\n02-c0-f2-00-00-43,b\n",
             "3: column 1 (mac): 02c0f2000043 is given twice"},
            {"mac,name\n02c0f2000043\n", "2: 1 cells, but 2 keys in the first line"},
            {"mac,name\n02c0f2000043,\"open\n", "2: a quoted cell is not closed"},
            {"mac,name\n02c0f2000043,a\"b\n", "2: a quote inside a cell"},
            {R"({"switches": {"02c0f2000043": {"dhcp": "yes"}}})",
             " switches.02c0f2000043.dhcp: dhcp=yes: on or off expected"},
            {"{\"switches\": {]}", " parse error at line 1, column 15"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(parseFleetFile(text, error).has_value()) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << "\n -> " << error;
    }
}

TEST(FleetFile, SecretsAreTheOwnersOnly) {
    const std::string path = testing::TempDir() + "fleet_secrets_test";
    {
        std::ofstream out(path);
        out << "# by MAC\n02:c0:f2:00:00:43=pass word=1\r\n\n02c0f2000044=x\n";
    }
    ::chmod(path.c_str(), 0644);
    SecretsFile open;
    std::string error;
    EXPECT_EQ(open.read(path, error), -1);
    EXPECT_NE(error.find("its group or others may read it"), std::string::npos) << error;

    ::chmod(path.c_str(), 0600);
    SecretsFile secrets;
    ASSERT_EQ(secrets.read(path, error), 0) << error;
    ASSERT_NE(secrets.passwordOf("02c0f2000043"), nullptr);
    EXPECT_EQ(*secrets.passwordOf("02c0f2000043"), "pass word=1");
    EXPECT_EQ(*secrets.passwordOf("02c0f2000044"), "x");
    EXPECT_EQ(secrets.passwordOf("02c0f2000045"), nullptr);

    {
        std::ofstream out(path);
        out << "02c0f2000043=a\nnot a line\n";
    }
    SecretsFile broken;
    EXPECT_EQ(broken.read(path, error), -1);
    EXPECT_NE(error.find(":2: MAC=PASSWORD expected"), std::string::npos) << error;
    std::remove(path.c_str());
}
