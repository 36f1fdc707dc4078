#include "protocol/receive_path.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "log/event_log.h"
#include "log/log_parser.h"
#include "protocol/codec.h"
#include "protocol/protocol_state.h"
#include "protocol/tlv_writer.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using namespace corvane;
using corvane::test::RecordingOperator;

namespace {

// Stored in the fixture's settings and put into a datagram unless a test passes another id.
constexpr uint32_t kId = 0x4356414e;
// In host byte order, with the first octet in the highest byte.
constexpr uint32_t kSwitchIp = 0xC0A80114; // 192.168.1.20

// Records the calls the receive path makes to its host, so that tests can check reruns and alerts
// without a user interface.
struct Host : ReceiveHost {
    std::vector<int> reruns;
    int alerts = 0;
    void rerunPendingOperation(int op) override { reruns.push_back(op); }
    void showTrapAlert() override { ++alerts; }
};

struct Upgrade : UpgradeHooks {
    std::string target;
    int acks = 0;
    std::vector<std::string> found_;
    std::vector<std::string> reasons;
    bool isTarget(std::string_view mac) const override { return !target.empty() && mac == target; }
    std::vector<std::string> macs; // of every call but isTarget
    void triggerAcknowledged(std::string_view mac) override {
        ++acks;
        macs.emplace_back(mac);
    }
    void found(std::string_view mac, std::string_view v) override {
        found_.emplace_back(v);
        macs.emplace_back(mac);
    }
    void failAttempt(std::string_view mac, const char* reason) override {
        reasons.emplace_back(reason);
        macs.emplace_back(mac);
    }
};

// A reply datagram: header fields, then TLVs appended with the writers.
struct Datagram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kDatagramMax, 0);
    // Writes into the buffer of bytes, which must therefore be declared first and keep its size. A
    // copied Datagram would still write into the original's buffer, so the helpers take it by
    // reference.
    ByteWriter tlvs{bytes.data() + kHeaderSize, kDatagramMax - kHeaderSize};

    Datagram(uint16_t command, uint16_t result = 0, uint8_t macLast = 0x01, uint16_t family = 1,
             uint16_t iv = 2, uint16_t seq = 0, uint32_t id = kId) {
        ReplyHeader h;
        h.protocolVersion = 2;
        h.productFamily = family;
        // With the default last byte this is the switch that the tests write as 001a2b3c4d01.
        const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, macLast};
        std::copy(mac, mac + 6, h.switchMac);
        h.interfaceVersion = iv;
        h.command = command;
        h.resultCode = result;
        h.protocolId = id;
        h.sequence = seq;
        writeReplyHeader(bytes.data(), h);
    }
    // Only the header and what has been appended count as received; the rest of the full-size
    // buffer stays zero.
    size_t size() const { return kHeaderSize + tlvs.size(); }
};

class ReceivePath : public ::testing::Test {
protected:
    ReceivePath() {
        settings.protocolId = kId;
        // The process id keeps test processes running side by side out of each other's log files.
        dir = std::filesystem::temp_directory_path() /
              ("receive_path_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // A fixed clock, so that the timestamp at the start of a log line can be predicted.
        log = std::make_unique<EventLog>(dir.string(), op, [] { return std::time_t{1267798029}; });
        table = std::make_unique<DeviceTable>(settings, op);
        traps = std::make_unique<TrapStore>();
    }
    ~ReceivePath() override { std::filesystem::remove_all(dir); }

    void receive(const Datagram& d, uint32_t source = kSwitchIp) {
        // Built anew for each datagram, so a test can switch upgradeOpen between two calls.
        ReceiveContext ctx{settings, *table, *traps, *log,
                           op,       state,  host,   upgradeOpen ? &upgrade : nullptr};
        receiveDatagram(ctx, d.bytes.data(), d.size(), source);
    }

    // A Monitor List record as a monitor file would bring it.
    void addMonitored(uint32_t ip, std::string_view mac) {
        DeviceRecord r = zeroRecord();
        r.ipAddress = ip;
        dottedText(ip, r.ipText);
        setText(r.macText, mac);
        r.listState = Monitored;
        auto access = table->access();
        // The row count is the index just past the last row; filling that slot and refreshing it
        // adds the record. An empty mac stands for a switch known only by its address.
        int n = access.rowCount();
        access.slot(n) = r;
        access.refreshRow(n);
    }

    std::string logText() const {
        // Binary mode leaves the \r\n at the end of a line as it was written. A missing file gives
        // an empty text.
        std::ifstream in(dir / "syslog.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Settings settings;
    RecordingOperator op;
    std::filesystem::path dir;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<DeviceTable> table;
    std::unique_ptr<TrapStore> traps;
    ProtocolState state;
    Host host;
    Upgrade upgrade;
    bool upgradeOpen = false;
};

TEST_F(ReceivePath, BareDiscoveryReplyEntersTheDiscoveryListWithStartingState) {
    receive(Datagram(cmd::DiscoveryReply));
    ASSERT_EQ(table->rowCount(), 1);
    DeviceRecord r = table->record(0);
    EXPECT_STREQ(r.macText, "001a2b3c4d01");
    EXPECT_STREQ(r.ipText, "192.168.1.20");
    EXPECT_EQ(r.ipAddress, kSwitchIp);
    EXPECT_EQ(r.listState, Discovered);
    EXPECT_EQ(r.replyCommand, cmd::DiscoveryReply);
    EXPECT_EQ(r.dhcpState, kStateNotReported);
    EXPECT_EQ(r.lldpState, kStateNotReported);
    EXPECT_EQ(r.snmpState, kStateNotReported);
    EXPECT_EQ(r.groupInterval, -1);
    EXPECT_EQ(r.capabilities[0], 0x000003FFu); // interface version 2
    EXPECT_EQ(r.protocolId, kId);
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(ReceivePath, RedDiscoveryReplyIsEnteredWhateverItsResultCode) {
    // Result code 3 shows "Command error." for a poll reply, but here it neither brings up a
    // message nor keeps the switch out of the table.
    Datagram d(cmd::RedDiscoveryReply, 3, 0x01, 1, 4);
    writeStringTlv(d.tlvs, tlv::ProductName, "Edge 8");
    receive(d);
    ASSERT_EQ(table->rowCount(), 1);
    DeviceRecord r = table->record(0);
    EXPECT_EQ(r.mark, kRedMark);
    EXPECT_EQ(r.capabilities[0], 0x04000339u);
    EXPECT_STREQ(r.productName, "Edge 8");
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(ReceivePath, DatagramsOfOtherProtocolsAndShortOnesAreDropped) {
    receive(Datagram(cmd::DiscoveryReply, 0, 1, 1, 2, 0, 0x12345678));
    Datagram shortOne(cmd::DiscoveryReply);
    ReceiveContext ctx{settings, *table, *traps, *log, op, state, host, nullptr};
    // Passed directly because receive() would use the full size of the datagram.
    receiveDatagram(ctx, shortOne.bytes.data(), 12, kSwitchIp); // protocol id cut off
    receiveDatagram(ctx, nullptr, 0, kSwitchIp);
    EXPECT_EQ(table->rowCount(), 0);
}

// The datagram is read in place: what follows its length in the buffer (a
// longer datagram read into it before) is never part of it.
TEST_F(ReceivePath, NothingBehindTheLengthIsRead) {
    Datagram d(cmd::DiscoveryReply);
    writeStringTlv(d.tlvs, tlv::ProductName, "GS-1");
    const size_t withName = d.size();
    writeStringTlv(d.tlvs, tlv::SystemName, "behind the end");
    ReceiveContext ctx{settings, *table, *traps, *log, op, state, host, nullptr};
    receiveDatagram(ctx, d.bytes.data(), withName, kSwitchIp);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_STREQ(table->record(0).productName, "GS-1");
    EXPECT_STREQ(table->record(0).systemName, "");
}

struct FilterCase {
    int displayMode;
    uint16_t family;
    const char* productName; // nullptr: no TLV 1
    bool accepted;
};

class ProductFilter : public ReceivePath, public ::testing::WithParamInterface<FilterCase> {};

// Mode 0 takes family 1 and refuses family 2, and mode 2 takes even family 9. Mode 1 takes the
// accepted family 3; for family 2 the product name decides, and a reply without a name gets in.
// TQM-5360X-8P passes while the shorter TQM-5360 does not.
TEST_P(ProductFilter, ByDisplayMode) {
    const FilterCase& c = GetParam();
    settings.displayMode = c.displayMode;
    settings.acceptedFamily = 3;
    settings.filterSwitch = 1;
    Datagram d(cmd::DiscoveryReply, 0, 0x01, c.family);
    if (c.productName != nullptr) {
        writeStringTlv(d.tlvs, tlv::ProductName, c.productName);
    }
    receive(d);
    EXPECT_EQ(table->rowCount(), c.accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ProductFilter,
        ::testing::Values(FilterCase{0, 1, "Any", true}, FilterCase{0, 2, "Any", false},
                          FilterCase{1, 3, "Any", true}, FilterCase{1, 2, "Other", false},
                          FilterCase{1, 2, "TQM-5360X-8P", true}, FilterCase{1, 2, nullptr, true},
                          FilterCase{1, 2, "TQM-5360", false}, FilterCase{2, 9, "Any", true}));

TEST_F(ReceivePath, SequenceCheckComesBeforeTheResultCode) {
    state.setSequence = 7;
    // The sequence matches, so the counter moves to 8 although the result is a password error. A
    // failed request uses up its number too.
    receive(Datagram(cmd::SetDiscoveredReply, 2, 0x01, 1, 2, 7));
    EXPECT_EQ(state.setSequence, 8);
    EXPECT_EQ(op.texts(), std::vector<std::string>{"Password error"});
    // The same acknowledgement again is stale and dropped.
    receive(Datagram(cmd::SetDiscoveredReply, 0, 0x01, 1, 2, 7));
    EXPECT_EQ(state.setSequence, 8);
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(ReceivePath, SetSuccessfulIsShownOncePerSetRequest) {
    // A set pendingMac is what allows the message. The first reply shows it and clears the field,
    // so the second, equally valid with sequence 1, stays silent while still advancing the
    // counter.
    setText(state.pendingMac, "001a2b3c4d01");
    receive(Datagram(cmd::SetDiscoveredReply, 0, 0x01, 1, 2, 0));
    receive(Datagram(cmd::SetDiscoveredReply, 0, 0x01, 1, 2, 1));
    ASSERT_EQ(op.messages().size(), 1u);
    EXPECT_EQ(op.messages()[0],
              (test::ShownMessage{"Set successful", "Information", kStyleInformation}));
    EXPECT_EQ(state.pendingMac[0], 0);
    EXPECT_EQ(state.setSequence, 2);
}

// The sender's address matches the record but its MAC ends in 01 instead of ff. The reply must
// neither overwrite the record nor add a second row.
TEST_F(ReceivePath, PollReplyFromAnotherSwitchAtAMonitoredAddressIsDropped) {
    addMonitored(kSwitchIp, "001a2b3c4dff");
    receive(Datagram(cmd::PollReply, 0, 0x01));
    EXPECT_STREQ(table->record(0).macText, "001a2b3c4dff");
    EXPECT_EQ(table->rowCount(), 1);
}

// An empty MAC in the record is no mismatch: the first poll reply fills it in, and the switch
// stays Monitored in the same row.
TEST_F(ReceivePath, PollReplyFillsASwitchAddedByAddress) {
    addMonitored(kSwitchIp, "");
    receive(Datagram(cmd::PollReply, 0, 0x01));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_STREQ(table->record(0).macText, "001a2b3c4d01");
    EXPECT_EQ(table->record(0).listState, Monitored);
}

TEST_F(ReceivePath, PasswordErrorRunsThePendingOperationAgain) {
    // Within the loop op is the pending operation and hides the recording operator of the same
    // name. All five replies carry sequence 0 and are still handled, whereas a repeated
    // SetDiscoveredReply would be dropped as stale.
    for (int op : {pending::Settings, pending::PasswordChange, pending::DhcpRefresh,
                   pending::FirmwareUpgrade, pending::None}) {
        state.pendingOperation = op;
        receive(Datagram(cmd::SetMonitoredReply, 2));
    }
    // Three of the five operations are run again; the other two just get their message.
    EXPECT_EQ(host.reruns, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(op.messages().size(), 5u);
}

TEST_F(ReceivePath, ResultCodesShowTheirMessages) {
    const std::vector<std::pair<uint16_t, const char*>> cases = {{1, "Protocol version error."},
                                                                 {3, "Command error."},
                                                                 {4, "Parameters error"},
                                                                 {5, "Acl error"},
                                                                 {7, "Unknow error"},
                                                                 {15, "Unknow error"}};
    for (const auto& [code, text] : cases) {
        op.clear();
        // An operation is pending, yet none of these codes runs it again; of the codes tested
        // here, only the password error does that.
        state.pendingOperation = pending::Settings;
        receive(Datagram(cmd::PollReply, code));
        ASSERT_EQ(op.messages().size(), 1u) << code;
        EXPECT_EQ(op.messages()[0], (test::ShownMessage{text, "Error", kStyleError}));
    }
    EXPECT_TRUE(host.reruns.empty());
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(ReceivePath, DhcpRefreshFailStillEntersTheReply) {
    // Unlike the other error codes shown for replies, 6 does not end the handling: the operator
    // sees the message and the switch is still entered.
    receive(Datagram(cmd::SetDiscoveredReply, 6));
    EXPECT_EQ(op.texts(), std::vector<std::string>{"DHCP refresh fail"});
    EXPECT_EQ(table->rowCount(), 1);
}

TEST_F(ReceivePath, RunningUpgradeTakesTriggerAnswersSearchHitsAndPasswordErrors) {
    upgradeOpen = true;
    upgrade.target = "001a2b3c4d01";
    state.currentCommand = command::MultiFirmwareUpgrade;
    receive(Datagram(cmd::FirmwareTriggerReply, 0, 0x01, 1, 2, 0));
    EXPECT_EQ(upgrade.acks, 1);
    Datagram found(cmd::DiscoveryReply);
    writeStringTlv(found.tlvs, tlv::FirmwareVersion, "2.1.0");
    receive(found);
    EXPECT_EQ(upgrade.found_, std::vector<std::string>{"2.1.0"});
    receive(Datagram(cmd::FirmwareTriggerReply, 2, 0x01, 1, 2, 1));
    EXPECT_EQ(upgrade.reasons, std::vector<std::string>{"Password error"});
    EXPECT_TRUE(op.messages().empty());
    // Each call names its switch, so that several upgraded at once are told apart.
    EXPECT_EQ(upgrade.macs, std::vector<std::string>(3, "001a2b3c4d01"));
}

TEST_F(ReceivePath, FirmwareSearchReadsTheVersionBehindAOneByteDhcpValue) {
    upgradeOpen = true;
    upgrade.target = "001a2b3c4d01";
    Datagram d(cmd::DiscoveryReply, 0, 0x01, 1, 1); // interface version 1
    // The DHCP value is a single byte, so the version behind it is found only if the reader steps
    // over exactly that length.
    writeByteTlv(d.tlvs, tlv::Dhcp, 1);
    writeStringTlv(d.tlvs, tlv::FirmwareVersion, "1.0.7");
    receive(d);
    EXPECT_EQ(upgrade.found_, std::vector<std::string>{"1.0.7"});
}

TEST_F(ReceivePath, ProductFilterReadsTheNameBehindAOneByteDhcpValue) {
    settings.displayMode = 1;
    settings.acceptedFamily = 3;
    settings.filterSwitch = 1;
    Datagram d(cmd::DiscoveryReply, 0, 0x01, 2, 1);
    writeByteTlv(d.tlvs, tlv::Dhcp, 1);
    // If the name were not found behind the DHCP value, the reply would pass as one without a name
    // and the table would hold a row. The empty table proves that the name was read and refused.
    writeStringTlv(d.tlvs, tlv::ProductName, "Other switch");
    receive(d);
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(ReceivePath, TrapFromAMonitoredSwitchIsLoggedAndStored) {
    addMonitored(kSwitchIp, "001a2b3c4d01");
    Datagram d(cmd::Trap);
    d.tlvs.writeU32(kSwitchIp);
    d.tlvs.writeBytes("link down", 9);
    receive(d, 0x0A000001);
    EXPECT_EQ(host.alerts, 1);
    EXPECT_EQ(traps->count(), 1u);
    EXPECT_STREQ(traps->entry(0).addressText, "192.168.1.20");
    EXPECT_STREQ(traps->entry(0).eventText, "link down");
    const std::string ts = EventLog::formatTimestamp(1267798029);
    EXPECT_EQ(logText(), ts + " 192.168.1.20 Trap :link down\r\n");
}

TEST_F(ReceivePath, TrapWithAnAddressAndNoTextIsStoredWithAnEmptyText) {
    addMonitored(kSwitchIp, "001a2b3c4d01");
    Datagram d(cmd::Trap);
    d.tlvs.writeU32(kSwitchIp); // 44 bytes: the address and nothing behind it
    receive(d);
    EXPECT_EQ(traps->count(), 1u);
    EXPECT_STREQ(traps->entry(0).addressText, "192.168.1.20");
    EXPECT_STREQ(traps->entry(0).eventText, "");
    EXPECT_EQ(logText(), EventLog::formatTimestamp(1267798029) + " 192.168.1.20 Trap :\r\n");
}

// A LAN host forges 100,000 traps about a monitored switch in four seconds,
// each with another text, so that none folds. The switch's not-alive line
// from before the flood must still be in the log the viewer reads, with
// generations so small that the flood unlimited would fill them 130 times.
TEST_F(ReceivePath, AFloodOfDistinctTrapsKeepsTheEventsBeforeIt) {
    addMonitored(kSwitchIp, "001a2b3c4d01");
    std::time_t now = 1267798029;
    EventLog small(
            dir.string(), op, [&now] { return now; }, 64 << 10, 4);
    const std::string notAlive = EventLog::notAliveLine(small.timestamp(), "192.168.1.20");
    ASSERT_EQ(small.append(notAlive), 0);
    TrapFolder folder(small, *traps);
    ReceiveContext ctx{settings, *table, *traps, small, op, state, host, nullptr};
    ctx.trapFolder = &folder;
    constexpr int kFlood = 100000;
    constexpr int kSeconds = 4;
    for (int i = 0; i < kFlood; ++i) {
        if (i % (kFlood / kSeconds) == 0) {
            now += 1;
        }
        Datagram d(cmd::Trap);
        d.tlvs.writeU32(kSwitchIp);
        const std::string text = "forged " + std::to_string(i) + std::string(300, 'x');
        d.tlvs.writeBytes(text.data(), text.size());
        receiveDatagram(ctx, d.bytes.data(), d.size(), 0x0A000001);
    }
    folder.flush();
    EXPECT_EQ(host.alerts, kFlood); // every trap still counts as the switch's answer

    std::string bytes;
    ASSERT_EQ(readLogFile(small.path(), bytes), 0);
    EXPECT_EQ(bytes.substr(0, notAlive.size()), notAlive);
    // Each second: the switch's limit of lines, then one line counting the rest.
    const long perSecond = TrapFolder::kSwitchLimit + 1;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1 + kSeconds * perSecond);
    const std::string counted =
            TrapFolder::overLimitText(kFlood / kSeconds - TrapFolder::kSwitchLimit);
    EXPECT_NE(bytes.find(" 192.168.1.20 Trap :" + counted + "\r\n"), std::string::npos);
    EXPECT_EQ(traps->count(), static_cast<uint64_t>(kSeconds * perSecond));
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(ReceivePath, TrapAboutADiscoveredSwitchLeavesNoTrace) {
    receive(Datagram(cmd::DiscoveryReply));
    Datagram d(cmd::Trap);
    d.tlvs.writeU32(kSwitchIp);
    d.tlvs.writeBytes("x", 1);
    receive(d);
    EXPECT_EQ(host.alerts, 0);
    EXPECT_EQ(traps->count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "syslog.log"));
}

} // namespace
