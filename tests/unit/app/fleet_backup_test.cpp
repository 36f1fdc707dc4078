// A switch's settings snapshot: one line per key in a fixed order, no
// secret, every value one line; and which keys changed between two.

#include "app/fleet_backup.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(FleetBackup, OneLinePerKeyInTheTablesOrderAndNoSecret) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A09002B;
    dottedText(r.ipAddress, r.ipText);
    setText(r.systemName, "core\n1\\x");
    setText(r.location, "rack \xE2\x80\xAE"
                        "4");
    setText(r.systemKey, "secret-key");
    setText(r.password, "secret-pw");
    r.interfaceVersion = 2;
    r.capabilities[0] = cap::Utf8Names; // its names are UTF-8
    const std::string text = backupText("02c0f2000043", r);
    EXPECT_EQ(text, "mac=02c0f2000043\n"
                    "ip=10.9.0.43\n"
                    "product=\n"
                    "name=core\\x0a1\\\\x\n"
                    "dhcp=\n"
                    "location=rack \\u202e4\n"
                    "trap=\n"
                    "mask=\n"
                    "gateway=\n"
                    "group-interval=\n"
                    "firmware=\n"
                    "lldp=\n"
                    "snmp=\n"
                    "interface-version=2\n");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(backupValue(text, "ip"), "10.9.0.43");
}

TEST(FleetBackup, ChangedKeysAndFileNames) {
    EXPECT_EQ(changedBackupKeys("mac=m\nip=1\nname=a\n", "mac=m\nip=1\nname=b\nlldp=on\n"),
              (std::vector<std::string>{"name", "lldp"}));
    EXPECT_EQ(changedBackupKeys("mac=m\nold=x\n", "mac=m\n"), (std::vector<std::string>{"old"}));
    EXPECT_TRUE(changedBackupKeys("mac=m\n", "mac=m\n").empty());
    EXPECT_EQ(backupFileName("02c0f2000043"), "02c0f2000043.txt");
    EXPECT_EQ(macOfBackupFile("02c0f2000043.txt"), "02c0f2000043");
    for (const char* other : {"02C0F2000043.txt", "02c0f2000043.txt~", "README", ".txt"}) {
        EXPECT_EQ(macOfBackupFile(other), "") << other;
    }
}
