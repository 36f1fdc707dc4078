// The engine on loopback: one adapter "lo" with the local address 127.0.0.2,
// switches played by sockets on other 127.0.0.x addresses. A socket layer
// that lets only loopback traffic through keeps every broadcast, multicast
// and group report on the machine (they are recorded instead).

#include "app/engine/engine.h"

#include "app/device_table.h"
#include "app/monitor_file_record.h"
#include "app/settings_file.h"
#include "base/settings.h"
#include "log/event_log.h"
#include "platform/net_interfaces.h"
#include "platform/udp_socket.h"
#include "protocol/codec.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_path.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"
#include "recording_operator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;
using test::ensureApp;
using test::runUntil;

namespace {

constexpr uint32_t kProtocolId = 0x0BADCAFE;
// These addresses are in host byte order. They pass through htonl wherever a socket address or an
// adapter entry is filled, while writeMonitorFile stores them as they are.
constexpr uint32_t kLocal = 0x7F000002;  // 127.0.0.2, the workstation
constexpr uint32_t kSwitch = 0x7F000001; // 127.0.0.1
constexpr uint32_t kGroup = 0xEFFF4D4D;  // 239.255.77.77

// Every datagram to an address outside 127/8, and every group report, is
// recorded rather than sent.
class LoopbackOnlyApi : public SocketApi {
public:
    struct Held {
        uint32_t to; // network order
        uint16_t port;
    };

    int createUdp() override { return sys().createUdp(); }
    int configure(int s, const SocketOptions& o) override { return sys().configure(s, o); }
    int bind(int s, uint32_t a, uint16_t p) override { return sys().bind(s, a, p); }
    int joinGroup(int s, uint32_t g, uint32_t l, int i) override {
        return sys().joinGroup(s, g, l, i);
    }
    int setMulticastInterface(int s, uint32_t l, int i) override {
        return sys().setMulticastInterface(s, l, i);
    }
    int sendTo(int s, uint32_t to, uint16_t port, const uint8_t* d, size_t n) override {
        if ((ntohl(to) >> 24) != 127) {
            std::lock_guard<std::mutex> g(lock_);
            held_.push_back({to, port});
            return 0;
        }
        return sys().sendTo(s, to, port, d, n);
    }
    int receiveBatch(int s, std::span<ReceivedDatagram> batch, bool wait) override {
        return sys().receiveBatch(s, batch, wait);
    }
    int peekSource(int s, uint32_t& a, uint16_t& p) override { return sys().peekSource(s, a, p); }
    void discard(int s) override { sys().discard(s); }
    void close(int s) override { sys().close(s); }
    int sendRawReport(uint32_t, uint16_t, uint32_t destination, const uint8_t*, size_t) override {
        std::lock_guard<std::mutex> g(lock_);
        reports_.push_back(destination);
        return 0;
    }
    // Both calls report success without doing anything, so a test leaves the machine's neighbour
    // table as it was.
    int setNeighbour(int, uint32_t, const uint8_t*) override { return 0; }
    int removeNeighbour(int, uint32_t) override { return 0; }

    // Returns a copy made under the lock, as reports() does, so a test can look at the list while
    // the engine's threads may still be adding to it.
    std::vector<Held> held() const {
        std::lock_guard<std::mutex> g(lock_);
        return held_;
    }
    std::vector<uint32_t> reports() const {
        std::lock_guard<std::mutex> g(lock_);
        return reports_;
    }

private:
    static SocketApi& sys() { return systemSocketApi(); }
    mutable std::mutex lock_;
    std::vector<Held> held_;
    std::vector<uint32_t> reports_;
};

class LoopbackAdapter : public NetInterfaceSource {
public:
    int readAddresses(std::vector<LinkInfo>& links, std::vector<Ipv4Info>& addresses) override {
        LinkInfo l;
        l.index = index();
        l.name = "lo";
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
        std::copy(mac, mac + 6, l.mac);
        links.push_back(l);
        addresses.push_back({index(), htonl(kLocal), htonl(0xFF000000)});
        return 0;
    }
    int readInterfaceList(std::vector<InterfaceName>& out) override {
        out.push_back({index(), "lo"});
        return 0;
    }
    // Looked up on each call instead of assuming a number; if_nametoindex gives 0 if no interface
    // is called "lo".
    static int index() { return static_cast<int>(if_nametoindex("lo")); }
};

// Only notes which operation the engine asks to run again and does not perform it, so a test can
// compare the codes.
class RecordingHost : public ReceiveHost {
public:
    void rerunPendingOperation(int op) override { reruns.push_back(op); }
    std::vector<int> reruns;
};

// Listing /proc/self/fd itself holds a descriptor open, which is counted too. Each count contains
// that extra one, so comparing two counts is still exact.
int countEntries(const char* folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

// A reply as a switch sends it: header, then the TLVs given.
std::vector<uint8_t> replyDatagram(uint16_t command, const uint8_t mac[6], uint16_t result = 0,
                                   uint16_t sequence = 0) {
    std::vector<uint8_t> d(kHeaderSize);
    ReplyHeader h;
    h.protocolVersion = 2;
    h.productFamily = 1;
    std::copy(mac, mac + 6, h.switchMac);
    h.interfaceVersion = 2;
    h.command = command;
    h.resultCode = result;
    h.protocolId = kProtocolId;
    h.sequence = sequence;
    // The buffer already has kHeaderSize bytes at this point, because writeReplyHeader gets only a
    // bare pointer and cannot make room itself.
    writeReplyHeader(d.data(), h);
    return d;
}

class EngineOnLoopback : public ::testing::Test {
protected:
    std::filesystem::path folder;
    // The engine receives plain pointers to op, host, api and adapter, so these must outlive it.
    // They are declared before the engine and are therefore destroyed after it.
    test::RecordingOperator op;
    LoopbackOnlyApi api;
    LoopbackAdapter adapter;
    RecordingHost host;
    Settings settings;
    std::unique_ptr<Engine> engine;
    std::vector<int> peers;

    void SetUp() override {
        ensureApp();
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::random_device rd;
        settings.protocolId = kProtocolId;
        // Draws a base port between 20000 and 59992 in steps of 8, so two runs with different
        // draws cannot overlap in offsets 0 to 7. A draw of 3 gives 20024, and port(2) is then
        // 20026.
        settings.basePort = static_cast<uint16_t>(20000 + 8 * (rd() % 5000));
        settings.groupAddress = kGroup;
        // The group is held both as a number and as text, and the two must name the same address.
        std::snprintf(settings.groupText, sizeof settings.groupText, "239.255.77.77");
    }

    void TearDown() override {
        // The engine goes first, since it still uses the sockets' traffic and writes its log in
        // the folder removed below.
        engine.reset();
        for (int s : peers) {
            ::close(s);
        }
        std::filesystem::remove_all(folder);
    }

    uint16_t port(int offset) const { return static_cast<uint16_t>(settings.basePort + offset); }

    // Settings are copied into the setup here, so a test changes them, and writes any
    // configuration file, before this call. An engine still in place is destroyed only after the
    // new one has been constructed, which is why tests that start two in a row call reset() in
    // between.
    void makeEngine() {
        EngineSetup s;
        s.configFolder = folder.string();
        s.op = &op;
        s.host = &host;
        s.sockets = &api;
        s.interfaces = &adapter;
        s.settings = settings;
        s.adapterPeriod = std::chrono::milliseconds(100);
        engine = std::make_unique<Engine>(std::move(s));
    }

    // A switch's socket on 127.0.0.x, port 0 for any.
    int peer(uint32_t address, uint16_t p = 0) {
        // Non-blocking, so that receive() returns at once when nothing has arrived.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(p);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed bind is
        // reported and the test goes on with the socket.
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << errno;
        // TearDown closes what is listed here; a test need not close its peers.
        peers.push_back(s);
        return s;
    }

    // To the workstation's unicast socket (P + 1).
    void sendToEngine(int s, const std::vector<uint8_t>& d) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLocal);
        a.sin_port = htons(port(1));
        // A failed assertion leaves only this helper, not the test that called it. The source
        // address the engine sees is the one the peer was bound to, and that is how a test chooses
        // which switch is speaking.
        ASSERT_EQ(::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(d.size()));
    }

    static std::vector<uint8_t> receive(int s) {
        std::vector<uint8_t> d(kDatagramMax);
        ssize_t n = ::recv(s, d.data(), d.size(), 0);
        // An error, including an empty queue, becomes an empty vector, so callers check the size
        // before they read a header.
        d.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return d;
    }

    std::string syslog() const {
        // A log that does not exist yet reads as an empty string.
        std::ifstream in(folder / "syslog.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void writeMonitorFile(uint32_t address, const char* macText) {
        DeviceRecord r = makeReplyRecord();
        r.protocolId = kProtocolId;
        r.ipAddress = address;
        dottedText(address, r.ipText);
        setText(r.macText, macText);
        r.listState = Monitored;
        r.knownMarker = 1;
        r.interfaceVersion = 2;
        r.productFamily = 1;
        const MonitorFileRecord file = toMonitorFileRecord(r);
        std::ofstream out(folder / "monitor.cfg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
    }
};

// The three differ only in the last byte. Written as text, kMacA is "00112233440a", the form used
// for pendingMac and in the monitor file.
const uint8_t kMacA[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x0a};
const uint8_t kMacB[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x0b};
const uint8_t kMacC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x0c};

TEST_F(EngineOnLoopback, StartAndCloseLeaveNoThreadOrDescriptorBehind) {
    makeEngine(); // a first engine warms up what the process keeps (netlink, Qt)
    ASSERT_EQ(engine->start(), 0);
    engine.reset();
    // Measured once the engine is made: its call queues hold a wake-up
    // descriptor each for as long as the engine lives.
    makeEngine();
    const int threads = countEntries("/proc/self/task");
    const int descriptors = countEntries("/proc/self/fd");

    ASSERT_EQ(engine->start(), 0);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_GT(countEntries("/proc/self/task"), threads);
    ASSERT_TRUE(runUntil([&] { return engine->pollCycles() >= 1; }));
    engine->close();

    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
    // The start-up group report went to the group, whatever the enable flag.
    ASSERT_FALSE(api.reports().empty());
    EXPECT_EQ(api.reports().front(), htonl(kGroup));
    engine->close(); // a second close does nothing
}

TEST_F(EngineOnLoopback, FifosAsConfigurationFilesAreUnreadableFilesNotAHang) {
    ASSERT_EQ(mkfifo((folder / "define.ecf").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "monitor.cfg").c_str(), 0644), 0);
    {
        // define.ecf is read when the setup gives no settings.
        EngineSetup s;
        s.configFolder = folder.string();
        s.op = &op;
        s.sockets = &api;
        s.interfaces = &adapter;
        Engine reading(std::move(s));
        EXPECT_EQ(op.texts(),
                  (std::vector<std::string>{"Define.ecf checksum error.", kSettingsFailedText}));
    }
    // The window starts with an empty list and says why; the file is kept.
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    EXPECT_EQ(engine->table().rowCount(), 0);
    ASSERT_EQ(op.texts().size(), 3u);
    EXPECT_EQ(op.texts()[2],
              "monitor.cfg could not be read:\nnot a regular file\nThe file is kept as it is.");
}

TEST_F(EngineOnLoopback, DiscoveryLeavesByBroadcastThenMulticast) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    EXPECT_EQ(engine->discover(), 0);
    std::vector<LoopbackOnlyApi::Held> held = api.held();
    // Exactly two also means that start() sent no datagram beyond loopback; its group report is
    // kept in the separate list read by reports().
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].to, htonl(INADDR_BROADCAST));
    EXPECT_EQ(held[1].to, htonl(kGroup));
    EXPECT_EQ(held[0].port, port(2));
    EXPECT_EQ(held[1].port, port(2));
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(op.messages().empty()) << op.texts().front();
}

// Liveness end to end: polls reach the switch, a silent switch is declared
// not alive, and its next answer brings it back.
TEST_F(EngineOnLoopback, SilentMonitoredSwitchIsLoggedNotAliveAndComesBack) {
    writeMonitorFile(kSwitch, "00112233440a");
    // Bound to base port + 2, where polls are sent. With any other port the switch would receive
    // none.
    int sw = peer(kSwitch, port(2));
    settings.reportFlag = 0;
    makeEngine();
    engine->setPollPeriodMs(100);
    ASSERT_EQ(engine->start(), 0);
    ASSERT_EQ(engine->table().countMonitored(), 1);

    // Nothing blocks in receive(), so at least two timer ticks are awaited first to have a poll
    // waiting in the socket.
    ASSERT_TRUE(runUntil([&] { return engine->timerTicks() >= 2; }));
    std::vector<uint8_t> poll = receive(sw);
    ASSERT_EQ(poll.size(), kHeaderSize);
    ReplyHeader h = readReplyHeader(poll.data(), poll.size());
    EXPECT_EQ(h.command, cmd::Poll);
    EXPECT_EQ(h.protocolId, kProtocolId);

    ASSERT_TRUE(runUntil([&] { return engine->table().record(0).listState == NotAlive; }));
    // The text searched for starts after the time stamp, so the check does not depend on the
    // clock.
    EXPECT_NE(syslog().find(" 127.0.0.1 Not alive \r\n"), std::string::npos);

    sendToEngine(sw, replyDatagram(cmd::PollReply, kMacA));
    ASSERT_TRUE(runUntil([&] { return engine->table().record(0).listState == Monitored; }));
    EXPECT_EQ(engine->table().record(0).missedPolls, 0);
}

TEST_F(EngineOnLoopback, SetAcknowledgementShowsSetSuccessfulOnceAndItsRepeatIsDropped) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    // The same hardware address as kMacA, so the acknowledgements below come from the switch the
    // set was meant for.
    setText(engine->state().pendingMac, "00112233440a");
    int sw = peer(kSwitch);
    int marker = peer(0x7F000003);
    // All three wait on the socket together and are read in one go.
    sendToEngine(sw, replyDatagram(cmd::SetDiscoveredReply, kMacA, 0, 0));
    sendToEngine(sw, replyDatagram(cmd::SetDiscoveredReply, kMacA, 0, 0));
    sendToEngine(marker, replyDatagram(cmd::DiscoveryReply, kMacB));
    // Datagrams are handled in order of arrival, so once the marker's reply has added the second
    // row, both acknowledgements before it have been dealt with and a second message would already
    // be there.
    ASSERT_TRUE(runUntil([&] { return engine->table().countDiscovered() == 2; }));

    EXPECT_EQ(op.messages(),
              (std::vector<test::ShownMessage>{{"Set successful", "Information", 64}}));
    // Both acknowledgements carry sequence 0, yet the counter ends at 1 and not 2: only the first
    // one moved it.
    EXPECT_EQ(engine->state().setSequence, 1);
}

TEST_F(EngineOnLoopback, PasswordErrorRunsThePendingOperationAgain) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    engine->state().pendingOperation = pending::PasswordChange;
    int sw = peer(kSwitch);
    // Result code 2 brings up "Password error" and hands the pending operation's code to the host.
    // The sequence still advances to 1, as it does after a success.
    sendToEngine(sw, replyDatagram(cmd::SetDiscoveredReply, kMacA, 2, 0));
    ASSERT_TRUE(runUntil([&] { return !host.reruns.empty(); }));
    EXPECT_EQ(host.reruns, std::vector<int>{pending::PasswordChange});
    EXPECT_EQ(op.texts(), std::vector<std::string>{"Password error"});
    EXPECT_EQ(engine->state().setSequence, 1);
}

TEST_F(EngineOnLoopback, DatagramsFromALocalAddressAreDropped) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    // Bound to the adapter's own address, so the engine sees its datagrams coming from 127.0.0.2.
    int own = peer(kLocal);
    int sw = peer(kSwitch);
    int marker = peer(0x7F000003);
    // Our own behind a switch's reply, where a look at the head of the queue
    // does not see them.
    sendToEngine(sw, replyDatagram(cmd::DiscoveryReply, kMacA));
    sendToEngine(own, replyDatagram(cmd::DiscoveryReply, kMacB));
    sendToEngine(own, replyDatagram(cmd::DiscoveryReply, kMacB));
    sendToEngine(marker, replyDatagram(cmd::DiscoveryReply, kMacC));
    // Waiting for "at least 2" lets the wait end even if a local datagram got through; the exact
    // count and the two addresses below then show it.
    ASSERT_TRUE(runUntil([&] { return engine->table().countDiscovered() >= 2; }));
    ASSERT_EQ(engine->table().countDiscovered(), 2);
    EXPECT_EQ(fieldText(engine->table().record(0).ipText), "127.0.0.1");
    EXPECT_EQ(fieldText(engine->table().record(1).ipText), "127.0.0.3");
}

// More replies than one notification reads: the rest arrive at the next.
TEST_F(EngineOnLoopback, BurstLargerThanOneReadRoundReachesTheTable) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    constexpr int kSwitches = Engine::kDatagramsPerActivation + 72;
    for (int i = 0; i < kSwitches; ++i) {
        const uint8_t mac[6] = {
                0x00, 0x11, 0x22, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        sendToEngine(peer(0x7F000A00 + static_cast<uint32_t>(i)),
                     replyDatagram(cmd::DiscoveryReply, mac));
    }
    EXPECT_TRUE(runUntil([&] { return engine->table().countDiscovered() == kSwitches; }))
            << engine->table().countDiscovered();
}

TEST_F(EngineOnLoopback, HeldBasePortEndsTheStartWithTheAlreadyOpenMessage) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    engine.reset();
    const int threads = countEntries("/proc/self/task");

    // Another program holds P without address reuse.
    int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port(0));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    peers.push_back(holder);
    // Drops what the first engine may have shown, leaving only the messages of the failing start.
    op.clear();

    makeEngine();
    EXPECT_EQ(engine->start(), -1);
    EXPECT_FALSE(engine->isRunning());
    std::vector<std::string> texts = op.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "The Corvane has opened.");
    // A start that fails must also end whatever threads it had begun.
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
}

TEST_F(EngineOnLoopback, PollPeriodChangeRestartsTimerOne) {
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    EXPECT_EQ(engine->pollPeriodMs(), 15000);
    engine->setPollPeriodMs(50);
    // At 15 s no tick would come within the limit.
    EXPECT_TRUE(runUntil([&] { return engine->timerTicks() >= 3; }, 5000));
    // This setter takes seconds, unlike setPollPeriodMs: 30 becomes 30000 ms.
    engine->setPollPeriod(30);
    EXPECT_EQ(engine->pollPeriodMs(), 30000);
}

} // namespace

// An idle engine does not wake up for folds: the flush timer runs from the
// first folded trap until its second's line is written, then rests again.
TEST_F(EngineOnLoopback, TrapFoldTimerRunsOnlyWhileAFoldWaits) {
    writeMonitorFile(kSwitch, "00112233440a");
    int sw = peer(kSwitch);
    settings.reportFlag = 0;
    makeEngine();
    ASSERT_EQ(engine->start(), 0);
    EXPECT_FALSE(engine->trapFoldTimerActive());

    std::vector<uint8_t> trap = replyDatagram(cmd::Trap, kMacA);
    const uint8_t body[] = {127, 0, 0, 1, 'f', 'a', 'n', 0};
    trap.insert(trap.end(), std::begin(body), std::end(body));
    // Traps that are written as they come leave nothing to wait for.
    sendToEngine(sw, trap);
    ASSERT_TRUE(runUntil([&] { return engine->traps().count() == 1; }));
    EXPECT_FALSE(engine->trapFoldTimerActive());

    for (int i = 0; i < TrapFolder::kThreshold + 2; ++i) {
        sendToEngine(sw, trap);
    }
    ASSERT_TRUE(runUntil([&] { return engine->trapFoldTimerActive(); }));
    ASSERT_TRUE(runUntil([&] {
        return syslog().find("identical traps folded") != std::string::npos &&
               !engine->trapFoldTimerActive();
    }));
    EXPECT_FALSE(engine->trapFolder().foldPending());
}
