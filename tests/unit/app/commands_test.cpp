#include "app/commands.h"

#include "app/device_table.h"
#include "app/list_controller.h"
#include "app/list_operator.h"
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
    Settings settings;
    test::RecordingOperator op;
    DeviceTable table{settings, op};
    ProtocolState state;
    ListOperator dialogs;
    ListController lists{table, state, op, dialogs};

    Fixture(const std::vector<Sw>& rows, const std::vector<int>& selected) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const int n = static_cast<int>(i);
            auto access = table.access();
            access.slot(n) = recordOf(rows[i], n);
            access.refreshRow(n);
        }
        lists.setSelection(selected);
        // Left from an earlier command: refusals must keep it.
        state.pendingOperation = pending::FirmwareUpgrade;
    }
};

enum class Cmd { Settings, Password, Dhcp, Web, Upgrade };

CommandOutcome run(Cmd c, Fixture& f, UpgradeQueue& queue) {
    switch (c) {
    case Cmd::Settings:
        return f.lists.deviceSettings();
    case Cmd::Password:
        return f.lists.passwordManager();
    case Cmd::Dhcp:
        return f.lists.dhcpRefresh();
    case Cmd::Web:
        return f.lists.webAccess();
    case Cmd::Upgrade:
        return f.lists.multiFirmwareUpgrade(queue);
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

SwitchId idOf(const Fixture& f, int slot) {
    return f.table.idOf(slot);
}

TEST(Commands, LocatedSwitchBecomesCurrent) {
    Fixture f({kDisc, kMon, kDisc}, {2});
    EXPECT_EQ(f.lists.deviceSettings().action, CommandAction::OpenDeviceSettings);
    EXPECT_EQ(f.state.currentSwitch, idOf(f, 2));
    EXPECT_EQ(f.state.currentSwitch.list, CurrentList::Discovery);

    f.lists.setSelection({1});
    EXPECT_EQ(f.lists.passwordManager().action, CommandAction::OpenPasswordManager);
    EXPECT_EQ(f.state.currentSwitch, idOf(f, 1));
    EXPECT_EQ(f.state.currentSwitch.list, CurrentList::Monitor);
}

TEST(Commands, WebAccessBrowsesTheSelectedAddress) {
    Fixture f({kDisc, kMon}, {1});
    const CommandOutcome out = f.lists.webAccess();
    EXPECT_EQ(out.ipText, "192.168.0.11");
    EXPECT_EQ(f.state.currentSwitch, idOf(f, 1));
}

TEST(Commands, UpgradeQueueHoldsEverySelectedRow) {
    Fixture f({kDisc, kMon, kMon, {.version = 9}}, {0, 2});
    UpgradeQueue queue;
    queue.targets.resize(7); // a previous run's queue is emptied first
    ASSERT_EQ(f.lists.multiFirmwareUpgrade(queue).action, CommandAction::OpenFirmwareUpgrade);
    ASSERT_EQ(queue.targets.size(), 2u);
    EXPECT_EQ(queue.targets[0].list, CurrentList::Discovery);
    EXPECT_EQ(queue.targets[1].list, CurrentList::Monitor);
    EXPECT_STREQ(queue.targets[1].addressText, "192.168.0.12");
    EXPECT_EQ(f.state.currentSwitch, idOf(f, 2));

    // A refusal in the walk keeps what was appended before it.
    f.lists.setSelection({0, 1, 3});
    EXPECT_EQ(f.lists.multiFirmwareUpgrade(queue).refusal.text, kSameVersionText);
    ASSERT_EQ(queue.targets.size(), 2u);
    EXPECT_STREQ(queue.targets[1].addressText, "192.168.0.11");
}

TEST(Commands, RerunFollowsThePendingOperationAndTheSelectionOfNow) {
    Fixture f({kMon, {.dhcp = kStateOff}}, {0});
    ASSERT_EQ(f.lists.deviceSettings().action, CommandAction::OpenDeviceSettings);
    f.lists.setSelection({1});
    EXPECT_EQ(f.lists.rerun(f.state.pendingOperation).action, CommandAction::OpenDeviceSettings);
    EXPECT_EQ(f.state.currentSwitch, idOf(f, 1));

    EXPECT_EQ(f.lists.rerun(pending::DhcpRefresh).refusal.text, kDhcpDisabledText);
    EXPECT_EQ(f.lists.rerun(pending::PasswordChange).action, CommandAction::OpenPasswordManager);

    f.state.currentCommand = command::MultiFirmwareUpgrade;
    EXPECT_EQ(f.lists.rerun(pending::FirmwareUpgrade).action, CommandAction::Nothing);
    EXPECT_EQ(f.state.currentCommand, command::MultiFirmwareUpgrade);
}

// Front ends without a selection name the switch; the command layer finds
// it wherever it is now, and refuses one that has left its list.
TEST(Commands, NamedSwitchIsFoundWhereverItIsNowAndRefusedWhenGone) {
    Fixture f({kDisc, kMon, kDisc}, {});
    const SwitchId monitored = idOf(f, 1);
    const SwitchId discovered = idOf(f, 2);
    f.table.clearDiscovered(); // the monitored switch moves from slot 1 to 0
    EXPECT_EQ(deviceSettingsCommand(f.table, f.state, monitored).action,
              CommandAction::OpenDeviceSettings);
    EXPECT_EQ(f.state.currentSwitch, monitored);
    EXPECT_EQ(f.table.slotOf(monitored), 0);

    for (SwitchCommand command :
         {deviceSettingsCommand, passwordManagerCommand, dhcpRefreshCommand, webAccessCommand}) {
        const CommandOutcome out = command(f.table, f.state, discovered);
        EXPECT_EQ(out.action, CommandAction::Refuse);
        EXPECT_EQ(out.refusal.text, kSwitchGoneText);
    }
    UpgradeQueue queue;
    EXPECT_EQ(multiFirmwareUpgradeCommand(f.table, f.state, {monitored, discovered}, queue)
                      .refusal.text,
              kSwitchGoneText);
    EXPECT_TRUE(f.op.messages().empty());
}

} // namespace
