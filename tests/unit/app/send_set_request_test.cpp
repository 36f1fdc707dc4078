/*
 * Sends a DHCP refresh request through sendSetRequest and checks the route it takes for each list.
 * The fixture wires the real interface table and senders to a FakeSocketApi, which records
 * datagrams and can fail a chosen one, and fills three switch rows. Each case builds a request
 * from those rows, sends it, and compares the datagrams, the operator's messages, the missed-poll
 * counts and the remembered MAC.
 */
#include "app/send_set_request.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "dialogs/dhcp_refresh_rules.h"
#include "dialogs/set_request.h"
#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"
#include "recording_operator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::ip;

constexpr uint16_t P = 48710;
constexpr uint32_t kGroupHost = 0xEF0A0A0A;
const uint8_t kAdapterMac[6] = {0x00, 0x11, 0x11, 0x11, 0x11, 0x01};
constexpr int kCurrent = 1; // the switch the request is for; slots 0..2 are filled

enum class Sent { Unicast, Broadcast, Multicast };

struct Case {
    CurrentList list;
    int failingSend; // -1: none; else the Sent value whose sendto fails
    int result;
    std::vector<Sent> sent;
    const char* message;          // nullptr: none
    std::vector<int> missedPolls; // of slots 0..3 after the send
};

class SendSetRequestTest : public ::testing::Test {
protected:
    SendSetRequestTest() : interfaces(P, kGroupHost, api, op), senders(interfaces, op) {
        {
            // Both add calls run under the interface table's mutex. The block ends before
            // settle(), so that call is made with the mutex released.
            std::lock_guard<std::mutex> guard(interfaces.mutex());
            int a = interfaces.addAdapter("eth0", 2, kAdapterMac);
            interfaces.addAddress(a, ip("192.168.1.10"), ip("255.255.255.0"));
        }
        interfaces.settle();
        DeviceTable::Access access = table.access();
        for (int i = 0; i < 3; ++i) {
            DeviceRecord r = makeReplyRecord();
            r.ipAddress = 0xC0A80114u + static_cast<uint32_t>(i); // 192.168.1.20 + i
            dottedText(r.ipAddress, r.ipText);
            const uint8_t mac[6] = {0x00, 0xC0, 0xF2, 0x00, 0x00, static_cast<uint8_t>(i)};
            macTextFromBytes(mac, r.macText);
            r.interfaceVersion = 4;
            r.dhcpState = kStateOn;
            r.missedPolls = 1;
            access.slot(i) = r;
            access.refreshRow(i);
        }
        // Beyond the slots in use: no poll is counted for it.
        access.slot(3).missedPolls = 5;
    }

    SetRequest request(CurrentList list) {
        std::vector<DeviceRecord> rows;
        for (int i = 0; i < 3; ++i) {
            rows.push_back(table.record(i));
        }
        SetContext context{rows, kCurrent, list, 0x01945AE0, 9};
        SetOutcome out = acceptDhcpRefresh(u"pw", context);
        EXPECT_FALSE(out.refusal);
        return out.request;
    }

    // By destination (network order).
    static Sent kindOf(uint32_t to) {
        // INADDR_BROADCAST has all bits set and is the same in either byte order, so it needs no
        // htonl.
        if (to == INADDR_BROADCAST) {
            return Sent::Broadcast;
        }
        return to == htonl(kGroupHost) ? Sent::Multicast : Sent::Unicast;
    }

    // The order matters: interfaces is constructed from api and op, senders from interfaces, and
    // table from settings and op.
    test::FakeSocketApi api;
    test::RecordingOperator op;
    InterfaceTable interfaces;
    Senders senders;
    Settings settings;
    DeviceTable table{settings, op};
    ProtocolState state;
};

TEST_F(SendSetRequestTest, RouteCountsPollsSendsAndReportsFailures) {
    // A Monitor List request goes to the current switch alone, so just slot 1 rises from 1 to 2. A
    // Discovery List request goes out as a broadcast and then a multicast, and slots 0 to 2 each
    // rise by one, not by two. The counts rise even when the send fails, and slot 3 keeps its 5.
    const Case cases[] = {
            {CurrentList::Monitor, -1, 0, {Sent::Unicast}, nullptr, {1, 2, 1, 5}},
            {CurrentList::Monitor,
             static_cast<int>(Sent::Unicast),
             -1,
             {},
             "DHCP_Refresh Unicast set \nsend error",
             {1, 2, 1, 5}},
            {CurrentList::Discovery,
             -1,
             0,
             {Sent::Broadcast, Sent::Multicast},
             nullptr,
             {2, 2, 2, 5}},
            // A failed broadcast ends the request: no multicast follows.
            {CurrentList::Discovery,
             static_cast<int>(Sent::Broadcast),
             -1,
             {},
             "Configuration Broadcast set \nsend error.",
             {2, 2, 2, 5}},
            {CurrentList::Discovery,
             static_cast<int>(Sent::Multicast),
             -1,
             {Sent::Broadcast},
             "Multicast set send error.",
             {2, 2, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list " + std::to_string(static_cast<int>(c.list)) + " failing " +
                     std::to_string(c.failingSend));
        // Built before the recorders are cleared, so nothing from making the request can be
        // mistaken for a result of sending it.
        SetRequest req = request(c.list);
        api.sent.clear();
        op.clear();
        // Emptied each round, so the MAC of slot 1 found at the end was stored by this send and
        // not by the previous case.
        state.pendingMac[0] = 0;
        for (int i = 0; i < 3; ++i) {
            table.access().slot(i).missedPolls = 1;
        }
        // Fails just the destination kind under test. A failed datagram is not expected in
        // api.sent: with the multicast failing, the broadcast alone is listed.
        api.sendError = [&](const test::FakeSocket&, uint32_t to) {
            return static_cast<int>(kindOf(to)) == c.failingSend ? ENETUNREACH : 0;
        };

        EXPECT_EQ(sendSetRequest(table, senders, state, req), c.result);

        std::vector<Sent> sent;
        for (const test::SentDatagram& d : api.sent) {
            sent.push_back(kindOf(d.to));
            EXPECT_EQ(d.bytes.size(), req.length);
            if (kindOf(d.to) == Sent::Unicast) {
                // Slot 1 has 0xC0A80114 + 1, which is 192.168.1.21.
                EXPECT_EQ(d.to, ip("192.168.1.21")); // the current switch
            }
        }
        EXPECT_EQ(sent, c.sent);
        std::vector<std::string> expectedTexts;
        if (c.message) {
            expectedTexts.push_back(c.message);
        }
        EXPECT_EQ(op.texts(), expectedTexts);
        std::vector<int> missed;
        for (int i = 0; i < 4; ++i) {
            missed.push_back(table.record(i).missedPolls);
        }
        EXPECT_EQ(missed, c.missedPolls);
        // Remembered before sending, whatever the send did.
        EXPECT_STREQ(state.pendingMac, "00c0f2000001");
    }
}

} // namespace
} // namespace corvane
