#include "app/device_table.h"

#include "app/commands.h"
#include "app/list_controller.h"
#include "app/list_operator.h"
#include "base/settings.h"
#include "protocol/protocol_state.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace corvane;
using corvane::test::RecordingOperator;
using corvane::test::ShownMessage;

namespace {

// The table writes this id from the settings into a record when a reply fills it; reply() does not
// set it.
constexpr uint32_t kProtocolId = 0x11223344;

DeviceRecord reply(int n, uint16_t command = 2) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A000000u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    uint8_t mac[6] = {
            0x00, 0x11, 0x22, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    macTextFromBytes(mac, r.macText);
    r.replyCommand = command;
    r.protocolVersion = 2;
    r.productFamily = 1;
    r.interfaceVersion = 2;
    setText(r.productName, "GS-" + std::to_string(n));
    return r;
}

struct FakeDialogs : ListOperator {
    uint32_t address = 0;
    bool confirm = true;
    bool browserWorks = true;
    std::vector<std::string> opened;
    // Returning false stands for a cancelled dialog and leaves the record untouched. A confirmed
    // one has an address but no MAC, which is what later lets the first ordinary reply find it by
    // IP.
    bool runAddByAddress(DeviceRecord& r) override {
        if (!confirm) {
            return false;
        }
        r = zeroRecord();
        r.ipAddress = address;
        dottedText(address, r.ipText);
        r.protocolId = kAddedByAddressProtocolId;
        r.listState = Monitored;
        return true;
    }
    bool openWebBrowser(std::string_view ip) override {
        // Recorded before the result is decided, so an attempt that fails is listed as well.
        opened.emplace_back(ip);
        return browserWorks;
    }
};

// A table whose message boxes read the table from another thread, as the
// poll thread does while a box is open: an operation that showed its message
// with the table lock held would hang here.
struct Fixture {
    Settings settings = [] {
        Settings s;
        s.protocolId = kProtocolId;
        return s;
    }();
    struct ReentrantOperator : RecordingOperator {
        DeviceTable* table = nullptr;
        int showMessageBox(const std::string& t, const std::string& c, int s) override {
            if (table) {
                std::thread([this] { table->countMonitored(); }).join();
            }
            return RecordingOperator::showMessageBox(t, c, s);
        }
    } op;
    DeviceTable table{settings, op};
    FakeDialogs dialogs;
    ProtocolState state;
    ListController lists{table, state, op, dialogs};
    Fixture() { op.table = &table; }

    // Appends a switch in the given list (Monitored via the Monitor box).
    void add(int n, ListState state) {
        table.applyReply(reply(n));
        int row = table.rowCount() - 1;
        if (state != Discovered) {
            lists.setSelection({row});
            lists.toggleMonitor(row);
        }
        if (state == NotAlive) {
            table.access().slot(row).listState = NotAlive;
            table.access().refreshRow(row);
        }
        lists.setSelection({});
    }
};

// Slot i is row i, and every slot behind the rows is free.
void expectInStep(const DeviceTable& t) {
    // Compares address, MAC and icon of each row with its slot. A slot written without a following
    // refreshRow would show up here.
    const DeviceRows& rows = t.rows();
    for (int r = 0; r < rows.count(); ++r) {
        DeviceRecord rec = t.record(r);
        EXPECT_EQ(rows.cellText(r, Field::IpAddress), fieldText(rec.ipText)) << "row " << r;
        EXPECT_EQ(rows.cellText(r, Field::MacAddress), fieldText(rec.macText)) << "row " << r;
        EXPECT_EQ(rows.row(r).icon, rec.listState) << "row " << r;
    }
    const DeviceRecord zero = zeroRecord();
    for (int i = rows.count(); i < DeviceTable::kSlots; ++i) {
        DeviceRecord rec = t.record(i);
        // The comparison covers the whole record, so nothing of a removed switch may stay in a
        // slot behind the rows. ASSERT leaves this helper at the first bad slot, which avoids a
        // long list of failures.
        ASSERT_EQ(std::memcmp(&rec, &zero, sizeof rec), 0) << "slot " << i;
    }
}

std::string macOf(int n) {
    DeviceRecord r = reply(n);
    return std::string(fieldText(r.macText));
}

std::string ipOf(int n) {
    DeviceRecord r = reply(n);
    return std::string(fieldText(r.ipText));
}

} // namespace

TEST(DeviceTable, EmptyTableSearchesGiveSlotZeroAndFirstReplyBecomesRowZero) {
    Fixture f;
    // A search without a hit gives the first free slot, 0 in an empty table. The searches for an
    // empty MAC text must not match the empty texts of the free slots.
    for (SlotSearch s : {f.table.findMonitoredByIp("10.0.0.1"), f.table.findMonitoredByMac(""),
                         f.table.findDiscoveredByIp("10.0.0.1"), f.table.findDiscoveredByMac("")}) {
        EXPECT_EQ(s.slot, 0);
        EXPECT_FALSE(s.found);
    }
    EXPECT_EQ(f.table.countDiscovered(), 0);
    EXPECT_EQ(f.table.countMonitored(), 0);

    EXPECT_EQ(f.table.applyReply(reply(1)), 0);
    DeviceRecord rec = f.table.record(0);
    EXPECT_EQ(f.table.rowCount(), 1);
    EXPECT_EQ(rec.listState, Discovered);
    EXPECT_EQ(rec.protocolId, kProtocolId);
    EXPECT_EQ(rec.answered, 1);
    // A new record starts with 0; the marker becomes 1 when a later reply finds the switch already
    // listed.
    EXPECT_EQ(rec.knownMarker, 0);
    expectInStep(f.table);
}

TEST(DeviceTable, RepliesReplaceTheirRecordInPlaceAndNewSwitchesAppend) {
    Fixture f;
    f.table.applyReply(reply(1));
    f.table.applyReply(reply(2));
    DeviceRecord again = reply(1);
    setText(again.systemName, "renamed");
    f.table.applyReply(again);
    // A command-12 reply for a known switch goes into the same row and sets its red mark.
    f.table.applyDiscoveryReply(reply(2, 12));

    EXPECT_EQ(f.table.rowCount(), 2);
    EXPECT_EQ(fieldText(f.table.record(0).systemName), "renamed");
    EXPECT_EQ(f.table.record(0).knownMarker, 1);
    EXPECT_EQ(f.table.record(1).mark, kRedMark);
    f.table.applyReply(reply(3));
    EXPECT_EQ(f.table.findDiscoveredByMac(macOf(3)).slot, 2);
    expectInStep(f.table);
    EXPECT_TRUE(f.op.messages().empty());
}

TEST(DeviceTable, FullDiscoveryListDropsCommand12SilentlyAndRefusesOrdinaryReplies) {
    Fixture f;
    for (int n = 0; n < DeviceTable::kListCapacity; ++n) {
        f.table.applyReply(reply(n));
    }
    ASSERT_EQ(f.table.countDiscovered(), 256);

    // Even a listed switch is not refreshed by a command-12 reply.
    DeviceRecord listed = reply(5, 12);
    setText(listed.systemName, "changed");
    f.table.applyDiscoveryReply(listed);
    EXPECT_EQ(f.table.repliesDropped(), 0); // it is listed: nothing was left out
    f.table.applyDiscoveryReply(reply(900, 12));
    EXPECT_EQ(f.table.repliesDropped(), 1);
    EXPECT_EQ(fieldText(f.table.record(5).systemName), "");
    EXPECT_TRUE(f.op.messages().empty());

    // An ordinary or a DHCP-refresh-fail reply of a listed switch refreshes
    // it, with no box.
    listed.replyCommand = 2;
    EXPECT_EQ(f.table.applyReply(listed), 0);
    EXPECT_EQ(fieldText(f.table.record(5).systemName), "changed");
    setText(listed.systemName, "refresh failed");
    EXPECT_EQ(f.table.applyDhcpFailReply(listed), 0);
    EXPECT_EQ(fieldText(f.table.record(5).systemName), "refresh failed");
    EXPECT_TRUE(f.op.messages().empty());
    EXPECT_EQ(f.table.repliesDropped(), 1);

    EXPECT_EQ(f.table.applyReply(reply(901)), -1);
    EXPECT_EQ(f.table.applyDhcpFailReply(reply(902)), -1);
    EXPECT_EQ(f.op.messages(),
              (std::vector<ShownMessage>{
                      {"Cannot add device.\nMaximum of 256 devices reached.", "Error", 80},
                      {"Add fail, out of 256 devices", "Error", 80}}));
    EXPECT_EQ(f.table.rowCount(), 256);
    expectInStep(f.table);
}

// A full Discovery List is no reason to refuse a Monitor List switch, found
// by MAC or, added by address, by its IP text: both are refreshed in place.
TEST(DeviceTable, FullDiscoveryListStillTakesRepliesOfMonitorListSwitches) {
    Fixture f;
    {
        DeviceTable::Access a = f.table.access();
        a.slot(0) = reply(1000);
        a.slot(0).listState = Monitored;
        a.refreshRow(0);
        a.slot(1) = zeroRecord();
        a.slot(1).ipAddress = reply(1001).ipAddress;
        dottedText(a.slot(1).ipAddress, a.slot(1).ipText);
        a.slot(1).listState = NotAlive;
        a.refreshRow(1);
    }
    for (int n = 0; n < DeviceTable::kListCapacity; ++n) {
        f.table.applyReply(reply(n));
    }
    ASSERT_EQ(f.table.countDiscovered(), 256);

    DeviceRecord byMac = reply(1000);
    setText(byMac.systemName, "by mac");
    EXPECT_EQ(f.table.applyReply(byMac), 0);
    EXPECT_EQ(f.table.applyDhcpFailReply(byMac), 0);
    EXPECT_EQ(fieldText(f.table.record(0).systemName), "by mac");
    f.table.applyDiscoveryReply(reply(1000, 12));
    DeviceRecord byIp = reply(1001);
    setText(byIp.systemName, "by ip");
    EXPECT_EQ(f.table.applyReply(byIp), 0);

    EXPECT_EQ(f.table.record(0).mark, kRedMark);
    EXPECT_EQ(fieldText(f.table.record(1).systemName), "by ip");
    EXPECT_EQ(fieldText(f.table.record(1).macText), macOf(1001));
    EXPECT_EQ(f.table.record(1).listState, Monitored);
    EXPECT_EQ(f.table.rowCount(), 258);
    EXPECT_EQ(f.table.repliesDropped(), 0);
    EXPECT_TRUE(f.op.messages().empty());
    expectInStep(f.table);
}

TEST(DeviceTable, SwitchAddedByAddressIsFilledByItsFirstOrdinaryReplyOnly) {
    Fixture f;
    FakeDialogs& dialogs = f.dialogs;
    dialogs.address = reply(7).ipAddress;
    f.lists.addByAddress();
    ASSERT_EQ(f.table.rowCount(), 1);
    EXPECT_EQ(f.table.record(0).protocolId, kAddedByAddressProtocolId);

    // A command-12 reply does not touch a Monitor List record without MAC.
    f.table.applyDiscoveryReply(reply(7, 12));
    EXPECT_EQ(f.table.rowCount(), 2);
    EXPECT_EQ(f.table.record(1).listState, Discovered);
    EXPECT_EQ(f.table.record(0).macText[0], '\0');

    f.table.applyReply(reply(7));
    DeviceRecord rec = f.table.record(0);
    EXPECT_EQ(fieldText(rec.macText), macOf(7));
    EXPECT_EQ(rec.listState, Monitored);
    EXPECT_EQ(rec.protocolId, kProtocolId);
    EXPECT_EQ(f.table.rowCount(), 2);
    expectInStep(f.table);
}

TEST(DeviceTable, Command12ReplyFoundByIpOverwritesMonitorRecordWithAnotherMac) {
    Fixture f;
    f.add(1, Monitored);
    DeviceRecord other = reply(2, 12);
    // Only the address text is exchanged, which is enough because the lookup compares texts. The
    // reply now has the IP of switch 1 and the MAC of switch 2.
    std::memcpy(other.ipText, reply(1).ipText, sizeof other.ipText);
    f.table.applyDiscoveryReply(other);

    DeviceRecord rec = f.table.record(0);
    EXPECT_EQ(f.table.rowCount(), 1);
    EXPECT_EQ(fieldText(rec.macText), macOf(2));
    // The reply brings its MAC and the red mark, but the record keeps its place in the Monitor
    // List.
    EXPECT_EQ(rec.listState, Monitored);
    EXPECT_EQ(rec.mark, kRedMark);
    EXPECT_TRUE(f.table.rows().row(0).red);
}

TEST(DeviceTable, MergeReplyKeepsDhcpStateOfSwitchesThatDoNotReportIt) {
    struct Case {
        uint16_t interfaceVersion;
        uint16_t replyDhcp;
        uint16_t expected;
    };
    // Interface version 1 takes over the unreported state as it is. From version 2 on, an
    // unreported state leaves the stored 1 standing, while a reported one, such as off, replaces
    // it.
    for (Case c : {Case{1, kStateNotReported, kStateNotReported}, Case{2, kStateNotReported, 1},
                   Case{4, kStateNotReported, 1}, Case{2, kStateOff, kStateOff}}) {
        DeviceRecord existing = reply(1);
        existing.dhcpState = 1;
        DeviceRecord r = reply(1);
        r.interfaceVersion = c.interfaceVersion;
        r.dhcpState = c.replyDhcp;
        DeviceTable::mergeReply(existing, r);
        EXPECT_EQ(existing.dhcpState, c.expected) << "interface " << c.interfaceVersion;
    }
    // A reply that carries a new-password text only brings its capabilities.
    DeviceRecord existing = reply(1);
    DeviceRecord r = reply(2);
    setText(r.newPassword, "x");
    r.capabilities[0] = 0x1234;
    DeviceTable::mergeReply(existing, r);
    // The reply came from switch 2, yet the MAC of switch 1 remains: nothing but the capabilities
    // was copied.
    EXPECT_EQ(fieldText(existing.macText), macOf(1));
    EXPECT_EQ(existing.capabilities[0], 0x1234u);
}

TEST(DeviceTable, NewSwitchKeepsItsUnreportedDhcpStateAndAlwaysGetsAWholeRecord) {
    Fixture f;
    DeviceRecord r = reply(1);
    // In a merge this text would restrict the copy to the capabilities. A new record has nothing
    // to merge with, so it must be copied whole, or it would end up without an address.
    setText(r.newPassword, "x");
    f.table.applyReply(r);
    DeviceRecord rec = f.table.record(0);
    EXPECT_EQ(rec.dhcpState, kStateNotReported);
    EXPECT_EQ(fieldText(rec.ipText), ipOf(1));
    EXPECT_NE(rec.ipAddress, 0u);
}

TEST(DeviceTable, DhcpFailReplyKeepsStoredPasswordOfMonitorRecord) {
    Fixture f;
    f.add(1, Monitored);
    // Written into the slot directly, as no reply used here carries a password.
    setText(f.table.access().slot(0).password, "secret");
    DeviceRecord r = reply(1);
    setText(r.systemName, "after");
    EXPECT_EQ(f.table.applyDhcpFailReply(r), 0);
    EXPECT_EQ(fieldText(f.table.record(0).password), "secret");
    EXPECT_EQ(fieldText(f.table.record(0).systemName), "after");
    // applyReply copies the reply's (empty) password field.
    f.table.applyReply(reply(1));
    EXPECT_EQ(fieldText(f.table.record(0).password), "");
}

TEST(DeviceTable, TrapMakesMonitorListSwitchAliveAndIgnoresOthers) {
    Fixture f;
    f.add(1, NotAlive);
    f.add(2, Discovered);
    // Both values are set away from what the trap should restore, so that the checks below can see
    // the change.
    f.table.access().slot(0).missedPolls = 5;
    f.table.access().slot(0).answered = 0;

    EXPECT_TRUE(f.table.markAliveByTrap(ipOf(1)));
    // A discovered switch is not affected by a trap, and the caller learns it from the result.
    EXPECT_FALSE(f.table.markAliveByTrap(ipOf(2)));
    DeviceRecord rec = f.table.record(0);
    EXPECT_EQ(rec.listState, Monitored);
    EXPECT_EQ(rec.missedPolls, 0);
    EXPECT_EQ(rec.answered, 1);
    EXPECT_EQ(f.table.rows().row(0).icon, Monitored);
    EXPECT_EQ(f.table.record(1).listState, Discovered);
}

TEST(DeviceTable, MonitorBoxMovesSwitchBetweenListsKeepingEverythingElse) {
    Fixture f;
    f.add(1, Discovered);
    f.add(2, Discovered);
    DeviceRecord before = f.table.record(1);

    f.lists.setSelection({1});
    f.lists.toggleMonitor(1);
    DeviceRecord after = f.table.record(1);
    EXPECT_EQ(after.listState, Monitored);
    after.listState = Discovered;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(f.table.rows().row(1).icon, Monitored);

    f.lists.toggleMonitor(1);
    EXPECT_EQ(f.table.record(1).listState, Discovered);

    // Two rows selected: nothing happens.
    f.lists.setSelection({0, 1});
    f.lists.toggleMonitor(1);
    EXPECT_EQ(f.table.record(1).listState, Discovered);
    expectInStep(f.table);
}

TEST(DeviceTable, MonitoringADiscoveredSwitchWithADuplicateAddressIsRefused) {
    Fixture f;
    f.add(1, Monitored);
    DeviceRecord twin = reply(2);
    std::memcpy(twin.ipText, reply(1).ipText, sizeof twin.ipText);
    // Found neither by IP (the Monitor record has a MAC) nor by MAC: a new row.
    f.table.applyReply(twin);
    ASSERT_EQ(f.table.rowCount(), 2);

    f.lists.setSelection({1});
    EXPECT_EQ(f.lists.monitorRow(1), -1);
    f.lists.toggleMonitor(1);
    EXPECT_EQ(f.table.record(1).listState, Discovered);
    EXPECT_EQ(f.op.messages(),
              (std::vector<ShownMessage>{{"Duplicate IP address.", "Add fail", 80},
                                         {"Duplicate IP address.", "Add fail", 80}}));

    // The reverse move never tests for duplicates.
    f.lists.setSelection({0});
    f.lists.toggleMonitor(0);
    EXPECT_EQ(f.table.record(0).listState, Discovered);
    EXPECT_EQ(f.op.messages().size(), 2u);
}

TEST(DeviceTable, FullListsStopMovesWithoutAMessage) {
    Fixture f;
    for (int n = 0; n < DeviceTable::kListCapacity; ++n) {
        f.add(n, Monitored);
    }
    f.add(1000, Discovered);
    const int last = f.table.rowCount() - 1;
    f.lists.setSelection({last});
    f.lists.toggleMonitor(last);
    EXPECT_EQ(f.lists.monitorRow(last), 0);
    EXPECT_EQ(f.table.record(last).listState, Discovered);

    FakeDialogs& dialogs = f.dialogs;
    dialogs.address = 0xC0A80001;
    f.lists.addByAddress();
    EXPECT_EQ(f.op.texts(), std::vector<std::string>{"Maximum of 256 monitor\ndevices reached."});
    EXPECT_EQ(f.table.rowCount(), last + 1);
}

TEST(DeviceTable, AddByAddressRefusesKnownAddressesAndHonoursCancel) {
    Fixture f;
    f.add(1, Monitored);
    f.add(2, Discovered);
    FakeDialogs& dialogs = f.dialogs;
    for (int n : {1, 2}) {
        dialogs.address = reply(n).ipAddress;
        f.lists.addByAddress();
    }
    dialogs.address = reply(3).ipAddress;
    dialogs.confirm = false;
    f.lists.addByAddress();

    const ShownMessage dup{"Duplicate IP address in Monitor \n List or Discovery List.", "Error",
                           80};
    EXPECT_EQ(f.op.messages(), (std::vector<ShownMessage>{dup, dup}));
    EXPECT_EQ(f.table.rowCount(), 2);
    expectInStep(f.table);
}

TEST(DeviceTable, DeleteRemovesTheSelectedRowsAndCompactsInOrder) {
    Fixture f;
    for (int n = 0; n < 5; ++n) {
        f.add(n, n % 2 == 0 ? Discovered : Monitored);
    }
    f.lists.setSelection({2});
    f.op.scriptAnswer(kResultClosed);
    f.lists.deleteRows();
    EXPECT_EQ(f.table.rowCount(), 5);

    f.lists.deleteRows();
    EXPECT_EQ(f.op.messages(), (std::vector<ShownMessage>{{"Delete entry?", "Warning", 16},
                                                          {"Delete entry?", "Warning", 16}}));
    ASSERT_EQ(f.table.rowCount(), 4);
    int expected[] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fieldText(f.table.record(i).macText), macOf(expected[i]));
    }
    EXPECT_TRUE(f.lists.selectedRows().empty());
    expectInStep(f.table);

    f.op.clear();
    f.lists.deleteRows(); // nothing selected: no question
    EXPECT_TRUE(f.op.messages().empty());
}

TEST(DeviceTable, DeletingADiscoveredRowSparesTheMonitorRecordOfTheSameAddress) {
    Fixture f;
    f.add(1, Monitored);
    DeviceRecord twin = reply(2);
    std::memcpy(twin.ipText, reply(1).ipText, sizeof twin.ipText);
    f.table.applyReply(twin);
    f.lists.setSelection({1});
    f.lists.deleteRows();
    ASSERT_EQ(f.table.rowCount(), 1);
    EXPECT_EQ(fieldText(f.table.record(0).macText), macOf(1));
    EXPECT_EQ(f.table.record(0).listState, Monitored);
    expectInStep(f.table);
}

TEST(DeviceTable, ClearingDiscoveryListMovesMonitorRecordsUpInOrder) {
    Fixture f;
    ListState states[] = {Discovered, Monitored, Discovered, NotAlive, Discovered, Monitored};
    for (int n = 0; n < 6; ++n) {
        f.add(n, states[n]);
    }
    f.table.clearDiscovered();
    ASSERT_EQ(f.table.rowCount(), 3);
    // The switches that were Monitored or NotAlive, in their old order; both states count as
    // Monitor List.
    int expected[] = {1, 3, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fieldText(f.table.record(i).macText), macOf(expected[i]));
    }
    EXPECT_EQ(f.table.countDiscovered(), 0);
    expectInStep(f.table);
}

TEST(DeviceTable, RepliesFindNoSlotInATableFilledToItsLastSlot) {
    Fixture f;
    {
        // Fills the slots directly, past the limits the normal operations keep. With no discovered
        // switch in the table, the missing free slot is what refuses the replies. The block ends
        // the Access before the table is used again.
        DeviceTable::Access a = f.table.access();
        for (int i = 0; i < DeviceTable::kSlots; ++i) {
            a.slot(i) = reply(i);
            a.slot(i).listState = Monitored;
            a.refreshRow(i);
        }
    }
    f.table.applyDiscoveryReply(reply(600, 12));
    EXPECT_EQ(f.table.applyReply(reply(601)), -1);
    EXPECT_EQ(f.table.applyDhcpFailReply(reply(602)), -1);
    EXPECT_EQ(f.table.rowCount(), DeviceTable::kSlots);
    // One message for each of the two ordinary functions; the command-12 reply was dropped in
    // silence.
    EXPECT_EQ(f.op.messages().size(), 2u);
}

TEST(DeviceTable, RepliesKeepTheSelection) {
    Fixture f;
    f.add(1, Discovered);
    f.add(2, Discovered);
    f.lists.setSelection({1});
    f.table.applyReply(reply(2));
    f.table.applyReply(reply(3));
    EXPECT_EQ(f.lists.selectedRows(), std::vector<int>{1});
}

TEST(DeviceTable, SelectionIsClassifiedAndLocatedByMacText) {
    Fixture f;
    f.add(1, Discovered);
    f.add(2, NotAlive);
    FakeDialogs& dialogs = f.dialogs;
    dialogs.address = 0xC0A80001;
    f.lists.addByAddress();

    const auto id = [](int n, CurrentList list) {
        return SwitchId{std::string(fieldText(reply(n).macText)), ipOf(n), list};
    };
    struct Case {
        std::vector<int> selection;
        SelectionKind kind;
        std::optional<SwitchId> located;
    };
    const Case cases[] = {
            {{}, SelectionKind::NoSelection, std::nullopt},
            {{0, 1}, SelectionKind::Several, std::nullopt},
            {{0}, SelectionKind::OneDiscovered, id(1, CurrentList::Discovery)},
            {{1}, SelectionKind::OneMonitored, id(2, CurrentList::Monitor)},
            // Added by address, never answered: no MAC text, named by its address.
            {{2}, SelectionKind::OneMonitored, SwitchId{"", "192.168.0.1", CurrentList::Monitor}},
    };
    for (const Case& c : cases) {
        f.lists.setSelection(c.selection);
        SelectionKind kind = f.lists.classifySelection();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(f.lists.locateSelected(kind), c.located);
        if (c.located) {
            EXPECT_TRUE(f.table.slotOf(*c.located).has_value());
        }
    }
}

TEST(DeviceTable, ClickOnMonitorBoxTogglesAndOtherColumnsSetTheButtonLook) {
    Fixture f;
    f.add(1, Discovered);
    f.add(2, Discovered);
    f.table.access().slot(1).productFamily = 2;

    struct Case {
        std::vector<int> selection;
        int hitRow;
        int column;
        bool greyed;
        int state0; // list state of slot 0 afterwards
    };
    const Case cases[] = {
            {{0}, 0, 0, false, Monitored},    // toggles
            {{0}, 0, 0, false, Discovered},   // and back
            {{1}, 1, 3, true, Discovered},    // family 2 greys the buttons
            {{1}, -1, 3, false, Discovered},  // no row hit: the look is cleared
            {{0, 1}, 0, 0, false, Discovered} // two rows: nothing
    };
    for (const Case& c : cases) {
        f.lists.setSelection(c.selection);
        f.lists.onClick(c.hitRow, c.column);
        EXPECT_EQ(f.lists.buttonsGreyed(), c.greyed);
        EXPECT_EQ(f.table.record(0).listState, c.state0);
    }
}

TEST(DeviceTable, DoubleClickMonitorsDiscoveredSwitchesAndOpensTheOthersInTheBrowser) {
    Fixture f;
    f.add(1, Discovered);
    f.add(2, Monitored);
    f.add(3, NotAlive);
    f.table.access().slot(2).productFamily = 2;
    FakeDialogs& launcher = f.dialogs;

    f.lists.setSelection({0});
    f.lists.onDoubleClick();
    EXPECT_EQ(f.table.record(0).listState, Monitored);

    f.lists.setSelection({1});
    f.lists.onDoubleClick();
    f.lists.setSelection({2});
    f.lists.onDoubleClick(); // family 2: nothing
    EXPECT_EQ(launcher.opened, std::vector<std::string>{ipOf(2)});
    EXPECT_TRUE(f.op.messages().empty());

    launcher.browserWorks = false;
    f.lists.setSelection({1});
    f.lists.onDoubleClick();
    EXPECT_EQ(f.op.messages(),
              (std::vector<ShownMessage>{{"Unable to open Web browser.", "Error", 80}}));
}

// The lookups go through an index of the slots' texts: it must follow
// records changed in place, moved by a removal, and keep first-slot order.
TEST(DeviceTable, LookupsFollowRecordsChangedInPlaceAndMovedByRemovals) {
    Fixture f;
    for (int n = 1; n <= 4; ++n) {
        f.add(n, Discovered);
    }
    {
        DeviceTable::Access a = f.table.access();
        setText(a.slot(2).macText, "00aabbccddee");
        setText(a.slot(3).ipText, "10.0.0.1"); // the address of slot 0 as well
    }
    EXPECT_EQ(f.table.findDiscoveredByMac("00aabbccddee").slot, 2);
    EXPECT_FALSE(f.table.findDiscoveredByMac(fieldText(reply(3).macText)).found);
    EXPECT_EQ(f.table.findDiscoveredByIp("10.0.0.1").slot, 0);
    f.lists.setSelection({0});
    f.op.scriptAnswer(kResultOk);
    f.lists.deleteRows();
    EXPECT_EQ(f.table.findDiscoveredByIp("10.0.0.1").slot, 2);
    EXPECT_EQ(f.table.findDiscoveredByMac("00aabbccddee").slot, 1);
    f.table.applyReply(reply(4));
    EXPECT_EQ(f.table.rowCount(), 3);
    EXPECT_EQ(f.table.findDiscoveredByIp("10.0.0.4").slot, 2);
}

// A reply that changes nothing rebuilds no row and notifies nobody.
TEST(DeviceTable, UnchangedReplyLeavesTheRowAlone) {
    // Counts changed rows alone. The insertion made by add() is a different notification and
    // leaves the count at 0.
    struct Counter : RowObserver {
        int changed = 0;
        void rowChanged(int) override { ++changed; }
    } counter;
    Fixture f;
    f.table.setObserver(&counter);
    f.add(1, Discovered);
    f.table.applyReply(reply(1)); // only the known marker changes: no cell shows it
    EXPECT_EQ(f.table.record(0).knownMarker, 1);
    EXPECT_EQ(counter.changed, 0);
    // Differs from the stored record in a field that has a column, so exactly one change must be
    // reported.
    DeviceRecord changed = reply(1);
    setText(changed.systemName, "renamed");
    f.table.applyReply(changed);
    EXPECT_EQ(counter.changed, 1);
    EXPECT_EQ(f.table.rows().cell(0, Field::SystemName), u"renamed");
    f.table.setObserver(nullptr);
}

namespace {

// Switch 1's reply, reporting `address` (TLV 4) and sent from `source`.
DeviceRecord replyOfSwitch1At(uint32_t address) {
    DeviceRecord r = reply(1);
    r.ipAddress = address;
    dottedText(address, r.ipText);
    return r;
}

} // namespace

// A reply may move a Monitor List switch only to where its own sender is, to
// a unicast address of another host, and only when the switch no longer
// answers at its old address within one discovery (or when it acknowledges
// our own request). Everything else leaves the entry where it is.
TEST(DeviceTable, RepliesMoveAMonitorListSwitchOnlyWhenTheirSenderBacksTheNewAddress) {
    constexpr uint32_t kOld = 0x0A000001; // 10.0.0.1, where switch 1 is monitored
    constexpr uint32_t kNew = 0x0A000009;
    struct Case {
        const char* what;
        uint32_t address; // what the reply says (TLV 4)
        uint32_t source;  // where it came from
        bool own = false; // the address is this computer's
        bool round = false;
        bool ack = false;
        uint32_t monitoredAt = kOld; // afterwards (after the round, if any)
        bool listedAsDiscovered = false;
    };
    const Case cases[] = {
            {"unspecified address from another host", 0, kNew, false, true, false, kOld, true},
            {"TLV 4 not its sender", 0x0A000007, kNew, false, true, false, kOld, true},
            {"loopback", 0x7F000005, 0x7F000005, false, true, false, kOld, true},
            {"multicast", 0xE0000009, 0xE0000009, false, true, false, kOld, true},
            {"limited broadcast", 0xFFFFFFFF, 0xFFFFFFFF, false, true, false, kOld, true},
            {"this computer's address", 0x0A0000C8, 0x0A0000C8, true, true, false, kOld, true},
            {"new address outside a discovery", kNew, kNew, false, false, false, kOld, false},
            {"new address within a discovery", kNew, kNew, false, true, false, kNew, false},
            {"acknowledgement of our request", kNew, kNew, false, false, true, kNew, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.add(1, Monitored);
        if (c.round) {
            f.table.beginDiscoveryRound();
        }
        f.table.applyReply(replyOfSwitch1At(c.address), ReplyOrigin{c.source, c.ack, c.own});
        const std::vector<AddressMove> moves = f.table.endDiscoveryRound();
        EXPECT_EQ(f.table.record(0).ipAddress, c.monitoredAt);
        EXPECT_EQ(f.table.countDiscovered(), c.listedAsDiscovered ? 1 : 0);
        if (c.round && c.monitoredAt != kOld) {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].mac, macOf(1));
            EXPECT_EQ(moves[0].from, "10.0.0.1");
            EXPECT_EQ(moves[0].to, "10.0.0.9");
        } else {
            EXPECT_TRUE(moves.empty());
        }
        expectInStep(f.table);
    }
}

// The real switch answers at its address, a host that copies its MAC at
// another: no move, and nothing with a password goes to that MAC until a
// discovery hears it from one address again.
TEST(DeviceTable, AMacHeardFromTwoAddressesIsAConflictUntilADiscoveryHearsOne) {
    Fixture f;
    f.add(1, Monitored);
    const SwitchId chosen = f.table.idOf(0);
    f.table.beginDiscoveryRound();
    f.table.applyReply(reply(1));
    f.table.applyReply(replyOfSwitch1At(0x0A000009));
    f.table.applyReply(reply(1)); // a third reply, from the first address again
    EXPECT_TRUE(f.table.endDiscoveryRound().empty());
    EXPECT_EQ(f.table.record(0).ipAddress, 0x0A000001u);
    const std::optional<AddressConflict> conflict = f.table.conflictOf(macOf(1));
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.9"}));
    const CommandOutcome refused = deviceSettingsCommand(f.table, f.state, chosen);
    EXPECT_EQ(refused.refusal.text, "This switch answers from two addresses,\n10.0.0.1 and "
                                    "10.0.0.9.\nNothing is sent to it until a Discovery\nfinds "
                                    "it at one address.");
    UpgradeQueue queue;
    EXPECT_EQ(multiFirmwareUpgradeCommand(f.table, f.state, {chosen}, queue).refusal.text,
              refused.refusal.text);

    // Replies outside a discovery settle nothing.
    f.table.applyReply(reply(1));
    EXPECT_TRUE(f.table.conflictOf(macOf(1)).has_value());
    f.table.beginDiscoveryRound();
    f.table.applyReply(reply(1));
    f.table.endDiscoveryRound();
    EXPECT_FALSE(f.table.conflictOf(macOf(1)).has_value());
    EXPECT_EQ(deviceSettingsCommand(f.table, f.state, chosen).action,
              CommandAction::OpenDeviceSettings);
}

// A reply that reports this computer's address, and a second MAC at a
// switch's address: conflicts of the rows they concern, which leave the
// password requests to the switches alone (a broadcast request reaches the
// right MAC whatever its address, and is what resolves them).
TEST(DeviceTable, AnOwnAddressAndADuplicatedAddressAreConflictsOfTheirRows) {
    Fixture f;
    f.add(1, Monitored);
    f.table.beginDiscoveryRound();
    f.table.applyReply(reply(1));
    DeviceRecord other = reply(2);
    other.ipAddress = reply(1).ipAddress;
    dottedText(other.ipAddress, other.ipText);
    f.table.applyReply(other);
    DeviceRecord mine = reply(3);
    f.table.applyReply(mine, ReplyOrigin{0x0A000077, false, true});
    f.table.endDiscoveryRound();
    const std::vector<AddressConflict> all = f.table.conflicts();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (AddressConflict{
                              ConflictKind::AddressOfTwoMacs, {macOf(1), macOf(2)}, {"10.0.0.1"}}));
    EXPECT_EQ(all[1], (AddressConflict{ConflictKind::OwnAddress, {macOf(3)}, {"10.0.0.3"}}));
    EXPECT_EQ(f.table.conflictsOf(macOf(2), "10.0.0.1").size(), 1u);
    EXPECT_EQ(f.table.conflictsOf(macOf(3), "10.0.0.3").front().kind, ConflictKind::OwnAddress);
    EXPECT_TRUE(f.table.conflictsOf(macOf(4), "10.0.0.4").empty());
    EXPECT_FALSE(f.table.conflictOf(macOf(1)).has_value());
    EXPECT_EQ(deviceSettingsCommand(f.table, f.state, f.table.idOf(0)).action,
              CommandAction::OpenDeviceSettings);
}

// A switch that moved after the operator chose it is not sent the request
// meant for the address the operator saw.
TEST(DeviceTable, ARequestIsRefusedForASwitchThatMovedSinceItWasChosen) {
    Fixture f;
    f.add(1, Monitored);
    const SwitchId chosen = f.table.idOf(0);
    f.table.applyReply(replyOfSwitch1At(0x0A000009), ReplyOrigin{0x0A000009, true, false});
    ASSERT_EQ(f.table.record(0).ipAddress, 0x0A000009u);
    const std::optional<Refusal> refused = refusePasswordRequest(f.table, chosen);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text, "The switch has moved from 10.0.0.1 to 10.0.0.9.\nPlease select it "
                             "again.");
    EXPECT_FALSE(refusePasswordRequest(f.table, f.table.idOf(0)).has_value());
}

// The command-12 rule that lets another switch take over a monitored address
// holds only when the reply's sender is at that address.
TEST(DeviceTable, Command12ReplyNotFromTheMonitoredAddressLeavesItsMacAlone) {
    Fixture f;
    f.add(1, Monitored);
    DeviceRecord other = reply(2, 12);
    other.ipAddress = reply(1).ipAddress;
    std::memcpy(other.ipText, reply(1).ipText, sizeof other.ipText);
    f.table.applyDiscoveryReply(other, ReplyOrigin{reply(2).ipAddress, false, false});
    EXPECT_EQ(fieldText(f.table.record(0).macText), macOf(1));
    EXPECT_EQ(f.table.countDiscovered(), 1);
}
