/*
 * Table tests for the address checks used on typed settings. Dotted text is parsed to a 32-bit
 * number, and each check answers with a message in which an empty string means accepted. The
 * static-address table runs the IP check before the joint mask and gateway check, so its expected
 * text also fixes which failure wins. The trap check, the mask test and the parser are exercised
 * on their own.
 */
#include "dialogs/address_checks.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

uint32_t A(const char* dotted) {
    return parseDottedAddress(dotted);
}

struct StaticCase {
    const char* ip;
    const char* mask;
    const char* gateway;
    const char* expected; // "" = accepted
};

// The IP address first, then the mask and gateway steps in their order.
std::string checkStatic(const StaticCase& c) {
    std::string_view msg = checkIpAddress(A(c.ip));
    // The second check runs only on an accepted IP; otherwise its message would replace the first
    // one.
    if (msg.empty()) {
        msg = checkMaskAndGateway(A(c.ip), A(c.mask), A(c.gateway));
    }
    return std::string(msg);
}

} // namespace

TEST(AddressChecks, StaticAddressesRefusedWithTheFirstFailingStep) {
    const StaticCase cases[] = {
            {"10.0.0.255", "255.0.0.0", "10.0.0.1", ""}, // last octet 255 is a host here
            {"192.168.1.20", "255.255.255.0", "192.168.1.1", ""},
            {"10.0.0.0", "255.0.0.0", "10.0.0.1", "Invalid IP address."},
            {"0.1.2.3", "255.0.0.0", "10.0.0.1", "Invalid IP address."},
            {"223.1.1.1", "255.255.255.0", "223.1.1.2", "Invalid IP address."},
            {"222.1.1.1", "255.255.255.0", "222.1.1.2", ""},
            {"192.168.1.255", "255.255.255.0", "192.168.1.1", "Invalid subnet mask."},
            {"192.168.1.20", "255.255.255.255", "192.168.1.1", "Invalid subnet mask."},
            {"192.168.1.20", "255.255.255.254", "192.168.1.21", "Invalid subnet mask."},
            {"192.168.1.21", "255.255.255.254", "192.168.1.20", "Invalid subnet mask."},
            {"192.168.1.20", "0.255.255.0", "192.168.1.1", "Invalid subnet mask."},
            {"192.168.1.20", "255.255.255.0", "192.168.1.0", "Invalid gateway IP address."},
            {"192.168.1.20", "255.255.255.0", "224.0.0.1", "Invalid gateway IP address."},
            // Equal to the IP is reported before any subnet step, even with a
            // mask that makes the IP a broadcast address.
            {"192.168.1.255", "255.255.255.0", "192.168.1.255",
             "Device IP can't same as\nGateway IP."},
            {"192.168.1.20", "255.255.255.0", "192.168.2.1",
             "Gateway and IP addresses are \n not in the same subnet."},
            {"10.1.1.1", "255.0.255.0", "10.1.1.2", "Invalid subnet mask."}, // not contiguous
    };
    for (const StaticCase& c : cases) {
        EXPECT_EQ(checkStatic(c), c.expected) << c.ip << " / " << c.mask << " gw " << c.gateway;
    }
}

TEST(AddressChecks, TrapReceiver) {
    const std::pair<const char*, const char*> cases[] = {
            {"0.0.0.0", ""},
            {"192.168.1.5", ""},
            {"127.0.0.1", "Error Trap IP"},
            {"10.255.255.255", "Error Trap IP"},
            {"172.16.255.255", "Error Trap IP"},
            {"192.0.0.1", "Error Trap IP"},
            {"224.0.0.1", "Invalid trap IP address."},
            {"10.0.0.0", "Invalid trap IP address."},
    };
    for (const auto& [trap, expected] : cases) {
        EXPECT_EQ(checkTrapAddress(A(trap)), expected) << trap;
    }
}

TEST(AddressChecks, MaskContiguity) {
    EXPECT_TRUE(isContiguousMask(0));
    EXPECT_TRUE(isContiguousMask(0xFFFFFFFFu));
    EXPECT_TRUE(isContiguousMask(A("255.255.252.0")));
    EXPECT_FALSE(isContiguousMask(A("255.0.255.0")));
    EXPECT_FALSE(isContiguousMask(A("0.255.255.255")));
    EXPECT_FALSE(isContiguousMask(A("255.255.255.253")));
}

TEST(AddressChecks, DottedTextParsesOnlyFourOctets) {
    const std::pair<const char*, uint32_t> cases[] = {
            {"192.168.1.20", 0xC0A80114u},
            {"0.0.0.0", 0},
            {"255.255.255.255", 0xFFFFFFFFu},
            {"", 0},
            {"1.2.3", 0},
            {"1.2.3.4.5", 0},
            {"256.1.1.1", 0},
            {"1.2.3.4x", 0},
            {" 1.2.3.4", 0},
            {"1..2.3", 0},
            {"0001.2.3.4", 0},
            {"-1.2.3.4", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseDottedAddress(text), expected) << '"' << text << '"';
    }
}
