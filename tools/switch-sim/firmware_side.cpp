/*
 * Parses the simulator's firmware options and plays a firmware update for the switches of a fleet.
 * An accepted trigger opens a TftpReceiver for the switch's address; once the file is in, a
 * callback stores it, silences the switch and sets a restart deadline, and onTime later brings in
 * the new version. A poll loop drives this: timeoutMs and addPollFds before polling, onPollResult
 * and onTime after it. The maps receivers_ and restarts_ are both keyed by address in host byte
 * order.
 */
#include "firmware_side.h"

#include "fleet_file.h"
#include "protocol/codec.h"
#include "set_request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace corvane {

const char* const kFirmwareUsage =
        "  --fw-tftp on|off       receive the file on port 69 (default on)\n"
        "  --fw-dir DIR           keep received files there as <ip>.bin\n"
        "  --fw-restart-ms MS     silence after a transfer (default 3000)\n"
        "  --fw-version TEXT      firmware version reported after the restart\n"
        "  --fw-loss PERCENT      drop that share of TFTP datagrams, both ways\n"
        "  --fw-refuse IP         refuse the file with a TFTP error (repeatable)\n"
        "  --fw-never-back IP     stay silent after the transfer (repeatable)\n"
        "  --fw-seed N            seed of the packet loss\n";

namespace {

bool parseIp(const char* text, uint32_t& out) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) {
        return false;
    }
    out = ntohl(a.s_addr);
    return true;
}

} // namespace

int parseFirmwareOption(int argc, char** argv, int i, FirmwareOptions& o) {
    const std::string a = argv[i];
    if (a.rfind("--fw-", 0) != 0) {
        return 0;
    }
    if (i + 1 >= argc) {
        return -1;
    }
    const char* v = argv[i + 1];
    uint32_t ip = 0;
    // The value tests sit in the conditions, so an --fw-tftp that is neither on nor off, or a bad
    // address, falls through to the final -1 like an unknown option.
    if (a == "--fw-tftp" && (std::string(v) == "on" || std::string(v) == "off")) {
        o.tftp = std::string(v) == "on";
    } else if (a == "--fw-dir") {
        o.folder = v;
    } else if (a == "--fw-restart-ms") {
        o.restartMs = std::max(0, std::atoi(v));
    } else if (a == "--fw-version") {
        o.newVersion = v;
    } else if (a == "--fw-loss") {
        o.lossShare = std::clamp(std::atof(v) / 100.0, 0.0, 1.0);
    } else if (a == "--fw-refuse" && parseIp(v, ip)) {
        o.refuse.insert(ip);
    } else if (a == "--fw-never-back" && parseIp(v, ip)) {
        o.neverBack.insert(ip);
    } else if (a == "--fw-seed") {
        o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    } else {
        return -1;
    }
    return 2;
}

// random_ is seeded from options_, not from the moved-from parameter, so options_ must stay
// declared before random_ in the class.
FirmwareSide::FirmwareSide(SwitchFleet& fleet, FirmwareOptions options, std::ostream& log)
        : fleet_(fleet), options_(std::move(options)), log_(log), random_(options_.seed) {}

void FirmwareSide::note(uint32_t ip, const std::string& event, const std::string& detail) {
    nlohmann::json j = {{"event", "firmware"}, {"switch", dotted(ip)}, {"what", event}};
    if (!detail.empty()) {
        j["detail"] = detail;
    }
    // The detail can hold a file name that came over the network; the replace handler substitutes
    // bytes that are not UTF-8, where the default handler would throw.
    log_ << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

// The switch takes the trigger when the header names its MAC and TLV 9
// carries its password.
uint16_t FirmwareSide::onTrigger(SimSwitch& sw, const Inbound& in) {
    std::string password;
    for (const TlvView& t : splitTlvs(in.data, in.length)) {
        if (t.type == tlv::Password) {
            password.assign(reinterpret_cast<const char*>(t.value), t.valueSize);
        }
    }
    if (password != sw.password) {
        note(sw.ip, "trigger", "password error");
        return result::Password;
    }
    note(sw.ip, "trigger", "accepted");
    // A repeated trigger is accepted but keeps the receiver that already exists for this address,
    // so no second one tries to listen there.
    if (!options_.tftp || receivers_.count(sw.ip) != 0) {
        return result::Ok;
    }
    ReceiverPolicy policy;
    policy.lossShare = options_.lossShare;
    if (options_.refuse.count(sw.ip) != 0) {
        policy.refuseText = options_.refuseText;
    }
    // The callbacks run after this call has returned, so they capture the address by value and not
    // sw.
    const uint32_t ip = sw.ip;
    auto receiver = std::make_unique<TftpReceiver>(
            ip, policy, random_,
            [this, ip](const std::string& name, const std::vector<uint8_t>& bytes) {
                received(ip, name, bytes);
            },
            [this, ip](const std::string& event, const std::string& detail) {
                note(ip, event, detail);
            });
    std::string error;
    if (receiver->listen(error) != 0) {
        // A failed listen is only logged: the trigger keeps its Ok, and the receiver is destroyed
        // on return.
        note(ip, "tftp error", error);
        return result::Ok;
    }
    receivers_[ip] = std::move(receiver);
    return result::Ok;
}

// The file is kept under the switch's address: the write request names the
// utility's local path, which says nothing about where a switch keeps it.
void FirmwareSide::received(uint32_t ip, const std::string& name,
                            const std::vector<uint8_t>& bytes) {
    note(ip, "received", name + " " + std::to_string(bytes.size()) + " bytes");
    if (!options_.folder.empty()) {
        std::ofstream(options_.folder + "/" + dotted(ip) + ".bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
    }
    if (SimSwitch* sw = fleet_.find(ip)) {
        sw->silent = true;
        restarts_[ip] = Clock::now() + std::chrono::milliseconds(options_.restartMs);
    }
}

void FirmwareSide::addPollFds(std::vector<pollfd>& fds) const {
    for (const auto& [ip, r] : receivers_) {
        for (int fd : r->fds()) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
}

void FirmwareSide::onPollResult(const std::vector<pollfd>& fds, Clock::time_point now) {
    for (const pollfd& p : fds) {
        if ((p.revents & POLLIN) == 0) {
            continue;
        }
        for (auto& [ip, r] : receivers_) {
            const std::vector<int> mine = r->fds();
            // The caller's list may hold descriptors of its own; one that belongs to no receiver
            // is passed over.
            if (std::find(mine.begin(), mine.end(), p.fd) != mine.end()) {
                r->onReadable(p.fd, now);
                break;
            }
        }
    }
}

void FirmwareSide::onTime(Clock::time_point now) {
    for (auto& [ip, r] : receivers_) {
        r->onTime(now);
    }
    for (auto it = restarts_.begin(); it != restarts_.end();) {
        if (now < it->second) {
            ++it;
            continue;
        }
        if (SimSwitch* sw = fleet_.find(it->first)) {
            sw->firmware = options_.newVersion;
            // A switch in neverBack gets the new version too but stays silent, and its deadline is
            // erased like the others, so nothing here wakes it later.
            sw->silent = options_.neverBack.count(it->first) != 0;
            note(it->first, sw->silent ? "stays down" : "restarted", sw->firmware);
        }
        it = restarts_.erase(it);
    }
}

int FirmwareSide::timeoutMs(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [ip, r] : receivers_) {
        next = std::min(next, r->nextDeadline());
    }
    for (const auto& [ip, at] : restarts_) {
        next = std::min(next, at);
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    // The cast drops fractions, so 0.4 ms left would give 0 and make the poll loop spin; adding 1
    // wakes it just after the deadline. A deadline 5 ms overdue gives -4, clamped to 0, and a far
    // one is cut to 60 s.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}

} // namespace corvane
