#include "protocol/interface_table.h"

#include "fake_socket_api.h"
#include "protocol/socket_watcher.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeSocket;
using test::ip;

constexpr uint16_t P = 48710;
constexpr uint32_t kGroupHost = 0xEF0A0A0A; // 239.10.10.10
const uint8_t kMac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};

// Records watch/unwatch and checks that a socket is still open when its
// notifier goes: closing first would let a recycled number be watched.
class RecordingWatcher : public SocketWatcher {
public:
    explicit RecordingWatcher(test::FakeSocketApi& api) : api_(api) {}
    // The socket is recorded even when the call fails, so a failed watch still shows up in the
    // map.
    int watch(int socket, unsigned message) override {
        watched[socket] = message;
        return socket == failFor ? -1 : 0;
    }
    void unwatch(int socket) override {
        if (!api_.sockets[socket].open) {
            ++closedBeforeUnwatch;
        }
        watched.erase(socket);
    }
    std::map<int, unsigned> watched;
    // No socket has the number -1, so by default every watch succeeds.
    int failFor = -1;
    int closedBeforeUnwatch = 0;

private:
    test::FakeSocketApi& api_;
};

class InterfaceTableTest : public ::testing::Test {
protected:
    // The table is handed api, op and the watcher, so these are declared before it: they are
    // constructed first and outlive it.
    InterfaceTableTest() : watcher(api), table(P, kGroupHost, api, op) {
        table.setWatcher(&watcher);
        table.setReceiver([this](const SocketEventTarget& t) { received.push_back(t); });
    }

    // Adds an adapter with the addresses (mask /24) and settles.
    int addAdapter(const char* name, int index, std::vector<const char*> addresses) {
        // Returns the adapter's position in the table. An empty address list is allowed; some
        // tests use it to add the addresses themselves under one lock.
        int a;
        {
            std::lock_guard<std::mutex> guard(table.mutex());
            a = table.addAdapter(name, index, kMac);
            for (const char* address : addresses) {
                table.addAddress(a, ip(address), ip("255.255.255.0"));
            }
        }
        // Has to come after the guard's scope has ended: the table works under its mutex while
        // changing, and messages are shown once it is free.
        table.settle();
        return a;
    }

    // Returns a copy made under the lock. It keeps the old socket numbers and messages, so a test
    // can still look them up after the address has been removed or its sockets reopened.
    AddressEntry entry(int adapter, int address) {
        std::lock_guard<std::mutex> guard(table.mutex());
        return table.adapters()[static_cast<size_t>(adapter)]
                .addresses[static_cast<size_t>(address)];
    }

    // at() throws for a number the fake has not handed out. Closed sockets stay in the map with
    // open set to false, which is how closing is checked.
    const FakeSocket& socket(int fd) { return api.sockets.at(fd); }

    // Removes the listed addresses of adapter 0 (the others stay marked).
    void removeAddresses(std::vector<const char*> gone) {
        {
            std::lock_guard<std::mutex> guard(table.mutex());
            for (AddressEntry& e : table.adapters()[0].addresses) {
                e.present = true;
                for (const char* g : gone) {
                    e.present = e.present && e.address != ip(g);
                }
            }
            table.removeUnmarkedAddresses(0);
            // Clears the marks of the survivors, so that the next pass starts with every address
            // unmarked.
            for (AddressEntry& e : table.adapters()[0].addresses) {
                e.present = false;
            }
        }
        table.settle();
    }

    test::FakeSocketApi api;
    test::RecordingOperator op;
    RecordingWatcher watcher;
    InterfaceTable table;
    std::vector<SocketEventTarget> received;
};

// The first address of an adapter opens its broadcast and multicast sockets on INADDR_ANY and ties
// them to the device by name, while its unicast and TFTP sockets bind to the address itself. For a
// further address all four sockets bind to that address and no device is set.
TEST_F(InterfaceTableTest, FirstAddressBindsToTheAdapterFurtherOnesToTheirAddress) {
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    AddressEntry first = entry(0, 0);
    AddressEntry second = entry(0, 1);

    EXPECT_EQ(socket(first.unicastSocket).address, ip("10.0.0.5"));
    EXPECT_EQ(socket(first.unicastSocket).port, P + 1);
    EXPECT_EQ(socket(first.tftpSocket).address, ip("10.0.0.5"));
    EXPECT_EQ(socket(first.tftpSocket).port, kTftpLocalPort);
    EXPECT_TRUE(socket(first.tftpSocket).options.broadcast);

    const FakeSocket& broadcast = socket(first.broadcastSocket);
    EXPECT_EQ(broadcast.address, INADDR_ANY);
    EXPECT_EQ(broadcast.port, P);
    EXPECT_EQ(broadcast.options.device, "eth0");
    EXPECT_TRUE(broadcast.options.broadcast && broadcast.options.reuseAddress);
    EXPECT_EQ(broadcast.options.receiveBuffer, kReceiveBufferBytes);

    const FakeSocket& multicast = socket(first.multicastSocket);
    EXPECT_EQ(multicast.address, INADDR_ANY);
    EXPECT_EQ(multicast.port, P + 6);
    EXPECT_EQ(multicast.options.device, "eth0");
    EXPECT_TRUE(multicast.options.ownGroupsOnly);
    ASSERT_EQ(multicast.joins.size(), 1u);
    // A join is recorded as the group in network byte order and the interface index passed to
    // addAdapter, here 3.
    EXPECT_EQ(multicast.joins[0], std::make_pair(htonl(kGroupHost), 3));

    for (int fd : {second.unicastSocket, second.tftpSocket, second.broadcastSocket,
                   second.multicastSocket}) {
        EXPECT_EQ(socket(fd).address, ip("10.0.0.6"));
        EXPECT_TRUE(socket(fd).options.device.empty());
    }
    EXPECT_EQ(socket(second.broadcastSocket).port, P);
    EXPECT_EQ(socket(second.multicastSocket).port, P + 6);
    EXPECT_TRUE(op.messages().empty());
}

// A message number is 0x81F9 + 4 * slot + offset, with offset 0 for broadcast, 1 for multicast, 2
// for unicast and 3 for TFTP. The TFTP socket in slot 1 gets 0x81F9 + 4 + 3 = 0x8200.
TEST_F(InterfaceTableTest, SlotsGiveMessagesAndOnlyTftpIsNotWatched) {
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    AddressEntry first = entry(0, 0);
    AddressEntry second = entry(0, 1);
    EXPECT_EQ(first.broadcastMessage, 0x81F9u);
    EXPECT_EQ(first.multicastMessage, 0x81FAu);
    EXPECT_EQ(first.unicastMessage, 0x81FBu);
    EXPECT_EQ(first.tftpMessage, 0x81FCu);
    EXPECT_EQ(second.broadcastMessage, 0x81FDu);
    EXPECT_EQ(second.tftpMessage, 0x8200u);

    // Two addresses with three watched sockets each; the TFTP sockets have message numbers but no
    // notifier.
    EXPECT_EQ(watcher.watched.size(), 6u);
    EXPECT_EQ(watcher.watched[first.broadcastSocket], 0x81F9u);
    EXPECT_EQ(watcher.watched[first.multicastSocket], 0x81FAu);
    EXPECT_EQ(watcher.watched[first.unicastSocket], 0x81FBu);
    EXPECT_EQ(watcher.watched.count(first.tftpSocket), 0u);
}

TEST_F(InterfaceTableTest, RemovedAddressIsUnwatchedThenClosedAndItsSlotReused) {
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    // Copied before the removal, because afterwards index 0 belongs to 10.0.0.6.
    AddressEntry gone = entry(0, 0);
    removeAddresses({"10.0.0.5"});

    for (int fd :
         {gone.unicastSocket, gone.tftpSocket, gone.broadcastSocket, gone.multicastSocket}) {
        EXPECT_FALSE(socket(fd).open);
        EXPECT_EQ(watcher.watched.count(fd), 0u);
    }
    EXPECT_EQ(watcher.closedBeforeUnwatch, 0);
    EXPECT_EQ(api.badCloses, 0);

    // The remaining address takes over the adapter binding, with its own messages.
    AddressEntry heir = entry(0, 0);
    // The heir moves to index 0 but keeps slot 1, so its numbers still start at 0x81FD. Only the
    // binding changes, and the notifier has to follow to the socket that now carries it.
    EXPECT_EQ(heir.broadcastMessage, 0x81FDu);
    EXPECT_EQ(socket(heir.broadcastSocket).address, INADDR_ANY);
    EXPECT_EQ(socket(heir.broadcastSocket).options.device, "eth0");
    EXPECT_EQ(socket(heir.multicastSocket).options.device, "eth0");
    EXPECT_EQ(socket(heir.unicastSocket).address, ip("10.0.0.6"));
    EXPECT_EQ(watcher.watched[heir.broadcastSocket], 0x81FDu);

    {
        std::lock_guard<std::mutex> guard(table.mutex());
        table.addAddress(0, ip("10.0.0.7"), ip("255.255.255.0"));
    }
    // The new address stands at index 1 but takes the freed slot 0, so its messages start at
    // 0x81F9 again. Position in the list and slot are independent, and a message cannot be derived
    // from the index.
    EXPECT_EQ(entry(0, 1).broadcastMessage, 0x81F9u);
    EXPECT_EQ(socket(entry(0, 1).broadcastSocket).address, ip("10.0.0.7"));
}

// There are 24 slots. The 25th address gets slot -1 and no sockets, yet stays in the table so that
// it still counts as local.
TEST_F(InterfaceTableTest, TwentyFifthAddressIsKeptWithoutSockets) {
    std::vector<std::string> texts;
    std::vector<const char*> addresses;
    for (int i = 1; i <= 25; ++i) {
        texts.push_back("10.0.0." + std::to_string(i));
    }
    // The pointers are taken in a second loop, after texts has stopped growing: a reallocation
    // moves the strings and could leave earlier c_str() results dangling.
    for (const auto& t : texts) {
        addresses.push_back(t.c_str());
    }
    int before = 0;
    addAdapter("eth0", 3, {});
    {
        std::lock_guard<std::mutex> guard(table.mutex());
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(table.addAddress(0, ip(addresses[static_cast<size_t>(i)]), 0), 0);
        }
        // Taken after 24 addresses, so the later comparison shows that the 25th opened nothing.
        before = api.openSockets();
        EXPECT_EQ(table.addAddress(0, ip("10.0.0.25"), 0), -1);
    }
    EXPECT_TRUE(op.messages().empty()); // shown only once the lock is released
    table.settle();
    EXPECT_EQ(op.texts(), std::vector<std::string>{"Please define enough Event ID."});
    EXPECT_EQ(op.messages()[0].caption, "Error");
    EXPECT_EQ(op.messages()[0].style, kStyleError);
    EXPECT_EQ(api.openSockets(), before);
    AddressEntry last = entry(0, 24);
    EXPECT_EQ(last.slot, -1);
    EXPECT_EQ(last.unicastSocket, -1);
    EXPECT_TRUE(table.isLocalAddress(ip("10.0.0.25")));
    // Slot 23 is the last one: 0x81F9 + 4 * 23 = 0x8255.
    EXPECT_EQ(entry(0, 23).broadcastMessage, 0x8255u);
}

// The receive path asks these for every datagram without the table lock: the
// answers follow each change of the table, a mask changed in place included.
TEST_F(InterfaceTableTest, LocalAddressesFollowEveryChangeWithoutTheLock) {
    EXPECT_FALSE(table.isLocalAddress(ip("10.0.0.5")));
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    EXPECT_TRUE(table.isLocalAddress(ip("10.0.0.5")));
    EXPECT_TRUE(table.isOwnOrSubnetBroadcast(ntohl(ip("10.0.0.255"))));
    EXPECT_FALSE(table.isOwnOrSubnetBroadcast(ntohl(ip("10.0.0.7"))));

    removeAddresses({"10.0.0.5"});
    EXPECT_FALSE(table.isLocalAddress(ip("10.0.0.5")));
    EXPECT_TRUE(table.isLocalAddress(ip("10.0.0.6")));

    {
        std::lock_guard<std::mutex> guard(table.mutex());
        table.adapters()[0].addresses[0].mask = ip("255.255.0.0");
    }
    table.settle();
    EXPECT_FALSE(table.isOwnOrSubnetBroadcast(ntohl(ip("10.0.0.255"))));
    EXPECT_TRUE(table.isOwnOrSubnetBroadcast(ntohl(ip("10.0.255.255"))));

    table.closeAll();
    EXPECT_FALSE(table.isLocalAddress(ip("10.0.0.6")));
}

// One way to make opening an address fail. The create counter starts at 1 and no socket here binds
// to port 0, so a 0 in either field switches that failure off.
struct OpenFailureCase {
    const char* name;
    int failingCreate;    // 1 unicast, 2 TFTP, 3 broadcast, 4 multicast; 0 none
    uint16_t failingPort; // bind to this port fails; 0 none
    bool failJoin;
    const char* message;
};

class OpenFailureTest : public InterfaceTableTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, EachStepReportsItsOwnTextAndTheAddressStays) {
    const OpenFailureCase& c = GetParam();
    int creates = 0;
    // Counts the creates in the order in which the table opens the sockets, so the expected texts
    // depend on that order.
    api.failCreate = [&] { return ++creates == c.failingCreate; };
    api.failBind = [&](const FakeSocket&, uint32_t, uint16_t port) {
        return port == c.failingPort;
    };
    api.failJoin = [&](const FakeSocket&) { return c.failJoin; };
    addAdapter("eth0", 3, {"10.0.0.5"});
    EXPECT_EQ(op.texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(table.isLocalAddress(ip("10.0.0.5")));
    // A failed create or bind leaves the other three sockets open, so one failure does not stop
    // the remaining steps. After a failed join the multicast socket itself stays open too, which
    // makes four.
    EXPECT_EQ(api.openSockets(), c.failJoin ? 4 : 3);
}

// The texts are compared character by character, including the two spaces in the multicast bind
// text. Unicast and broadcast failures share their texts, so the text alone does not tell which of
// the two steps failed.
INSTANTIATE_TEST_SUITE_P(
        Steps, OpenFailureTest,
        ::testing::Values(
                OpenFailureCase{"UnicastCreate", 1, 0, false, "Create socket error."},
                OpenFailureCase{"UnicastBind", 0, P + 1, false, "Bind socket error"},
                OpenFailureCase{"TftpCreate", 2, 0, false, "Create tftp socket error."},
                OpenFailureCase{"TftpBind", 0, kTftpLocalPort, false, "Bind tftps socket error"},
                OpenFailureCase{"BroadcastCreate", 3, 0, false, "Create socket error."},
                OpenFailureCase{"BroadcastBind", 0, P, false, "Bind socket error"},
                OpenFailureCase{"MulticastCreate", 4, 0, false, "Creat Socket error"},
                OpenFailureCase{"MulticastBind", 0, P + 6, false, "Bind  socket error"},
                OpenFailureCase{"Join", 0, 0, true,
                                "Please check your network \nconnection.Utility will close."}),
        [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceTableTest, MulticastWatchFailureIsReported) {
    // The fake numbers sockets upwards from 100 in the order of creation, so 103 is the fourth
    // one.
    watcher.failFor = 100 + 3; // unicast, TFTP, broadcast, then the multicast socket
    addAdapter("eth0", 3, {"10.0.0.5"});
    EXPECT_EQ(op.texts(), std::vector<std::string>{"Multicast WSAAsyncSelect Error!"});
}

// If the device option is refused, the first address is treated like a further one: broadcast and
// multicast bind to its own address, and the operator is not told.
TEST_F(InterfaceTableTest, WithoutAdapterBindingTheFirstAddressBindsItsOwnAddress) {
    api.failDevice = true;
    addAdapter("eth0", 3, {"10.0.0.5"});
    EXPECT_EQ(socket(entry(0, 0).broadcastSocket).address, ip("10.0.0.5"));
    EXPECT_EQ(socket(entry(0, 0).multicastSocket).address, ip("10.0.0.5"));
    EXPECT_TRUE(op.messages().empty());
}

TEST_F(InterfaceTableTest, RoutesReadEventsOfBroadcastMulticastAndUnicastSockets) {
    addAdapter("eth0", 3, {});
    {
        std::lock_guard<std::mutex> guard(table.mutex());
        for (uint32_t i = 1; i <= 24; ++i) {
            table.addAddress(0, htonl(0x0A000000 + i), htonl(0xFFFFFF00));
        }
    }
    for (const auto& a : table.adapters()) {
        for (const auto& e : a.addresses) {
            for (int fd : {e.unicastSocket, e.tftpSocket, e.broadcastSocket, e.multicastSocket}) {
                // Every socket, TFTP included, holds a datagram from a foreign address. An event
                // that is not routed is therefore refused for its message or event code, not for
                // want of data.
                api.deliver(fd, ip("192.0.2.1"));
            }
        }
    }
    // 0x8257 is the unicast socket of the last slot (0x81F9 + 4 * 23 + 2), 0x81FC and 0x8200 are
    // TFTP sockets, and 0x81F4 lies below the range. The last row repeats a routable message with
    // another event code.
    const struct {
        uint32_t message;
        int event;
        bool routed;
    } cases[] = {{0x81FB, kReadEvent, true},  {0x81FD, kReadEvent, true},
                 {0x8257, kReadEvent, true},  {0x81F9, kReadEvent, true},
                 {0x81FC, kReadEvent, false}, {0x8200, kReadEvent, false},
                 {0x81F4, kReadEvent, false}, {0x81FB, 2, false}};
    for (const auto& c : cases) {
        received.clear();
        table.onSocketEvent(c.message, c.event);
        ASSERT_EQ(received.size(), c.routed ? 1u : 0u) << std::hex << c.message;
        if (c.routed) {
            EXPECT_EQ(received[0].socket, table.findSocketByMessage(c.message));
            EXPECT_EQ(received[0].message, c.message);
        }
    }
    EXPECT_EQ(received.size(), 0u);
    EXPECT_EQ(table.findSocketByMessage(0x8257), entry(0, 23).unicastSocket);
    EXPECT_EQ(table.findSocketByMessage(0x81F4), -1);
}

TEST_F(InterfaceTableTest, OwnDatagramsAreDroppedBeforeTheReceivePath) {
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    addAdapter("eth1", 4, {"192.168.1.10"});
    int fd = entry(0, 0).broadcastSocket;

    // Both senders are local, the second on another adapter: the check covers the addresses of the
    // whole table, not just those of the receiving adapter. One event empties both from the inbox.
    api.deliver(fd, ip("10.0.0.5"));
    api.deliver(fd, ip("192.168.1.10"));
    table.onSocketEvent(0x81F9, kReadEvent);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(api.sockets[fd].inbox.empty());

    // One event discards the own datagram at the head and goes on to the foreign one behind it,
    // which it reports without reading it.
    api.deliver(fd, ip("10.0.0.6"));
    api.deliver(fd, ip("10.0.0.77"));
    table.onSocketEvent(0x81F9, kReadEvent);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].kind, SocketKind::Broadcast);
    EXPECT_EQ(received[0].localAddress, ip("10.0.0.5"));
    EXPECT_EQ(api.sockets[fd].inbox.size(), 1u); // left for the receive path to read
}

TEST_F(InterfaceTableTest, FixedSocketsRetryTheBindOnceAndAreNotWatched) {
    int binds = 0;
    api.failBind = [&](const FakeSocket&, uint32_t, uint16_t port) {
        // The port test comes first, so only binds to P are counted: the first fails and the
        // second succeeds. Binds to P + 6 pass and leave the counter alone.
        return port == P && ++binds == 1;
    };
    ASSERT_EQ(table.openFixedSockets(), 0);
    EXPECT_TRUE(op.messages().empty());
    ASSERT_NE(api.boundTo(INADDR_ANY, P), nullptr);
    // The retry ends with address reuse switched on for the socket.
    EXPECT_TRUE(api.boundTo(INADDR_ANY, P)->options.reuseAddress);
    EXPECT_NE(api.boundTo(INADDR_ANY, P + 6), nullptr);
    EXPECT_TRUE(watcher.watched.empty());

    table.closeAll();
    EXPECT_EQ(api.openSockets(), 0);
}

TEST_F(InterfaceTableTest, FixedSocketFailuresEndStartUp) {
    const struct {
        int failingCreate;
        uint16_t failingPort;
        const char* message;
    } cases[] = {{1, 0, "Create socket error."},
                 {2, 0, "Creat Socket error"},
                 {0, P, "The Corvane has opened."},
                 {0, P + 6, "The Corvane has opened."}};
    for (const auto& c : cases) {
        // A fresh fake, operator and table for every case, so that neither messages nor sockets
        // carry over.
        test::FakeSocketApi fake;
        test::RecordingOperator recorder;
        InterfaceTable t(P, kGroupHost, fake, recorder);
        int creates = 0;
        fake.failCreate = [&] { return ++creates == c.failingCreate; };
        // Fails each bind to that port, so the retry fails as well. Either port gives the same
        // text.
        fake.failBind = [&](const FakeSocket&, uint32_t, uint16_t port) {
            return port == c.failingPort;
        };
        EXPECT_EQ(t.openFixedSockets(), -1);
        EXPECT_EQ(recorder.texts(), std::vector<std::string>{c.message});
    }
}

// Three addresses with four sockets each, plus the fixed ones, have to go in one call. Fixed
// sockets have no notifier, so the order of unwatching and closing concerns the address sockets.
TEST_F(InterfaceTableTest, CloseAllClosesEverySocketAfterItsNotifier) {
    addAdapter("eth0", 3, {"10.0.0.5", "10.0.0.6"});
    addAdapter("eth1", 4, {"192.168.1.10"});
    ASSERT_EQ(table.openFixedSockets(), 0);
    table.closeAll();
    EXPECT_EQ(api.openSockets(), 0);
    EXPECT_TRUE(watcher.watched.empty());
    EXPECT_EQ(watcher.closedBeforeUnwatch, 0);
    EXPECT_EQ(api.badCloses, 0);
    EXPECT_TRUE(table.adapters().empty());
}

} // namespace
} // namespace corvane
