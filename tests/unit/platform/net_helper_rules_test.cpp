#include "platform/net_helper_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace corvane {
namespace {

uint32_t ip(const char* dotted) {
    return inet_addr(dotted);
}

// eth0 (2): 10.9.0.1/24 and 10.9.1.1/24; eth1 (3): 192.168.50.1/31; lo (1).
const std::vector<Ipv4Info> kHost = {
        {1, ip("127.0.0.1"), ip("255.0.0.0")},
        {2, ip("10.9.0.1"), ip("255.255.255.0")},
        {2, ip("10.9.1.1"), ip("255.255.255.0")},
        {3, ip("192.168.50.1"), ip("255.255.255.254")},
};

TEST(NetHelperRules, GroupReports) {
    const struct {
        const char* name;
        int index;
        const char* source;
        const char* group;
        HelperVerdict verdict;
    } cases[] = {
            {"the management group from an adapter's address", 2, "10.9.1.1", "239.192.100.200",
             HelperVerdict::Done},
            {"start-up report, no adapter chosen", 0, "0.0.0.0", "239.192.100.200",
             HelperVerdict::Done},
            {"lowest group outside the local block", 2, "10.9.0.1", "224.0.1.0",
             HelperVerdict::Done},
            {"highest group", 2, "10.9.0.1", "239.255.255.255", HelperVerdict::Done},
            {"routing protocols' block", 2, "10.9.0.1", "224.0.0.5", HelperVerdict::NotAGroup},
            {"all hosts", 0, "0.0.0.0", "224.0.0.1", HelperVerdict::NotAGroup},
            {"unicast", 2, "10.9.0.1", "10.9.0.77", HelperVerdict::NotAGroup},
            {"reserved", 2, "10.9.0.1", "240.0.0.1", HelperVerdict::NotAGroup},
            {"broadcast", 2, "10.9.0.1", "255.255.255.255", HelperVerdict::NotAGroup},
            {"address of another adapter", 3, "10.9.0.1", "239.1.1.1",
             HelperVerdict::NotAdapterAddress},
            {"no local address", 2, "10.9.0.2", "239.1.1.1", HelperVerdict::NotAdapterAddress},
            {"an adapter but no address", 2, "0.0.0.0", "239.1.1.1",
             HelperVerdict::NotAdapterAddress},
    };
    for (const auto& c : cases) {
        HelperRequest r;
        r.kind = HelperRequestKind::GroupReport;
        r.interfaceIndex = c.index;
        r.address = ip(c.source);
        r.group = ip(c.group);
        EXPECT_EQ(judgeGroupReport(r, kHost), c.verdict) << c.name;
    }
}

TEST(NetHelperRules, NeighbourEntries) {
    const NeighbourFacts none;
    const NeighbourFacts learned{true, false, false};
    const NeighbourFacts foreign{true, true, false};
    const NeighbourFacts mine{true, true, true};
    const uint8_t unicast[6] = {0x02, 0, 0x0a, 0x09, 0, 0x4d};
    const uint8_t zero[6] = {};
    const uint8_t multicast[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const struct {
        const char* name;
        int index;
        const char* address;
        const uint8_t* mac;
        NeighbourFacts existing;
        HelperVerdict verdict;
    } cases[] = {
            {"a switch on the adapter's subnet", 2, "10.9.0.77", unicast, none,
             HelperVerdict::Done},
            {"in the adapter's second subnet", 2, "10.9.1.200", unicast, none, HelperVerdict::Done},
            {"a learned entry is replaced", 2, "10.9.0.77", unicast, learned, HelperVerdict::Done},
            {"its own entry is replaced", 2, "10.9.0.77", unicast, mine, HelperVerdict::Done},
            {"an administrator's entry is kept", 2, "10.9.0.77", unicast, foreign,
             HelperVerdict::ForeignEntry},
            {"the peer of a /31", 3, "192.168.50.0", unicast, none, HelperVerdict::Done},
            {"on-link on another adapter only", 3, "10.9.0.77", unicast, none,
             HelperVerdict::NotOnLink},
            {"on no adapter", 2, "172.16.0.9", unicast, none, HelperVerdict::NotOnLink},
            {"the host's own address", 2, "10.9.0.1", unicast, none, HelperVerdict::OwnAddress},
            {"an own address of another adapter", 2, "192.168.50.1", unicast, none,
             HelperVerdict::OwnAddress},
            {"network address", 2, "10.9.0.0", unicast, none, HelperVerdict::SubnetEdge},
            {"broadcast address", 2, "10.9.1.255", unicast, none, HelperVerdict::SubnetEdge},
            {"loopback", 1, "127.0.0.2", unicast, none, HelperVerdict::NotUnicast},
            {"a group", 2, "239.192.100.200", unicast, none, HelperVerdict::NotUnicast},
            {"limited broadcast", 2, "255.255.255.255", unicast, none, HelperVerdict::NotUnicast},
            {"zero MAC", 2, "10.9.0.77", zero, none, HelperVerdict::BadMac},
            {"multicast MAC", 2, "10.9.0.77", multicast, none, HelperVerdict::BadMac},
            {"broadcast MAC", 2, "10.9.0.77", broadcast, none, HelperVerdict::BadMac},
    };
    for (const auto& c : cases) {
        HelperRequest r;
        r.kind = HelperRequestKind::AddNeighbour;
        r.interfaceIndex = c.index;
        r.address = ip(c.address);
        std::copy(c.mac, c.mac + 6, r.mac);
        EXPECT_EQ(judgeAddNeighbour(r, kHost, c.existing), c.verdict) << c.name;
    }
    EXPECT_EQ(judgeRemoveNeighbour(mine), HelperVerdict::Done);
    for (const NeighbourFacts& other : {none, learned, foreign}) {
        EXPECT_EQ(judgeRemoveNeighbour(other), HelperVerdict::NotMade);
    }
}

TEST(NetHelperRules, ReceiveBuffers) {
    const PassedSocket udp{true, AF_INET, SOCK_DGRAM};
    EXPECT_EQ(judgeReceiveBuffer(udp, 4u << 20), HelperVerdict::Done);
    EXPECT_EQ(judgeReceiveBuffer(udp, 0), HelperVerdict::BadSize);
    EXPECT_EQ(judgeReceiveBuffer({}, 4096), HelperVerdict::NotASocket);
    EXPECT_EQ(judgeReceiveBuffer({true, AF_INET, SOCK_STREAM}, 4096), HelperVerdict::NotASocket);
    EXPECT_EQ(judgeReceiveBuffer({true, AF_UNIX, SOCK_DGRAM}, 4096), HelperVerdict::NotASocket);
    EXPECT_EQ(grantedReceiveBuffer(212992), 212992u);
    EXPECT_EQ(grantedReceiveBuffer(64u << 20), kHelperMaxReceiveBuffer);
    EXPECT_EQ(capabilityFor(HelperRequestKind::GroupReport), kHelperNetRaw);
    EXPECT_EQ(capabilityFor(HelperRequestKind::ReceiveBuffer), kHelperNetAdmin);
}

} // namespace
} // namespace corvane
