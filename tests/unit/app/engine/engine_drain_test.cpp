// The engine's drain loop driven through the fake socket layer: no socket is
// opened, each fake socket is an eventfd that is readable while datagrams
// wait, so the real notifiers and event loop deliver the activations.

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "base/operator.h"
#include "base/settings.h"
#include "fake_socket_api.h"
#include "platform/net_interfaces.h"
#include "protocol/codec.h"
#include "protocol/engine/qt_socket_watcher.h"
#include "protocol/interface_table.h"

#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>

#include "qt_test_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace corvane;
using test::ip;

namespace {

constexpr uint32_t kProtocolId = 0x0BADCAFE;

class OneAdapter : public NetInterfaceSource {
public:
    int readAddresses(std::vector<LinkInfo>& links, std::vector<Ipv4Info>& addresses) override {
        LinkInfo l;
        l.index = 3;
        l.name = "eth0";
        l.mac[5] = 0x01;
        links.push_back(l);
        addresses.push_back({3, ip("10.0.0.5"), ip("255.255.255.0")});
        return 0;
    }
    int readInterfaceList(std::vector<InterfaceName>& out) override {
        out.push_back({3, "eth0"});
        return 0;
    }
};

// Records every box; while one is open it runs the hook and a nested event
// loop, as the window's message box does.
class NestingOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string&, int) override {
        texts.push_back(text);
        if (hook) {
            hook();
        }
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        return kResultOk;
    }
    std::vector<std::string> texts;
    std::function<void()> hook;
};

std::vector<uint8_t> reply(int n, uint16_t result = 0) {
    std::vector<uint8_t> d(kHeaderSize);
    ReplyHeader h;
    h.protocolVersion = 2;
    h.productFamily = 1;
    h.switchMac[0] = 0x02;
    h.switchMac[4] = static_cast<uint8_t>(n >> 8);
    h.switchMac[5] = static_cast<uint8_t>(n);
    h.interfaceVersion = 2;
    h.command = cmd::DiscoveryReply;
    h.resultCode = result;
    h.protocolId = kProtocolId;
    writeReplyHeader(d.data(), h);
    return d;
}

std::string macOf(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "02000000%02x%02x", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

uint32_t source(int n) {
    return htonl(0x0A010000u + static_cast<uint32_t>(n) + 1); // 10.1.x.y, no local address
}

class EngineDrain : public ::testing::Test {
protected:
    std::filesystem::path folder;
    NestingOperator op;
    test::FakeSocketApi api;
    OneAdapter adapter;
    std::unique_ptr<Engine> engine;

    void SetUp() override {
        test::ensureApp();
        std::string pattern = (std::filesystem::temp_directory_path() / "drain-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        api.readiness = true;
        Settings settings;
        settings.protocolId = kProtocolId;
        settings.basePort = 0xBE46;
        settings.groupAddress = 0xEFC064C8;
        EngineSetup s;
        s.configFolder = folder.string();
        s.op = &op;
        s.sockets = &api;
        s.interfaces = &adapter;
        s.settings = settings;
        s.adapterPeriod = std::chrono::hours(1);
        engine = std::make_unique<Engine>(std::move(s));
        ASSERT_EQ(engine->start(), 0);
    }

    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(folder);
    }

    AddressEntry address() {
        std::lock_guard<std::mutex> guard(engine->interfaces().mutex());
        return engine->interfaces().adapters().at(0).addresses.at(0);
    }

    std::vector<std::string> rowMacs() {
        std::vector<std::string> macs;
        for (int i = 0; i < engine->table().rowCount(); ++i) {
            macs.emplace_back(fieldText(engine->table().record(i).macText));
        }
        return macs;
    }
};

TEST_F(EngineDrain, FloodedSocketIsReadInBatchesOfOneActivationEachInArrivalOrder) {
    const int fd = address().unicastSocket;
    constexpr int kReplies = Engine::kDatagramsPerActivation + 72;
    std::vector<std::string> expected;
    for (int n = 0; n < kReplies; ++n) {
        api.deliver(fd, source(n), reply(n));
        expected.push_back(macOf(n));
    }
    api.deliver(fd, ip("10.0.0.5"), reply(999)); // our own, looped back
    ASSERT_TRUE(test::runUntil([&] { return engine->table().rowCount() == kReplies; }));
    test::runUntil([] { return false; }, 50); // nothing more arrives
    EXPECT_EQ(rowMacs(), expected);
    ASSERT_EQ(api.batches.size(), 2u);
    EXPECT_EQ(api.batches[0], std::make_pair(size_t{Engine::kDatagramsPerActivation},
                                             Engine::kDatagramsPerActivation));
    EXPECT_EQ(api.batches[1], std::make_pair(size_t{Engine::kDatagramsPerActivation}, 73));
    EXPECT_TRUE(op.texts.empty());
}

// A box for the second datagram of a batch: inside it the socket is unwatched
// (its address going away) and another socket is drained by the nested loop.
// The rest of the batch is still handled, in order and intact; what was not
// read yet stays unread.
TEST_F(EngineDrain, BatchReadBeforeANestedBoxIsHandledInOrderAfterTheSocketIsUnwatched) {
    const AddressEntry e = address();
    api.deliver(e.unicastSocket, source(1), reply(1));
    api.deliver(e.unicastSocket, source(2), reply(2, 3)); // "Command error."
    api.deliver(e.unicastSocket, source(3), reply(3));
    api.deliver(e.unicastSocket, source(4), reply(4));
    op.hook = [&] {
        op.hook = nullptr;
        engine->watcher().unwatch(e.unicastSocket);
        api.deliver(e.unicastSocket, source(5), reply(5));
        api.deliver(e.broadcastSocket, source(6), reply(6));
    };
    ASSERT_TRUE(test::runUntil([&] { return engine->table().rowCount() == 4; }));
    test::runUntil([] { return false; }, 50);
    EXPECT_EQ(rowMacs(), (std::vector<std::string>{macOf(1), macOf(6), macOf(3), macOf(4)}));
    EXPECT_EQ(op.texts, std::vector<std::string>{"Command error."});
    EXPECT_EQ(api.sockets[e.unicastSocket].inbox.size(), 1u);
}

} // namespace
