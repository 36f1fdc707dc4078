/*
 * Checks how the system's interface data becomes a list of adapters, and how a cycle of
 * AdapterThread brings an InterfaceTable and its sockets in line with that list. FakeInterfaces
 * holds the system state, which tests edit between cycles. The EnumerateAdapters tests pass it
 * straight to enumerateAdapters; the ReconcileTest ones call runCycle by hand and then compare the
 * table, the sockets of the fake API and the messages the operator recorded. Reading the table
 * means holding its mutex, which the fixture's helpers take themselves.
 */
#include "app/adapter_enumeration.h"

#include "fake_socket_api.h"
#include "platform/net_interfaces.h"
#include "protocol/interface_table.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::ip;

// The system as a list the test edits between cycles.
class FakeInterfaces : public NetInterfaceSource {
public:
    // Both outputs are filled even when failure is reported, so a caller that ignored the result
    // would still find adapters, and the tests that expect none would fail.
    int readAddresses(std::vector<LinkInfo>& l, std::vector<Ipv4Info>& a) override {
        l = links;
        a = addresses;
        return failAddresses ? -1 : 0;
    }
    int readInterfaceList(std::vector<InterfaceName>& out) override {
        out = names;
        return failNames ? -1 : 0;
    }
    // Enters the interface in both lists, links for readAddresses and names for readInterfaceList.
    // A test that wants it in just one pushes to that vector directly.
    void addLink(int index, const std::string& name, uint8_t macTail, bool loopback = false,
                 bool up = true) {
        LinkInfo link;
        link.up = up;
        link.index = index;
        link.name = name;
        link.mac[5] = macTail;
        link.loopback = loopback;
        links.push_back(link);
        names.push_back({index, name});
    }
    void addAddress(int index, const char* address, const char* mask) {
        addresses.push_back({index, ip(address), ip(mask)});
    }

    std::vector<LinkInfo> links;
    std::vector<Ipv4Info> addresses;
    std::vector<InterfaceName> names;
    bool failAddresses = false;
    bool failNames = false;
};

// The result follows the order of the name list, not the index: eth1 (5) comes before the long
// name (2), and the loopback is left out. Addresses are joined to their adapter by interface
// index, in the order the system gave them.
TEST(EnumerateAdapters, ListsInterfacesInOrderWithTheirMacAndAddresses) {
    FakeInterfaces sys;
    test::RecordingOperator op;
    sys.addLink(1, "lo", 0, true);
    sys.addLink(5, "eth1", 0x05);
    // Longer than an adapter name may be: of the 140 characters the first 127 are expected back.
    sys.addLink(2, std::string(140, 'n'), 0x02);
    sys.names.push_back({9, "tun0"}); // no link information: MAC stays zero
    sys.addAddress(1, "127.0.0.1", "255.0.0.0");
    sys.addAddress(2, "10.0.0.5", "255.0.0.0");
    sys.addAddress(5, "192.168.1.10", "255.255.255.0");
    sys.addAddress(2, "0.0.0.0", "0.0.0.0");
    sys.addAddress(2, "10.0.0.6", "255.0.0.0");
    sys.addAddress(7, "172.16.0.1", "255.255.0.0"); // interface not listed

    auto adapters = enumerateAdapters(sys, op);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "eth1");
    EXPECT_EQ(adapters[0].mac[5], 0x05);
    ASSERT_EQ(adapters[0].addresses.size(), 1u);
    EXPECT_EQ(adapters[0].addresses[0].mask, ip("255.255.255.0"));
    EXPECT_EQ(adapters[1].name, std::string(127, 'n'));
    ASSERT_EQ(adapters[1].addresses.size(), 2u);
    EXPECT_EQ(adapters[1].addresses[0].address, ip("10.0.0.5"));
    EXPECT_EQ(adapters[1].addresses[1].address, ip("10.0.0.6"));
    EXPECT_EQ(adapters[2].name, "tun0");
    EXPECT_EQ(adapters[2].mac[5], 0);
    EXPECT_TRUE(op.messages().empty());
}

TEST(EnumerateAdapters, AdaptersThatAreDownAreLeftOut) {
    FakeInterfaces sys;
    test::RecordingOperator op;
    // The last two arguments are loopback and up. The adapter has a good address below, so being
    // down is its one reason to be missing.
    sys.addLink(2, "eth0", 0x02, false, false);
    sys.addLink(3, "eth1", 0x03);
    sys.addAddress(2, "10.0.0.5", "255.0.0.0");
    sys.addAddress(3, "192.168.1.10", "255.255.255.0");
    std::vector<EnumeratedAdapter> adapters = enumerateAdapters(sys, op);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, "eth1");
}

TEST(EnumerateAdapters, FailuresShowTheirTextAndGiveNoAdapters) {
    // True makes the first read fail, false the second; each has its own message text, and either
    // must give an empty list although the fake still delivers data.
    for (bool snapshot : {true, false}) {
        FakeInterfaces sys;
        test::RecordingOperator op;
        sys.addLink(2, "eth0", 1);
        sys.addAddress(2, "10.0.0.5", "255.0.0.0");
        (snapshot ? sys.failAddresses : sys.failNames) = true;
        EXPECT_TRUE(enumerateAdapters(sys, op).empty());
        EXPECT_EQ(op.messages(),
                  (std::vector<test::ShownMessage>{
                          {snapshot ? "GetAdaptersInfo error" : "GetInterfaceInfo error", "Error",
                           kStyleError}}));
    }
}

class ReconcileTest : public ::testing::Test {
protected:
    // Sets up two adapters with one address each. Tests reach them by position: element 0 of
    // links, names and addresses belongs to eth0, element 1 to eth1.
    ReconcileTest() : table(48710, 0xEF0A0A0A, api, op), thread(table, sys, op) {
        sys.addLink(2, "eth0", 1);
        sys.addAddress(2, "192.168.1.10", "255.255.255.0");
        sys.addLink(3, "eth1", 2);
        sys.addAddress(3, "10.0.0.5", "255.0.0.0");
    }

    std::vector<std::string> layout() {
        std::lock_guard<std::mutex> guard(table.mutex());
        std::vector<std::string> out;
        for (const auto& a : table.adapters()) {
            for (const auto& e : a.addresses) {
                char mask[16];
                inet_ntop(AF_INET, &e.mask, mask, sizeof mask);
                char address[16];
                inet_ntop(AF_INET, &e.address, address, sizeof address);
                out.push_back(a.name + " " + address + "/" + mask);
                // The present flags have to be down again once a cycle is over; checking them here
                // covers each test that asks for the layout.
                EXPECT_FALSE(e.present);
            }
            EXPECT_FALSE(a.present);
        }
        return out;
    }
    // Takes the mutex like layout(), with the same restriction. It gives -1 when no entry has the
    // address, so -1 does not tell a missing entry from one that holds no socket.
    int unicastSocketOf(const char* address) {
        std::lock_guard<std::mutex> guard(table.mutex());
        for (const auto& a : table.adapters()) {
            for (const auto& e : a.addresses) {
                if (e.address == ip(address)) {
                    return e.unicastSocket;
                }
            }
        }
        return -1;
    }

    // Members are built in the order they are declared: sys, api and op have to stand before the
    // table and the thread, which are constructed from them.
    FakeInterfaces sys;
    test::FakeSocketApi api;
    test::RecordingOperator op;
    InterfaceTable table;
    AdapterThread thread;
};

TEST_F(ReconcileTest, FirstCycleOpensEveryAddressAndAgainChangesNothing) {
    sys.addLink(4, "eth2", 3); // no address: no entry
    sys.addAddress(2, "192.168.1.11", "255.255.255.0");
    thread.runCycle();
    EXPECT_EQ(layout(), (std::vector<std::string>{"eth0 192.168.1.10/255.255.255.0",
                                                  "eth0 192.168.1.11/255.255.255.0",
                                                  "eth1 10.0.0.5/255.0.0.0"}));
    // Each address has four sockets, so three addresses make 12.
    int sockets = api.openSockets();
    EXPECT_EQ(sockets, 12);
    thread.runCycle();
    EXPECT_EQ(api.openSockets(), sockets);
    EXPECT_EQ(api.sockets.size(), 12u); // nothing reopened
    EXPECT_TRUE(op.messages().empty());
}

// Taking an adapter down closes its sockets at the next cycle, bringing it
// up opens them again.
TEST_F(ReconcileTest, AdapterTakenDownLosesItsSocketsUntilItIsUpAgain) {
    thread.runCycle();
    sys.links[0].up = false;
    thread.runCycle();
    EXPECT_EQ(layout(), std::vector<std::string>{"eth1 10.0.0.5/255.0.0.0"});
    sys.links[0].up = true;
    thread.runCycle();
    EXPECT_EQ(layout().size(), 2u);
    EXPECT_EQ(api.openSockets(), 8);
}

// The 25th address waits without sockets; once another address goes, the
// freed slot is its at the next cycle.
TEST_F(ReconcileTest, FreedEventSlotGoesToAWaitingAddress) {
    // Puts all 25 addresses on interface 2. The sum is in host order and htonl turns it into the
    // network order the entries use: i = 25 gives 0x0A000019, which is 10.0.0.25.
    sys.addresses.clear();
    for (int i = 1; i <= 25; ++i) {
        sys.addresses.push_back(
                {2, htonl(0x0A000000u + static_cast<uint32_t>(i)), ip("255.0.0.0")});
    }
    thread.runCycle();
    EXPECT_EQ(op.texts(), std::vector<std::string>{"Please define enough Event ID."});
    EXPECT_EQ(unicastSocketOf("10.0.0.25"), -1);
    sys.addresses.erase(sys.addresses.begin() + 4); // 10.0.0.5, slot 4
    thread.runCycle();
    const int fd = unicastSocketOf("10.0.0.25");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(api.sockets[fd].address, ip("10.0.0.25"));
    // Locked only now, because unicastSocketOf above takes the same mutex. The reference e points
    // into the table and is used while the lock is held, as is findSocketByMessage.
    std::lock_guard<std::mutex> guard(table.mutex());
    const AddressEntry& e = table.adapters()[0].addresses.back();
    EXPECT_EQ(e.slot, 4);
    // A slot owns four consecutive message numbers and the unicast one has offset 2: slot 4 gives
    // 0x81F9 + 16 + 2 = 0x820B.
    EXPECT_EQ(e.unicastMessage, 0x81F9u + 4 * 4 + 2);
    EXPECT_EQ(table.findSocketByMessage(e.unicastMessage), fd);
    // Still the one message from the first cycle: the second found a free slot and had nothing to
    // complain about.
    EXPECT_EQ(op.texts().size(), 1u);
}

// An entry is recognised by its address, so a new mask updates it where it stands. Reopening would
// show as another socket number or a closed old one.
TEST_F(ReconcileTest, MaskChangeIsTakenInPlace) {
    thread.runCycle();
    int before = unicastSocketOf("10.0.0.5");
    sys.addresses[1].mask = ip("255.255.0.0");
    thread.runCycle();
    EXPECT_EQ(layout()[1], "eth1 10.0.0.5/255.255.0.0");
    EXPECT_EQ(unicastSocketOf("10.0.0.5"), before);
    EXPECT_TRUE(api.sockets[before].open);
}

TEST_F(ReconcileTest, VanishedAddressAndAdapterLoseTheirSockets) {
    sys.addAddress(2, "192.168.1.11", "255.255.255.0");
    thread.runCycle();
    int gone = unicastSocketOf("192.168.1.10");
    int eth1 = unicastSocketOf("10.0.0.5");
    sys.addresses.erase(sys.addresses.begin()); // 192.168.1.10
    sys.addresses.erase(sys.addresses.begin()); // 10.0.0.5: eth1 has none left
    thread.runCycle();
    EXPECT_EQ(layout(), std::vector<std::string>{"eth0 192.168.1.11/255.255.255.0"});
    EXPECT_FALSE(api.sockets[gone].open);
    EXPECT_FALSE(api.sockets[eth1].open);
    // The one address left keeps its four sockets.
    EXPECT_EQ(api.openSockets(), 4);
    EXPECT_EQ(api.badCloses, 0);
}

// Renamed, or the same name on a new interface index (the interface was
// deleted and created again within one period, keeping its address): either
// way a new adapter, whose sockets are opened anew.
struct ReplacedAdapter {
    // What eth1 with index 3 becomes before the second cycle. One case changes just the name, the
    // other just the index, so each alone must be enough to count as a new adapter.
    const char* name;
    int index;
};

class ReplacedAdapterTest : public ReconcileTest,
                            public ::testing::WithParamInterface<ReplacedAdapter> {};

TEST_P(ReplacedAdapterTest, IsANewAdapterWithNewSockets) {
    const ReplacedAdapter& c = GetParam();
    thread.runCycle();
    int before = unicastSocketOf("10.0.0.5");
    sys.links[1].name = sys.names[1].name = c.name;
    // The three lists are joined by index, so all of them have to change together; an address left
    // at the old index would belong to no listed interface.
    sys.links[1].index = sys.names[1].index = sys.addresses[1].index = c.index;
    thread.runCycle();
    EXPECT_EQ(layout(), (std::vector<std::string>{"eth0 192.168.1.10/255.255.255.0",
                                                  std::string(c.name) + " 10.0.0.5/255.0.0.0"}));
    EXPECT_FALSE(api.sockets[before].open);
    EXPECT_NE(unicastSocketOf("10.0.0.5"), before);
    // Four sockets of the replaced adapter were closed and four opened, next to the four of eth0,
    // which did not change.
    EXPECT_EQ(api.openSockets(), 8);
    std::lock_guard<std::mutex> guard(table.mutex());
    EXPECT_EQ(table.adapters().back().index, c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedAdapterTest,
                         ::testing::Values(ReplacedAdapter{"lan1", 3}, ReplacedAdapter{"eth1", 7}));

// A failed enumeration gives an empty list, and the cycle treats that like a system without
// adapters: entries go and sockets close. The next good cycle builds them again.
TEST_F(ReconcileTest, FailedEnumerationEmptiesTheTableUntilItRecovers) {
    thread.runCycle();
    sys.failAddresses = true;
    thread.runCycle();
    EXPECT_TRUE(layout().empty());
    EXPECT_EQ(api.openSockets(), 0);
    EXPECT_EQ(op.texts(), std::vector<std::string>{"GetAdaptersInfo error"});
    sys.failAddresses = false;
    thread.runCycle();
    EXPECT_EQ(layout().size(), 2u);
}

TEST_F(ReconcileTest, ThreadRunsACycleAtOnceAndStopsWithoutWaitingThePeriod) {
    // With a period of an hour, a first cycle that waited for the period, or a stop() that did,
    // would keep the test from ending.
    AdapterThread slow(table, sys, op, std::chrono::hours(1));
    slow.start();
    // Two addresses with four sockets each: at 8 the first cycle has opened what it should.
    while (api.openSockets() < 8) {
        std::this_thread::yield();
    }
    slow.stop();
    EXPECT_EQ(layout().size(), 2u);
}

} // namespace
} // namespace corvane
