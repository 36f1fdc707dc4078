/*
 * Checks which selections and switch properties make the device commands refuse, do nothing or
 * open something, and what they leave in ProtocolState. Fixture turns Sw rows into a DeviceTable
 * with a selection, and run() picks the command function for a Cmd. A command reads the table,
 * records itself and the switch it found in the state, and hands back a CommandOutcome; a refusal
 * is returned as text and not shown. The parameterised cases cover the decisions, and the tests at
 * the end cover the current switch, the upgrade queue and rerunning a command.
 */
#include "app/commands.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "protocol/protocol_state.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// One row of the fixture table, described by what the commands look at.
struct Sw {
    // The defaults describe an ordinary monitored switch, so a case spells out just the property
    // that should change the outcome.
    ListState state = Monitored;
    bool red = false;
    uint16_t iface = 4;
    uint16_t family = 1;
    uint16_t dhcp = kStateOn;
    const char* name = "GS-8";
    uint16_t version = 2;
    bool mac = true;
    bool noUpgrade = false;
};

DeviceRecord recordOf(const Sw& s, int n) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0xC0A80000u + static_cast<uint32_t>(n + 10);
    dottedText(r.ipAddress, r.ipText);
    if (s.mac) {
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(n)};
        macTextFromBytes(mac, r.macText);
    }
    r.listState = s.state;
    r.mark = s.red ? kRedMark : 0;
    r.interfaceVersion = s.iface;
    r.productFamily = s.family;
    r.dhcpState = s.dhcp;
    r.protocolVersion = s.version;
    setText(r.productName, s.name);
    // Overwrites the whole first capability word, so NoUpgrade is the one flag a fixture row can
    // carry.
    r.capabilities[0] = s.noUpgrade ? cap::NoUpgrade : 0;
    return r;
}

struct Fixture {
    // The table is constructed from settings and op, so these two have to be declared before it.
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};
    ProtocolState state;

    Fixture(const std::vector<Sw>& rows, const std::vector<int>& selected) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const int n = static_cast<int>(i);
            // The access object lives for one pass of the loop and is gone before setSelection
            // goes to the table.
            auto access = table.access();
            access.slot(n) = recordOf(rows[i], n);
            // Writing the slot does not update the view by itself; refreshRow makes the row that
            // setSelection can then choose.
            access.refreshRow(n);
        }
        table.setSelection(selected);
        // Left from an earlier command: refusals must keep it.
        state.pendingOperation = pending::FirmwareUpgrade;
    }
};

enum class Cmd { Settings, Password, Dhcp, Web, Upgrade };

// Gives the commands one common call for the parameterised test. The queue matters to the upgrade
// command alone.
CommandOutcome run(Cmd c, Fixture& f, UpgradeQueue& queue) {
    switch (c) {
    case Cmd::Settings:
        return deviceSettingsCommand(f.table, f.state);
    case Cmd::Password:
        return passwordManagerCommand(f.table, f.state);
    case Cmd::Dhcp:
        return dhcpRefreshCommand(f.table, f.state);
    case Cmd::Web:
        return webAccessCommand(f.table, f.state);
    case Cmd::Upgrade:
        return multiFirmwareUpgradeCommand(f.table, f.state, queue);
    }
    return {};
}

// The array is indexed by the enum's value, so its order has to follow Cmd: Web is 3 and finds
// command::WebAccess. A new Cmd needs its entry at the same position.
int commandValue(Cmd c) {
    const int values[] = {command::DeviceSettings, command::PasswordManager, command::DhcpRefresh,
                          command::WebAccess, command::MultiFirmwareUpgrade};
    return values[static_cast<int>(c)];
}

struct Case {
    // Also becomes the name of the test, so it has to stay unique after the replacement of its
    // special characters.
    const char* what;
    Cmd cmd;
    std::vector<Sw> rows;
    std::vector<int> selected;
    CommandAction action;
    std::string_view text; // the refusal, when action is Refuse
    int pending;           // pending operation afterwards
};

const Sw kDisc{.state = Discovered};
const Sw kMon{};

// Some cases fix the order of the checks. A red switch of family 2 gives Nothing for the password
// command, so the family is looked at before the red mark; likewise a discovered switch of family
// 2 gives Nothing for web access and not the monitor-state refusal. When two switches differ in
// both name and version, the upgrade complains about the name.
class CommandCases : public ::testing::TestWithParam<Case> {};

// The selection is judged first: with none or two rows the single-switch commands refuse whatever
// the switches look like. The queue starts empty for each case and its content is checked in a
// test of its own.
TEST_P(CommandCases, RefuseOrOpen) {
    const Case& c = GetParam();
    Fixture f(c.rows, c.selected);
    UpgradeQueue queue;
    const CommandOutcome out = run(c.cmd, f, queue);
    EXPECT_EQ(out.action, c.action);
    if (c.action == CommandAction::Refuse) {
        EXPECT_EQ(out.refusal.text, c.text);
        EXPECT_EQ(out.refusal.caption, "Error");
        EXPECT_EQ(out.refusal.style, 80);
    }
    // The command number is recorded even when the command is refused or does nothing.
    EXPECT_EQ(f.state.currentCommand, commandValue(c.cmd));
    EXPECT_EQ(f.state.pendingOperation, c.pending);
    // The commands decide; showing is the front end's job.
    EXPECT_TRUE(f.op.messages().empty());
}

// The value Fixture put there before the command ran. Refusals and Nothing leave it alone, and so
// does opening the web browser, while settings, password and DHCP refresh replace it when they
// open.
constexpr int kKept = pending::FirmwareUpgrade;
using A = CommandAction;

// For settings, a red switch with interface version 4 opens, while with a lower one the refusal
// depends on the list: upload firmware when discovered, cannot configure when monitored. The
// password command refuses a red switch even at version 4. DHCP refresh opens at version 3, red or
// not, but needs more than 2 and a reported state. The two "cannot" cases of the upgrade show that
// the NoUpgrade flag counts for the last selected switch: with the flag on the first of two it
// opens, on the last it refuses.
INSTANTIATE_TEST_SUITE_P(
        Selections, CommandCases,
        ::testing::Values(
                Case{"settings none",
                     Cmd::Settings,
                     {kMon},
                     {},
                     A::Refuse,
                     kSelectDeviceText,
                     kKept},
                Case{"settings two",
                     Cmd::Settings,
                     {kMon, kDisc},
                     {0, 1},
                     A::Refuse,
                     kOnlyOneText,
                     kKept},
                Case{"settings red discovered",
                     Cmd::Settings,
                     {{.state = Discovered, .red = true, .iface = 2}},
                     {0},
                     A::Refuse,
                     kUploadFirmwareText,
                     kKept},
                Case{"settings red monitored",
                     Cmd::Settings,
                     {{.red = true, .iface = 1}},
                     {0},
                     A::Refuse,
                     kCannotConfigureText,
                     kKept},
                Case{"settings red interface 4",
                     Cmd::Settings,
                     {{.state = Discovered, .red = true}},
                     {0},
                     A::OpenDeviceSettings,
                     {},
                     pending::Settings},
                Case{"settings silent added switch",
                     Cmd::Settings,
                     {kDisc, {.mac = false}},
                     {1},
                     A::Refuse,
                     kNotAnsweredText,
                     kKept},
                Case{"password none",
                     Cmd::Password,
                     {kMon},
                     {},
                     A::Refuse,
                     kSelectDeviceText,
                     kKept},
                Case{"password two",
                     Cmd::Password,
                     {kMon, kMon},
                     {0, 1},
                     A::Refuse,
                     kOnlyOneText,
                     kKept},
                Case{"password red interface 4",
                     Cmd::Password,
                     {{.red = true}},
                     {0},
                     A::Refuse,
                     kCannotConfigureText,
                     kKept},
                Case{"password family 2 red",
                     Cmd::Password,
                     {{.state = Discovered, .red = true, .family = 2}},
                     {0},
                     A::Nothing,
                     {},
                     kKept},
                Case{"password opens",
                     Cmd::Password,
                     {kDisc},
                     {0},
                     A::OpenPasswordManager,
                     {},
                     pending::PasswordChange},
                Case{"password silent added switch",
                     Cmd::Password,
                     {{.mac = false}},
                     {0},
                     A::Refuse,
                     kNotAnsweredText,
                     kKept},
                Case{"dhcp none", Cmd::Dhcp, {kMon}, {}, A::Refuse, kSelectOneDeviceText, kKept},
                Case{"dhcp two", Cmd::Dhcp, {kMon, kMon}, {0, 1}, A::Refuse, kOnlyOneText, kKept},
                Case{"dhcp not reported",
                     Cmd::Dhcp,
                     {{.dhcp = kStateNotReported}},
                     {0},
                     A::Refuse,
                     kDhcpDisabledText,
                     kKept},
                Case{"dhcp old interface",
                     Cmd::Dhcp,
                     {{.iface = 2}},
                     {0},
                     A::Refuse,
                     kDhcpDisabledText,
                     kKept},
                Case{"dhcp red opens",
                     Cmd::Dhcp,
                     {{.state = Discovered, .red = true, .iface = 3}},
                     {0},
                     A::OpenDhcpRefresh,
                     {},
                     pending::DhcpRefresh},
                Case{"web none", Cmd::Web, {kMon}, {}, A::Refuse, kOnlyOneText, kKept},
                Case{"web two", Cmd::Web, {kMon, kMon}, {0, 1}, A::Refuse, kOnlyOneText, kKept},
                Case{"web family 2 discovered",
                     Cmd::Web,
                     {{.state = Discovered, .family = 2}},
                     {0},
                     A::Nothing,
                     {},
                     kKept},
                Case{"web discovered", Cmd::Web, {kDisc}, {0}, A::Refuse, kMonitorStateText, kKept},
                Case{"web red",
                     Cmd::Web,
                     {{.red = true}},
                     {0},
                     A::Refuse,
                     kUploadFirmwareText,
                     kKept},
                Case{"web opens", Cmd::Web, {kDisc, kMon}, {1}, A::OpenWebBrowser, {}, kKept},
                Case{"upgrade none",
                     Cmd::Upgrade,
                     {kMon},
                     {},
                     A::Refuse,
                     kSelectSwitchesText,
                     kKept},
                Case{"upgrade name before version",
                     Cmd::Upgrade,
                     {kMon, {.name = "GS-24", .version = 3}},
                     {0, 1},
                     A::Refuse,
                     kSameNameText,
                     kKept},
                Case{"upgrade version",
                     Cmd::Upgrade,
                     {kMon, {.version = 3}},
                     {0, 1},
                     A::Refuse,
                     kSameVersionText,
                     kKept},
                Case{"upgrade no MAC",
                     Cmd::Upgrade,
                     {kMon, {.mac = false}},
                     {0, 1},
                     A::Refuse,
                     kMacInvalidText,
                     kKept},
                Case{"upgrade first cannot",
                     Cmd::Upgrade,
                     {{.noUpgrade = true}, kDisc},
                     {0, 1},
                     A::OpenFirmwareUpgrade,
                     {},
                     kKept},
                Case{"upgrade last cannot",
                     Cmd::Upgrade,
                     {kDisc, {.noUpgrade = true}},
                     {0, 1},
                     A::Refuse,
                     kNoUpgradeText,
                     kKept}),
        [](const auto& info) {
            std::string name = info.param.what;
            for (char& ch : name) {
                // Test names may hold letters, digits and underscores, so "upgrade no MAC" becomes
                // "upgrade_no_MAC". The cast is needed because isalnum is undefined for a negative
                // char.
                ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
            }
            return name;
        });

// A command that opens stores the selected row as currentSwitch and its list as currentList, 0 for
// the Discovery List and 1 for the Monitor List. The second half changes the selection in the same
// fixture, so both values must be written anew.
TEST(Commands, LocatedSwitchBecomesCurrent) {
    Fixture f({kDisc, kMon, kDisc}, {2});
    EXPECT_EQ(deviceSettingsCommand(f.table, f.state).action, CommandAction::OpenDeviceSettings);
    EXPECT_EQ(f.state.currentSwitch, 2);
    EXPECT_EQ(f.state.currentList, 0);

    f.table.setSelection({1});
    EXPECT_EQ(passwordManagerCommand(f.table, f.state).action, CommandAction::OpenPasswordManager);
    EXPECT_EQ(f.state.currentSwitch, 1);
    EXPECT_EQ(f.state.currentList, 1);
}

TEST(Commands, WebAccessBrowsesTheSelectedAddress) {
    Fixture f({kDisc, kMon}, {1});
    const CommandOutcome out = webAccessCommand(f.table, f.state);
    // Row 1 has the last address byte 1 + 10 = 11.
    EXPECT_EQ(out.ipText, "192.168.0.11");
    EXPECT_EQ(f.state.currentSwitch, 1);
}

TEST(Commands, UpgradeQueueHoldsEverySelectedRow) {
    // Row 3 has another version but is not selected, so it must not get in the way of the first
    // upgrade. The second part selects it and is refused.
    Fixture f({kDisc, kMon, kMon, {.version = 9}}, {0, 2});
    UpgradeQueue queue;
    queue.rows = {7}; // a previous run's queue is emptied first
    ASSERT_EQ(multiFirmwareUpgradeCommand(f.table, f.state, queue).action,
              CommandAction::OpenFirmwareUpgrade);
    EXPECT_EQ(queue.rows, (std::vector<int>{0, 2}));
    ASSERT_EQ(queue.targets.size(), 2u);
    EXPECT_EQ(queue.targets[0].inMonitorList, 0);
    EXPECT_EQ(queue.targets[1].inMonitorList, 1);
    // The third row, 2 + 10 = 12; targets stand in the same order as rows.
    EXPECT_STREQ(queue.targets[1].addressText, "192.168.0.12");
    // The command walks the selection, and the last switch it visited stays current.
    EXPECT_EQ(f.state.currentSwitch, 2);

    // A refusal in the walk keeps what was appended before it.
    f.table.setSelection({0, 1, 3});
    EXPECT_EQ(multiFirmwareUpgradeCommand(f.table, f.state, queue).refusal.text, kSameVersionText);
    // The old content {0, 2} was dropped at the start, rows 0 and 1 were appended, and row 3 was
    // refused before it was added. The queue is therefore not empty after a refusal, and a caller
    // has to go by the action.
    EXPECT_EQ(queue.rows, (std::vector<int>{0, 1}));
}

TEST(Commands, RerunFollowsThePendingOperationAndTheSelectionOfNow) {
    // Row 1 has DHCP off, which lets one switch serve both outcomes below: settings and password
    // open, DHCP refresh is refused.
    Fixture f({kMon, {.dhcp = kStateOff}}, {0});
    ASSERT_EQ(deviceSettingsCommand(f.table, f.state).action, CommandAction::OpenDeviceSettings);
    // The selection moves after the first command; the rerun must work on row 1, not on the row
    // the command was first given.
    f.table.setSelection({1});
    EXPECT_EQ(rerunCommand(f.state.pendingOperation, f.table, f.state).action,
              CommandAction::OpenDeviceSettings);
    EXPECT_EQ(f.state.currentSwitch, 1);

    EXPECT_EQ(rerunCommand(pending::DhcpRefresh, f.table, f.state).refusal.text, kDhcpDisabledText);
    EXPECT_EQ(rerunCommand(pending::PasswordChange, f.table, f.state).action,
              CommandAction::OpenPasswordManager);

    // The reruns above wrote their own command numbers, so a known value is set first. Rerunning
    // an upgrade does nothing and must leave it as it is.
    f.state.currentCommand = command::MultiFirmwareUpgrade;
    EXPECT_EQ(rerunCommand(pending::FirmwareUpgrade, f.table, f.state).action,
              CommandAction::Nothing);
    EXPECT_EQ(f.state.currentCommand, command::MultiFirmwareUpgrade);
}

} // namespace
