#include "app/device_rows.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace corvane;

namespace {

// DHCP, LLDP, SNMP and the group interval are not set here. They keep the "not reported" values of
// makeReplyRecord, on which the unreported cases with their empty cells depend.
DeviceRecord sample() {
    DeviceRecord r = makeReplyRecord();
    setText(r.ipText, "192.168.1.20");
    setText(r.macText, "001a2bff045c");
    setText(r.productName, "GS-2210");
    setText(r.trapText, "192.168.1.1");
    setText(r.maskText, "255.255.255.0");
    setText(r.gatewayText, "192.168.1.254");
    setText(r.firmwareVersion, "V1.02");
    r.protocolVersion = 2;
    r.productFamily = 1;
    r.interfaceVersion = 4;
    return r;
}

} // namespace

TEST(DeviceRows, CellTexts) {
    struct Case {
        const char* what;
        Field field;
        std::function<void(DeviceRecord&)> change;
        std::u16string expected;
    };
    const std::string cyrillic = "\xD0\x94\xD0\xB0"; // "Да" in UTF-8
    const Case cases[] = {
            {"ip", Field::IpAddress, [](DeviceRecord&) {}, u"192.168.1.20"},
            {"mac", Field::MacAddress, [](DeviceRecord&) {}, u"001a2bff045c"},
            {"no mac", Field::MacAddress, [](DeviceRecord& r) { r.macText[0] = 0; }, u""},
            {"monitor", Field::Monitor, [](DeviceRecord&) {}, u""},
            {"versions", Field::ProtocolVersion, [](DeviceRecord&) {}, u"2.001.004"},
            {"family hex", Field::ProtocolVersion, [](DeviceRecord& r) { r.productFamily = 26; },
             u"2.01a.004"},
            {"dhcp off", Field::Dhcp, [](DeviceRecord& r) { r.dhcpState = 0; }, u"Disabled"},
            {"dhcp on", Field::Dhcp, [](DeviceRecord& r) { r.dhcpState = 1; }, u"Enabled"},
            {"dhcp other", Field::Dhcp, [](DeviceRecord& r) { r.dhcpState = 7; }, u"Enabled"},
            {"dhcp unreported", Field::Dhcp, [](DeviceRecord&) {}, u""},
            {"lldp off", Field::Lldp, [](DeviceRecord& r) { r.lldpState = 0; }, u"Disabled"},
            {"snmp unreported", Field::Snmp, [](DeviceRecord&) {}, u""},
            {"lldp family 2", Field::Lldp,
             [](DeviceRecord& r) {
                 r.productFamily = 2;
                 r.lldpState = 0;
             },
             u"Enabled"},
            {"snmp family 2", Field::Snmp, [](DeviceRecord& r) { r.productFamily = 2; },
             u"Enabled"},
            {"interval unreported", Field::GroupInterval, [](DeviceRecord&) {}, u""},
            {"interval off", Field::GroupInterval, [](DeviceRecord& r) { r.groupInterval = 0; },
             u"Disabled"},
            {"interval", Field::GroupInterval, [](DeviceRecord& r) { r.groupInterval = 300; },
             u"300"},
            {"trap", Field::TrapIp, [](DeviceRecord&) {}, u"192.168.1.1"},
            {"mask", Field::SubnetMask, [](DeviceRecord&) {}, u"255.255.255.0"},
            {"gateway", Field::Gateway, [](DeviceRecord&) {}, u"192.168.1.254"},
            {"firmware", Field::FirmwareVersion, [](DeviceRecord&) {}, u"V1.02"},
            {"full product name", Field::ProductName,
             [](DeviceRecord& r) { setText(r.productName, std::string(40, 'P')); },
             std::u16string(40, u'P')},
            {"utf-8 name", Field::SystemName,
             [&](DeviceRecord& r) {
                 setText(r.systemName, cyrillic);
                 r.capabilities[0] = cap::Utf8Names;
             },
             u"\u0414\u0430"},
            {"same bytes as 8-bit", Field::SystemName,
             [&](DeviceRecord& r) { setText(r.systemName, cyrillic); },
             u"\u00D0\u201D\u00D0\u00B0"},
            {"utf-8 location", Field::Location,
             [&](DeviceRecord& r) {
                 setText(r.location, cyrillic);
                 r.capabilities[0] = cap::Utf8Names;
             },
             u"\u0414\u0430"},
            {"8-bit location", Field::Location,
             [](DeviceRecord& r) { setText(r.location, "Caf\xE9"); }, u"Caf\u00E9"},
            {"never shown", Field::Password, [](DeviceRecord& r) { setText(r.password, "pw"); },
             u""},
    };
    for (const Case& c : cases) {
        DeviceRecord r = sample();
        c.change(r);
        EXPECT_EQ(cellTextOf(r, c.field), c.expected) << c.what;
    }
}

TEST(DeviceRows, ColumnsAreTheTableFieldsShownInTheDisplayMode) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const int shown = mode == 1 ? 1 : 0; // any other mode reads as 0
        std::vector<Field> expected;
        for (const SwitchField& f : switchFields()) {
            if (f.columns[static_cast<size_t>(shown)].title) {
                expected.push_back(f.field);
            }
        }
        DeviceRows rows(mode);
        ASSERT_EQ(rows.columns().size(), expected.size());
        DeviceRecord r = sample();
        const std::vector<std::u16string> cells = rows.cellsFor(r);
        ASSERT_EQ(cells.size(), expected.size());
        for (size_t c = 0; c < expected.size(); ++c) {
            const FieldColumn& column =
                    switchField(expected[c]).columns[static_cast<size_t>(shown)];
            EXPECT_EQ(rows.columns()[c].field, expected[c]);
            EXPECT_EQ(std::u16string(rows.columns()[c].title), column.title);
            EXPECT_EQ(rows.columns()[c].width, column.width);
            EXPECT_EQ(rows.columnOf(expected[c]), static_cast<int>(c));
            EXPECT_EQ(cells[c], cellTextOf(r, expected[c]));
        }
    }
    DeviceRows mode1(1);
    EXPECT_EQ(mode1.columnOf(Field::Location), -1);
    EXPECT_EQ(mode1.columnOf(Field::FirmwareVersion), -1);
    EXPECT_EQ(mode1.columnOf(Field::Password), -1);
}

namespace {

struct EventRecorder : RowObserver {
    std::vector<std::string> events;
    void rowsAboutToBeInserted(int f, int l) override { add("insert", f, l); }
    void rowsAboutToBeRemoved(int f, int l) override { add("remove", f, l); }
    void rowChanged(int r) override { add("change", r, r); }
    void add(const char* what, int f, int l) {
        events.push_back(std::string(what) + " " + std::to_string(f) + "-" + std::to_string(l));
    }
};

DeviceRecord switchNumber(int n, uint16_t command = 2) {
    DeviceRecord r = sample();
    setText(r.ipText, "10.0.0." + std::to_string(n));
    r.ipAddress = 0x0A000000u + static_cast<uint32_t>(n);
    // Adding 10 keeps the tail at two digits, so the text has the 12 digits of a MAC: n = 2 gives
    // 000000000012.
    setText(r.macText, "0000000000" + std::to_string(10 + n));
    r.replyCommand = command;
    return r;
}

struct TableFixture {
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};
    EventRecorder events;
    // The table is given the address of the recorder, which is why the fixture holds both.
    TableFixture() { table.setObserver(&events); }
};

} // namespace

TEST(DeviceRows, RefreshReplacesOnlyItsRow) {
    TableFixture f;
    for (int n = 1; n <= 3; ++n) {
        f.table.applyReply(switchNumber(n));
    }
    f.events.events.clear();

    DeviceRecord again = switchNumber(2);
    setText(again.productName, "renamed");
    f.table.applyReply(again);

    EXPECT_EQ(f.events.events, std::vector<std::string>{"change 1-1"});
    EXPECT_EQ(f.table.rows().cell(1, Field::ProductName), u"renamed");
    EXPECT_EQ(f.table.rows().cell(0, Field::ProductName), u"GS-2210");
    EXPECT_EQ(f.table.rows().row(1).itemData, 1);
}

TEST(DeviceRows, RedMarkComesWithCommand12AndGoesWithTheNextOrdinaryReply) {
    TableFixture f;
    // The red mark follows the reply's command number, 12 here, while switchNumber otherwise gives
    // 2.
    f.table.applyDiscoveryReply(switchNumber(1, 12));
    EXPECT_TRUE(f.table.rows().row(0).red);
    f.table.applyReply(switchNumber(1));
    EXPECT_FALSE(f.table.rows().row(0).red);
}

TEST(DeviceRows, RemovalsAreReportedAsRunsFromTheLastRow) {
    TableFixture f;
    for (int n = 1; n <= 6; ++n) {
        f.table.applyReply(switchNumber(n));
    }
    f.events.events.clear();
    f.table.removeSlots({0, 2, 3, 5});
    // Then every remaining row is redrawn with its red flag.
    EXPECT_EQ(f.events.events, (std::vector<std::string>{"remove 5-5", "remove 2-3", "remove 0-0",
                                                         "change 0-0", "change 1-1"}));
    EXPECT_EQ(f.table.rows().cell(0, Field::IpAddress), u"10.0.0.2");
    EXPECT_EQ(f.table.rows().cell(1, Field::IpAddress), u"10.0.0.5");
}
