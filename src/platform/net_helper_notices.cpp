#include "platform/net_helper_notices.h"

#include "platform/net_helper_protocol.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

std::string reasonOf(const HelperStartFacts& f) {
    if (f.path.empty()) {
        return "there is no corvane-net-helper beside the program or in "
               "../libexec/corvane-utility/";
    }
    if (f.ended) {
        return "the network helper " + f.path + " ended";
    }
    if (f.startError != 0) {
        return "the network helper " + f.path + " cannot be started (" +
               std::strerror(f.startError) + ")";
    }
    std::vector<std::string> missing;
    if ((f.capabilities & kHelperNetRaw) == 0) {
        missing.emplace_back("CAP_NET_RAW");
    }
    if ((f.capabilities & kHelperNetAdmin) == 0) {
        missing.emplace_back("CAP_NET_ADMIN");
    }
    return "the network helper " + f.path + " lacks " + joined(missing);
}

} // namespace

std::string netHelperFix(const HelperStartFacts& f) {
    if (f.path.empty()) {
        return "install the package corvane-utility, or build corvane-net-helper";
    }
    if (f.ended) {
        return "start the program again";
    }
    if (f.startError == EACCES && !f.memberOfGroup && !f.group.empty()) {
        return "sudo adduser $USER " + f.group + ", then log in again";
    }
    if (f.startError == EACCES) {
        return "ask the administrator, who has closed the helper to this user";
    }
    if (f.startError != 0) {
        return "reinstall the package corvane-utility";
    }
    return "sudo setcap cap_net_admin,cap_net_raw+ep " + f.path + " (the helper only)";
}

std::string skippedStepsNotice(const HelperStartFacts& f) {
    const bool running = !f.path.empty() && f.startError == 0 && !f.ended;
    const uint8_t held = running ? f.capabilities : 0;
    std::vector<std::string> skipped;
    if ((held & kHelperNetRaw) == 0) {
        skipped.emplace_back("IGMP group reports");
    }
    if ((held & kHelperNetAdmin) == 0) {
        skipped.emplace_back("static neighbour entries for firmware upgrades");
        skipped.emplace_back("receive buffers above net.core.rmem_max");
    }
    if (skipped.empty()) {
        return {};
    }
    return reasonOf(f) + ": " + joined(skipped) + " are skipped; to allow them: " + netHelperFix(f);
}

std::string keptEntryNotice(uint32_t address, const std::string& adapter) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return "kept the permanent neighbour entry " + std::string(text) + " on " + adapter +
           ", which the utility did not make; the upgrade sets no static entry there";
}

} // namespace corvane
