#include "platform/net_helper_notices.h"

#include "platform/net_helper_client.h"
#include "platform/net_helper_protocol.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace corvane {
namespace {

constexpr const char* kInstalled = "/usr/libexec/corvane-utility/corvane-net-helper";
constexpr const char* kAllSkipped = "IGMP group reports, static neighbour entries for firmware "
                                    "upgrades and receive buffers above net.core.rmem_max are "
                                    "skipped; to allow them: ";

TEST(NetHelperNotices, SaysWhatIsSkippedAndHowToFixIt) {
    const struct {
        const char* name;
        HelperStartFacts facts;
        std::string notice;
    } cases[] = {
            {"not a member of the group",
             {kInstalled, EACCES, false, "corvane", false, 0},
             std::string("the network helper ") + kInstalled +
                     " cannot be started (Permission denied): " + kAllSkipped +
                     "sudo adduser $USER corvane, then log in again"},
            {"a member, but the administrator closed it",
             {kInstalled, EACCES, false, "root", true, 0},
             std::string("the network helper ") + kInstalled +
                     " cannot be started (Permission denied): " + kAllSkipped +
                     "ask the administrator, who has closed the helper to this user"},
            {"a build folder run as an ordinary user",
             {"/src/build/bin/corvane-net-helper", 0, false, "dev", true, 0},
             std::string("the network helper /src/build/bin/corvane-net-helper lacks "
                         "CAP_NET_RAW and CAP_NET_ADMIN: ") +
                     kAllSkipped +
                     "sudo setcap cap_net_admin,cap_net_raw+ep "
                     "/src/build/bin/corvane-net-helper (the helper only)"},
            {"only the raw socket is missing",
             {kInstalled, 0, false, "corvane", true, kHelperNetAdmin},
             std::string("the network helper ") + kInstalled +
                     " lacks CAP_NET_RAW: IGMP group reports are skipped; to allow them: "
                     "sudo setcap cap_net_admin,cap_net_raw+ep " +
                     kInstalled + " (the helper only)"},
            {"no helper anywhere",
             {"", 0, false, "", false, 0},
             std::string("there is no corvane-net-helper beside the program or in "
                         "../libexec/corvane-utility/: ") +
                     kAllSkipped +
                     "install the package corvane-utility, or build corvane-net-helper"},
            {"it ended while the program ran",
             {kInstalled, 0, true, "corvane", true, kHelperNetRaw | kHelperNetAdmin},
             std::string("the network helper ") + kInstalled + " ended: " + kAllSkipped +
                     "start the program again"},
            {"it holds both", {kInstalled, 0, false, "corvane", true, 3}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skippedStepsNotice(c.facts), c.notice) << c.name;
    }
}

TEST(NetHelperNotices, NamesTheKeptEntry) {
    EXPECT_EQ(keptEntryNotice(inet_addr("10.77.0.254"), "eth1"),
              "kept the permanent neighbour entry 10.77.0.254 on eth1, which the utility did "
              "not make; the upgrade sets no static entry there");
}

TEST(NetHelperNotices, TheHelperIsLookedForBesideTheProgramThenInLibexec) {
    EXPECT_EQ(netHelperCandidates("/usr/bin"),
              (std::vector<std::string>{"/usr/bin/corvane-net-helper",
                                        "/usr/libexec/corvane-utility/corvane-net-helper"}));
    EXPECT_EQ(netHelperCandidates("/src/build/bin/"),
              (std::vector<std::string>{"/src/build/bin/corvane-net-helper",
                                        "/src/build/libexec/corvane-utility/corvane-net-helper"}));
    EXPECT_TRUE(netHelperCandidates("").empty());
}

} // namespace
} // namespace corvane
