#include "app/discovery.h"

#include "app/device_table.h"
#include "app/monitor_file.h"
#include "app/monitor_file_record.h"
#include "base/settings.h"
#include "protocol/codec.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;

namespace {

struct Sent {
    std::string kind;
    std::string label;
    std::vector<uint8_t> bytes;
};

class FakeSender : public DiscoverySender {
public:
    int broadcastResult = 0;
    int multicastResult = 0;
    std::vector<Sent> sent;

    // The two overrides take length and datagram in opposite order, so only sendMulticast has to
    // swap them for record. The call is recorded whatever result is returned, so a failed send
    // still counts as sent.
    int sendBroadcast(int length, uint8_t* datagram, const std::string& label) override {
        record("broadcast", length, datagram, label);
        return broadcastResult;
    }
    int sendMulticast(uint8_t* datagram, int length, const std::string& label) override {
        record("multicast", length, datagram, label);
        return multicastResult;
    }

private:
    void record(const char* kind, int length, uint8_t* datagram, const std::string& label) {
        // The bytes are copied before the marker is written below. A 0xEE in a recorded datagram
        // therefore means that its buffer had already been through an earlier send.
        sent.push_back({kind, label, {datagram, datagram + length}});
        // The real senders write the adapter's MAC into the caller's buffer.
        datagram[hdr::SenderMac] = 0xEE;
    }
};

// n keeps the records apart: 2 gives address 0x0A090002 and MAC text 001122334412. Keep n between
// 0 and 89, so that the suffix has two digits and the MAC twelve.
DeviceRecord reply(int n, int command) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A090000u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    setText(r.macText, "0011223344" + std::to_string(10 + n));
    r.interfaceVersion = 2;
    r.replyCommand = static_cast<uint16_t>(command);
    return r;
}

struct DiscoveryCommand : ::testing::Test {
    Settings settings;
    test::RecordingOperator op;
    // Members are initialised in the order they are declared, so settings and op must stay above
    // table.
    DeviceTable table{settings, op};
    FakeSender sender;

    // One Monitor List switch (slot 0, answered) and two discovered ones.
    void SetUp() override {
        DeviceRecord monitored = reply(1, cmd::PollReply);
        monitored.listState = Monitored;
        monitored.answered = 1;
        std::vector<uint8_t> bytes;
        appendMonitorFileRecord(toMonitorFileRecord(monitored), bytes);
        ASSERT_EQ(loadStartupBytes(table, bytes), 1);
        table.applyReply(reply(2, cmd::DiscoveryReply));
        table.applyReply(reply(3, cmd::DiscoveryReply));
        ASSERT_EQ(table.countDiscovered(), 2);
    }
};

const uint32_t kProtocolId = 0x01945AE0;

TEST_F(DiscoveryCommand, DiscoveryEmptiesTheDiscoveryListCountsPollsAndSendsBoth) {
    EXPECT_EQ(runDiscovery(table, sender, kProtocolId), 0);

    EXPECT_EQ(table.countDiscovered(), 0);
    EXPECT_EQ(table.countMonitored(), 1);
    // The answered mark of the monitored switch was cleared, its count kept at 0.
    DeviceRecord m = table.record(0);
    EXPECT_EQ(m.answered, 0);
    EXPECT_EQ(m.missedPolls, 0);

    ASSERT_EQ(sender.sent.size(), 2u);
    for (const Sent& s : sender.sent) {
        EXPECT_EQ(s.label, "Discovery");
        // This has to be an ASSERT, because the header is read and a byte indexed below.
        ASSERT_EQ(s.bytes.size(), kHeaderSize);
        ReplyHeader h = readReplyHeader(s.bytes.data(), s.bytes.size());
        EXPECT_EQ(h.command, cmd::Discovery);
        EXPECT_EQ(h.protocolId, kProtocolId);
        EXPECT_EQ(h.protocolVersion, 2);
        // Built afresh: no sender MAC left behind by the broadcast.
        EXPECT_EQ(s.bytes[hdr::SenderMac], 0);
    }
    EXPECT_EQ(sender.sent[0].kind, "broadcast");
    EXPECT_EQ(sender.sent[1].kind, "multicast");
}

// The list is emptied even though the broadcast fails, so clearing does not depend on a successful
// send.
TEST_F(DiscoveryCommand, DiscoveryWhoseBroadcastFailsSendsNoMulticast) {
    sender.broadcastResult = -1;
    EXPECT_EQ(runDiscovery(table, sender, kProtocolId), -1);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].kind, "broadcast");
    EXPECT_EQ(table.countDiscovered(), 0);
}

TEST_F(DiscoveryCommand, DiscoveryReturnsTheMulticastResult) {
    sender.multicastResult = -1;
    EXPECT_EQ(runDiscovery(table, sender, kProtocolId), -1);
    EXPECT_EQ(sender.sent.size(), 2u);
}

// Unlike runDiscovery, the search step goes on after a failed broadcast and returns only the
// multicast result: -1 and 0 give 0, while 0 and -1 give -1.
TEST_F(DiscoveryCommand, SearchStepSendsTheSharedRequestBothWaysWhateverTheBroadcastGave) {
    const struct {
        int broadcast;
        int multicast;
    } cases[] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.broadcast) + "/" + std::to_string(c.multicast));
        // All four cases share one fixture, so without this the second case would find four
        // datagrams instead of two.
        sender.sent.clear();
        sender.broadcastResult = c.broadcast;
        sender.multicastResult = c.multicast;
        // Declared inside the loop so that each case starts from a zeroed request, free of the
        // marker the fake sender writes.
        uint8_t request[kDatagramMax] = {};
        buildPlainHeader(request, cmd::Discovery, kProtocolId);
        DeviceRecord before = table.record(0);

        EXPECT_EQ(runSearchStep(table, sender, request, kHeaderSize), c.multicast);

        ASSERT_EQ(sender.sent.size(), 2u);
        EXPECT_EQ(sender.sent[0].kind, "broadcast");
        EXPECT_EQ(sender.sent[1].kind, "multicast");
        EXPECT_EQ(sender.sent[0].label, "search_Device");
        EXPECT_EQ(sender.sent[1].label, "search_Device");
        EXPECT_EQ(table.countDiscovered(), 0);
        // No poll is counted for a search.
        EXPECT_EQ(table.record(0).answered, before.answered);
        EXPECT_EQ(table.record(0).missedPolls, before.missedPolls);
    }
}

} // namespace
