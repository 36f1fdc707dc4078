#include "protocol/senders.h"

#include "fake_socket_api.h"
#include "protocol/codec.h"
#include "protocol/interface_table.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::ip;

constexpr uint16_t P = 48710;
constexpr uint32_t kGroupHost = 0xEF0A0A0A;
const uint8_t kMac1[6] = {0x00, 0x11, 0x11, 0x11, 0x11, 0x01};
const uint8_t kMac2[6] = {0x00, 0x22, 0x22, 0x22, 0x22, 0x02};

class SendersTest : public ::testing::Test {
protected:
    SendersTest() : table(P, kGroupHost, api, op), senders(table, op) {
        senders.setReasonSink([this](const std::string& r) { reasons.push_back(r); });
        // Fills 0xA0 to 0xC7. Bytes 20..25 start as 0xB4..0xB9, values found in neither test MAC,
        // so a sender MAC that was not written is noticed.
        for (size_t i = 0; i < 40; ++i) {
            datagram[i] = static_cast<uint8_t>(0xA0 + i); // any request; only 20..25 may change
        }
    }

    // Adds one adapter with its addresses in the order given, all under the same mask. The first
    // one listed becomes the adapter's first address, which matters for broadcast and multicast;
    // an empty list leaves an adapter with no address.
    void addAdapter(const char* name, const uint8_t mac[6], std::vector<const char*> addresses,
                    const char* mask) {
        {
            std::lock_guard<std::mutex> guard(table.mutex());
            // The interface index is the number of adapters so far plus 2: the first adapter gets
            // 2, the second 3. The multicast and neighbour tests expect these numbers.
            int a = table.addAdapter(name, static_cast<int>(table.adapters().size()) + 2, mac);
            for (const char* address : addresses) {
                table.addAddress(a, ip(address), ip(mask));
            }
        }
        table.settle();
    }

    // The two-adapter workstation: 192.168.1.10/24 and 10.0.0.5/8.
    void twoAdapters() {
        addAdapter("eth0", kMac1, {"192.168.1.10"}, "255.255.255.0");
        addAdapter("eth1", kMac2, {"10.0.0.5"}, "255.0.0.0");
    }

    std::vector<uint8_t> senderMac(const test::SentDatagram& d) {
        return {d.bytes.begin() + hdr::SenderMac, d.bytes.begin() + hdr::SenderMac + 6};
    }
    // Maps a datagram's descriptor back to the table entry that owns it. A result of 0 means no
    // entry has that socket and fails the comparison, since no test address is 0.
    uint32_t sourceOf(const test::SentDatagram& d) {
        // Broadcast and multicast sockets of a first address are bound to the
        // wildcard; tell them apart by the unicast socket of the same entry.
        for (const auto& a : table.adapters()) {
            for (const auto& e : a.addresses) {
                if (d.fd == e.unicastSocket || d.fd == e.broadcastSocket ||
                    d.fd == e.multicastSocket) {
                    return e.address;
                }
            }
        }
        return 0;
    }

    // Order matters: table is built from api and op, and senders from table and op, so each must
    // be declared after what it uses.
    test::FakeSocketApi api;
    test::RecordingOperator op;
    InterfaceTable table;
    Senders senders;
    std::vector<std::string> reasons;
    uint8_t datagram[kDatagramMax] = {};
};

// Copies the array into a vector so that EXPECT_EQ compares six values and not two pointers.
std::vector<uint8_t> bytes(const uint8_t mac[6]) {
    return {mac, mac + 6};
}

TEST_F(SendersTest, UnicastLeavesFromTheMatchingSubnetOnly) {
    twoAdapters();
    ASSERT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Monitor_Poll"), 0); // 192.168.1.20
    ASSERT_EQ(api.sent.size(), 1u);
    const auto& d = api.sent[0];
    EXPECT_EQ(d.from, ip("192.168.1.10"));
    EXPECT_EQ(d.to, ip("192.168.1.20"));
    EXPECT_EQ(d.port, P + 2);
    EXPECT_EQ(d.bytes.size(), 40u);
    EXPECT_EQ(senderMac(d), bytes(kMac1));
    // Everything but the sender MAC is the caller's request.
    std::vector<uint8_t> expected(datagram, datagram + 40);
    std::copy(kMac1, kMac1 + 6, expected.begin() + hdr::SenderMac);
    EXPECT_EQ(d.bytes, expected);
}

TEST_F(SendersTest, OffSubnetUnicastLeavesFromEveryAddressWithItsAdaptersMac) {
    twoAdapters();
    addAdapter("eth2", kMac1, {}, "255.255.255.0");
    ASSERT_EQ(senders.sendUnicast(0xAC100001, 40, datagram, "Configuration"), 0); // 172.16.0.1
    ASSERT_EQ(api.sent.size(), 2u);
    EXPECT_EQ(api.sent[0].from, ip("192.168.1.10"));
    EXPECT_EQ(senderMac(api.sent[0]), bytes(kMac1));
    EXPECT_EQ(api.sent[1].from, ip("10.0.0.5"));
    EXPECT_EQ(senderMac(api.sent[1]), bytes(kMac2));
    EXPECT_TRUE(op.messages().empty());
}

// eth0 has three addresses, yet one send gives one datagram per adapter: two broadcasts and two
// multicasts make four, not eight.
TEST_F(SendersTest, BroadcastAndMulticastLeaveOncePerAdapterFromItsFirstAddress) {
    addAdapter("eth0", kMac1, {"192.168.1.10", "192.168.1.11", "192.168.1.12"}, "255.255.255.0");
    addAdapter("eth1", kMac2, {"10.0.0.5"}, "255.0.0.0");
    ASSERT_EQ(senders.sendBroadcast(40, datagram, "Discovery"), 0);
    ASSERT_EQ(senders.sendMulticast(datagram, 40, "Discovery"), 0);
    ASSERT_EQ(api.sent.size(), 4u);

    const struct {
        uint32_t to;
        const char* from;
        const uint8_t* mac;
        // 0 in the broadcast rows means the index is not compared; 2 and 3 are the interface
        // indexes given out by addAdapter().
        int multicastIndex;
    } expected[] = {{INADDR_BROADCAST, "192.168.1.10", kMac1, 0},
                    {INADDR_BROADCAST, "10.0.0.5", kMac2, 0},
                    {htonl(kGroupHost), "192.168.1.10", kMac1, 2},
                    {htonl(kGroupHost), "10.0.0.5", kMac2, 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(api.sent[i].to, expected[i].to) << i;
        EXPECT_EQ(sourceOf(api.sent[i]), ip(expected[i].from)) << i;
        EXPECT_EQ(senderMac(api.sent[i]), bytes(expected[i].mac)) << i;
        EXPECT_EQ(api.sent[i].port, P + 2);
        if (expected[i].multicastIndex != 0) {
            EXPECT_EQ(api.sent[i].multicastIndex, expected[i].multicastIndex) << i;
        }
    }
}

// A send that would block ends in a return of 0 and no box. Both names are tried because POSIX
// lets EWOULDBLOCK and EAGAIN be different numbers, though they are equal on Linux.
TEST_F(SendersTest, WouldBlockIsNotAFailure) {
    twoAdapters();
    api.sendError = [](const test::FakeSocket&, uint32_t) { return EWOULDBLOCK; };
    EXPECT_EQ(senders.sendUnicast(0xAC100001, 40, datagram, "Monitor_Poll"), 0);
    EXPECT_EQ(senders.sendBroadcast(40, datagram, "Discovery"), 0);
    api.sendError = [](const test::FakeSocket&, uint32_t) { return EAGAIN; };
    EXPECT_EQ(senders.sendMulticast(datagram, 40, "Discovery"), 0);
    EXPECT_TRUE(op.messages().empty());
}

// Both adapters would fail here. A walk that went on after the first error would show two boxes,
// so the single message proves that it stops.
TEST_F(SendersTest, FirstFailureEndsTheWalkAndShowsTheLabelsErrorOnce) {
    twoAdapters();
    api.sendError = [](const test::FakeSocket&, uint32_t) { return ENETUNREACH; };
    EXPECT_EQ(senders.sendBroadcast(40, datagram, "Discovery"), -1);
    EXPECT_TRUE(api.sent.empty());
    ASSERT_EQ(op.messages().size(), 1u);
    EXPECT_EQ(op.messages()[0], (test::ShownMessage{"Discovery sento fail", "Error", kStyleError}));
}

// A box waits for the operator, so it must never be shown under the table lock.
class LockProbe : public Operator {
public:
    explicit LockProbe(std::mutex& m) : lock_(m) {}
    int showMessageBox(const std::string&, const std::string&, int) override {
        bool free = lock_.try_lock();
        if (free) {
            lock_.unlock();
        }
        shownUnlocked.push_back(free);
        return kResultOk;
    }
    std::vector<bool> shownUnlocked;

private:
    std::mutex& lock_;
};

// A second Senders works on the same table but reports to the probe. Both labels must lead to a
// box: one that gives only a reason, or nothing, would leave the vector short.
TEST_F(SendersTest, BoxesAreShownWithTheTableLockReleased) {
    twoAdapters();
    LockProbe probe(table.mutex());
    Senders probed(table, probe);
    api.sendError = [](const test::FakeSocket&, uint32_t) { return ENETUNREACH; };
    probed.sendUnicast(0xC0A80114, 40, datagram, "Configuration");
    probed.sendMulticast(datagram, 40, "");
    EXPECT_EQ(probe.shownUnlocked, (std::vector<bool>{true, true}));
}

// Asks sendFailure() directly, without sockets. The same label can end differently by sender: an
// empty one gives nothing for unicast, the Configuration text for broadcast and a text of its own
// for multicast. The 101 in the polling text is ENETUNREACH on Linux.
TEST_F(SendersTest, FailureTextsByLabelAndSender) {
    const SendKind U = SendKind::Unicast, B = SendKind::Broadcast, M = SendKind::Multicast;
    const struct {
        SendKind kind;
        const char* label;
        SendFailure::Route route;
        const char* text;
    } cases[] = {
            {U, "main_ontimer", SendFailure::Box, "Resend failed."},
            {U, "Monitor_Poll", SendFailure::Box, "polling error 101"},
            {U, "DHCP_Refresh", SendFailure::Box, "DHCP_Refresh Unicast set \nsend error"},
            {U, "hange_Password", SendFailure::Box, "Change_Password Unicast set \nsend error."},
            {U, "Change_Password", SendFailure::Nothing, ""},
            {U, "Configuration", SendFailure::Box, "Configuration Unicast set \nsend error."},
            {U, "Discovery", SendFailure::Nothing, ""},
            {U, "", SendFailure::Nothing, ""},
            {B, "Discovery", SendFailure::Box, "Discovery sento fail"},
            {B, "", SendFailure::Box, "Configuration Broadcast set \nsend error."},
            {B, "Configuration", SendFailure::Box, "Configuration Broadcast set \nsend error."},
            {M, "Discovery", SendFailure::Box, "Discovery sento fail"},
            {M, "Configuration", SendFailure::Box, "Configuration Multicast set \nsend error."},
            {M, "", SendFailure::Box, "Multicast set send error."},
    };
    for (const auto& c : cases) {
        SendFailure f = sendFailure(c.kind, c.label, ENETUNREACH);
        EXPECT_EQ(f.route, c.route) << c.label;
        EXPECT_EQ(f.text, c.text) << c.label;
    }
    // These two labels give the same reason for each kind of send, and the error number, here 1,
    // does not enter the text.
    for (SendKind k : {U, B, M}) {
        EXPECT_EQ(sendFailure(k, "Firmware_Upgrade", 1).text, "Upgrade trigger send error");
        EXPECT_EQ(sendFailure(k, "Firmware_Upgrade", 1).route, SendFailure::Reason);
        EXPECT_EQ(sendFailure(k, "search_Device", 1).text,
                  "Please make sure your computer has an IP address.");
        EXPECT_EQ(sendFailure(k, "search_Device", 1).route, SendFailure::Reason);
    }
}

TEST_F(SendersTest, PollingErrorNamesTheErrnoValue) {
    twoAdapters();
    api.sendError = [](const test::FakeSocket&, uint32_t) { return EHOSTUNREACH; };
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Monitor_Poll"), -1);
    EXPECT_EQ(op.texts(),
              std::vector<std::string>{"polling error " + std::to_string(EHOSTUNREACH)});
}

// The calls still return -1, but the texts go through the sink set in the fixture's constructor,
// in the order of the calls.
TEST_F(SendersTest, UpgradeFailuresBecomeTheReasonAndShowNoBox) {
    twoAdapters();
    api.sendError = [](const test::FakeSocket&, uint32_t) { return ENOBUFS; };
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Firmware_Upgrade"), -1);
    EXPECT_EQ(senders.sendMulticast(datagram, 40, "search_Device"), -1);
    EXPECT_TRUE(op.messages().empty());
    EXPECT_EQ(reasons, (std::vector<std::string>{"Upgrade trigger send error",
                                                 "Please make sure your computer has an IP "
                                                 "address."}));
}

// Having no address is not a send failure, so each call returns 0. Five calls leave two boxes and
// one reason, so at least two of them say nothing.
TEST_F(SendersTest, WithoutAnyAddressNothingLeavesAndTheOperatorIsToldOnce) {
    addAdapter("eth0", kMac1, {}, "255.255.255.0");
    const char* kNoAddress = "Please make sure your computer has an IP address.";
    EXPECT_EQ(senders.sendBroadcast(40, datagram, "Discovery"), 0);
    EXPECT_EQ(senders.sendMulticast(datagram, 40, "Discovery"), 0);
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Monitor_Poll"), 0);
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Configuration"), 0);
    EXPECT_EQ(senders.sendBroadcast(40, datagram, "search_Device"), 0);
    EXPECT_TRUE(api.sent.empty());
    EXPECT_EQ(op.texts(), (std::vector<std::string>{kNoAddress, kNoAddress}));
    EXPECT_EQ(reasons, std::vector<std::string>{kNoAddress});
}

// Here the address exists but socket creation fails, which differs from having no address: the
// sends return 0 and even the box about a missing IP address stays away.
TEST_F(SendersTest, AnAddressWithoutSocketsIsSkippedWithoutAFailure) {
    api.failCreate = [] { return true; };
    addAdapter("eth0", kMac1, {"192.168.1.10"}, "255.255.255.0");
    op.clear();
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Monitor_Poll"), 0);
    EXPECT_EQ(senders.sendBroadcast(40, datagram, "Discovery"), 0);
    EXPECT_TRUE(op.messages().empty());
}

// The only address in the switch's subnet has no sockets (no event slot was
// free for it): the request leaves from every other address, as for a switch
// outside every subnet, and not from nowhere.
TEST_F(SendersTest, FittingAddressWithoutSocketsFallsBackToTheOthers) {
    addAdapter("eth0", kMac1, {"10.0.0.5"}, "255.0.0.0");
    {
        std::lock_guard<std::mutex> guard(table.mutex());
        for (uint32_t i = 1; i < 24; ++i) {
            table.addAddress(0, htonl(0x0A000005 + i), htonl(0xFF000000));
        }
        table.addAdapter("eth1", 9, kMac2);
        table.addAddress(1, ip("192.168.1.10"), ip("255.255.255.0")); // the 25th: no slot
    }
    table.settle();
    op.clear();
    EXPECT_EQ(senders.sendUnicast(0xC0A80114, 40, datagram, "Monitor_Poll"), 0);
    ASSERT_EQ(api.sent.size(), 24u);
    EXPECT_EQ(sourceOf(api.sent[0]), ip("10.0.0.5"));
    EXPECT_EQ(api.sent[0].to, ip("192.168.1.20"));
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(SendersTest, NeighbourEntriesOnlyWhereTheAddressIsOnLinkRemovalsEverywhere) {
    twoAdapters(); // eth0 (index 2) 192.168.1.10/24, eth1 (index 3) 10.0.0.5/8
    const struct {
        const char* address;
        std::vector<int> added;
    } cases[] = {
            {"10.9.9.9", {3}},
            {"192.168.1.77", {2}},
            {"172.16.0.1", {}},
    };
    const uint8_t mac[6] = {2, 2, 3, 4, 5, 6};
    for (const auto& c : cases) {
        api.neighbours.clear();
        senders.createNeighbourEntries(ip(c.address), mac);
        senders.deleteNeighbourEntries(ip(c.address));
        std::vector<int> added, removed;
        for (const auto& n : api.neighbours) {
            EXPECT_EQ(n.address, ip(c.address)) << c.address;
            (n.add ? added : removed).push_back(n.index);
        }
        EXPECT_EQ(added, c.added) << c.address;
        EXPECT_EQ(removed, (std::vector<int>{2, 3})) << c.address;
    }
}

} // namespace
} // namespace corvane
