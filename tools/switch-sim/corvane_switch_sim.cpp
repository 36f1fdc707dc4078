// corvane-switch-sim: plays up to 256 switches of a fleet file on the lab LAN.
// Requests are read on port P + 2 of every local address; control commands
// come on standard input (see control_channel.h); every received datagram is
// logged as one JSON line (standard output, or the --log file).

#include "app/settings_file.h"
#include "base/operator.h"
#include "base/settings.h"
#include "control_channel.h"
#include "firmware_side.h"
#include "fleet_file.h"
#include "platform/program_folder.h"
#include "sim_socket.h"
#include "switch_fleet.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {
namespace {

using nlohmann::json;

constexpr const char* kUsage =
        "usage: corvane-switch-sim [--cfg DIR] [--log FILE] FLEET.json\n"
        "  --cfg DIR   folder holding define.ecf (default: cfg beside the program)\n"
        "  --log FILE  write the request log there instead of standard output\n"
        "firmware side:\n";

// define.ecf messages go to standard error: the simulator has no window.
class StderrOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int) override {
        std::cerr << "corvane-switch-sim: " << caption << ": " << text << '\n';
        return kResultOk;
    }
};

struct Options {
    std::string cfg, log, fleet;
    FirmwareOptions firmware;
};

// Returns 0 to run, 1 when help is asked for and -1 for wrong usage. A --log or --cfg without a
// value falls through to the last branch, as does a second fleet file.
int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (const int used = parseFirmwareOption(argc, argv, i, o.firmware); used != 0) {
            if (used < 0)
                return -1;
            // used counts the arguments taken, this one included, and the loop adds one itself:
            // with 2 used at i = 1 the next round reads i = 3.
            i += used - 1;
        } else if ((a == "--cfg" || a == "--log") && i + 1 < argc)
            (a == "--cfg" ? o.cfg : o.log) = argv[++i];
        else if (a == "-h" || a == "--help")
            return 1;
        else if (!a.empty() && a[0] != '-' && o.fleet.empty())
            o.fleet = a;
        else
            return -1;
    }
    return o.fleet.empty() ? -1 : 0;
}

// One object becomes one line, since line breaks inside strings are escaped; the flush lets a
// reader at the other end of a pipe see it at once.
void emit(std::ostream& out, const json& j) {
    // Names from switches and set requests need not be UTF-8.
    out << j.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

json requestLine(const Inbound& in, const RequestSummary& s) {
    uint8_t mac[6];
    std::copy(std::begin(s.header.switchMac), std::end(s.header.switchMac), mac);
    json j = {{"event", "request"},
              {"source", dotted(in.srcAddr) + ":" + std::to_string(in.srcPort)},
              {"destination", dotted(in.dstAddr)},
              {"ifindex", in.ifindex},
              {"length", in.length},
              {"command", s.header.command},
              {"protocol_version", s.header.protocolVersion},
              {"product_family", s.header.productFamily},
              {"interface_version", s.header.interfaceVersion},
              {"switch_mac", macText(mac)},
              {"sender_mac", macText(s.senderMac)},
              {"sequence", s.header.sequence},
              {"tlvs", s.tlvTypes},
              {"replies", s.replies}};
    if (s.wrongProtocol)
        j["dropped"] = "protocol identifier";
    return j;
}

// Gives each switch the interface index found for its address, or 0 if this machine does not have
// the address. The indexes are a snapshot, so this must run again after a switch has changed its
// address.
void placeSwitches(SwitchFleet& fleet) {
    const auto local = localAddresses();
    for (SimSwitch& sw : fleet.switches()) {
        const auto it = local.find(sw.ip);
        sw.ifindex = it == local.end() ? 0 : it->second;
    }
}

// One poll loop serves requests, commands and the firmware side, so their handlers take turns on
// the shared fleet. Fleet, socket, log and firmware side are held by reference and must outlive
// this object.
class Simulator {
public:
    Simulator(SwitchFleet& fleet, SimSocket& socket, std::ostream& log, FirmwareSide& firmware)
            : fleet_(fleet), socket_(socket), log_(log), control_(fleet, socket),
              firmware_(firmware) {}

    void run();

private:
    void drainSocket();
    bool readControl();

    SwitchFleet& fleet_;
    SimSocket& socket_;
    std::ostream& log_;
    ControlChannel control_;
    FirmwareSide& firmware_;
    // run relies on the order: the request socket in place 0, standard input in place 1, those of
    // the firmware side after them.
    std::vector<pollfd> fds_;
    std::vector<Outbound> out_;
    RequestSummary seen_;
    uint8_t buffer_[kDatagramMax];
    std::string pending_;
    bool stdinOpen_ = true;
    bool quit_ = false;
};

// Loops until a quit command or a poll failure other than an interrupted call. The end of standard
// input alone does not stop it.
void Simulator::run() {
    out_.reserve(kMaxSimSwitches);
    while (!quit_) {
        // poll skips a negative descriptor. Without the -1, standard input would report ready
        // forever after its end and the loop would spin.
        fds_ = {{socket_.fd(), POLLIN, 0}, {stdinOpen_ ? 0 : -1, POLLIN, 0}};
        firmware_.addPollFds(fds_);
        const int timeout = firmware_.timeoutMs(FirmwareSide::Clock::now());
        if (poll(fds_.data(), fds_.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds_[0].revents & POLLIN)
            drainSocket();
        // A closed pipe may report POLLHUP alone, and only the read shows that the input has
        // ended.
        if (fds_[1].revents & (POLLIN | POLLHUP))
            stdinOpen_ = readControl();
        firmware_.onPollResult(fds_, FirmwareSide::Clock::now());
        firmware_.onTime(FirmwareSide::Clock::now());
    }
}

// Goes on until receive returns a negative value, so one wakeup empties the queue. A return of 0
// still counts as a datagram and is logged.
void Simulator::drainSocket() {
    Inbound in;
    while (socket_.receive(buffer_, sizeof buffer_, in) >= 0) {
        fleet_.handleDatagram(in, out_, seen_);
        // Replies first: the log line must not delay a burst.
        const size_t failures = out_.empty() ? 0 : socket_.sendAll(out_);
        json line = requestLine(in, seen_);
        if (failures)
            line["send_failures"] = failures;
        emit(log_, line);
        const uint16_t c = seen_.header.command;
        if (seen_.replies &&
            (c == cmd::SetDiscovered || c == cmd::SetMonitored || c == cmd::SetRed))
            placeSwitches(fleet_); // a set request may have moved a switch
    }
}

// Returns false at the end of standard input.
bool Simulator::readControl() {
    char chunk[4096];
    // There is one read per wakeup, since a second could block. A return of 0 is the end of input,
    // while an interrupted read keeps it open.
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0)
        return n < 0 && errno == EINTR;
    pending_.append(chunk, static_cast<size_t>(n));
    // A chunk may hold several lines or part of one. An unfinished line waits in pending_ for the
    // next read, and lines after a quit are not run.
    for (size_t nl = pending_.find('\n'); nl != std::string::npos && !quit_;
         nl = pending_.find('\n')) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            emit(std::cout, control_.execute(line, quit_));
    }
    return true;
}

// Returns 2 for a bad fleet file, settings or log file and 1 when the socket cannot be opened. The
// settings are read before fleet and socket are made because they supply the protocol identifier,
// port and group.
int runSimulator(const Options& o) {
    std::vector<SimSwitch> switches;
    std::string error;
    if (loadFleetFile(o.fleet, switches, error) != 0) {
        std::cerr << "corvane-switch-sim: " << error << '\n';
        return 2;
    }
    Settings settings;
    StderrOperator op;
    const std::string cfg = o.cfg.empty() ? configFolder() : o.cfg;
    if (readSettings(cfg, settings, op) != 0) {
        std::cerr << "corvane-switch-sim: cannot read define.ecf in " << cfg << '\n';
        return 2;
    }
    SwitchFleet fleet(std::move(switches),
                      {settings.protocolId, settings.basePort, settings.groupAddress});
    SimSocket socket;
    const auto port = static_cast<uint16_t>(settings.basePort + 2);
    if (socket.open(port, settings.groupAddress, error) != 0) {
        std::cerr << "corvane-switch-sim: " << error << '\n';
        return 1;
    }
    placeSwitches(fleet);
    std::ofstream logFile;
    if (!o.log.empty()) {
        logFile.open(o.log, std::ios::app);
        if (!logFile) {
            std::cerr << "corvane-switch-sim: cannot open " << o.log << '\n';
            return 2;
        }
    }
    // Two characters of prefix, eight hex digits and the closing zero make 11.
    char id[11];
    std::snprintf(id, sizeof id, "0x%08x", settings.protocolId);
    // Sent once the socket and any log file are open, so a script that waits for this line can
    // start sending requests.
    emit(std::cout, {{"event", "ready"},
                     {"pid", getpid()},
                     {"port", port},
                     {"base_port", settings.basePort},
                     {"protocol_id", id},
                     {"group", dotted(settings.groupAddress)},
                     {"switches", fleet.switches().size()}});
    std::ostream& log = o.log.empty() ? std::cout : logFile;
    FirmwareSide firmware(fleet, o.firmware, log);
    // The hook refers to firmware, so no datagram may be handled once firmware is gone; run has
    // returned by then.
    fleet.setTriggerHook(
            [&firmware](SimSwitch& sw, const Inbound& in) { return firmware.onTrigger(sw, in); });
    Simulator(fleet, socket, log, firmware).run();
    return 0;
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    corvane::Options o;
    const int parsed = corvane::parseOptions(argc, argv, o);
    // Help that was asked for is a success on standard output; wrong usage goes to standard error
    // with exit code 2.
    if (parsed != 0) {
        (parsed > 0 ? std::cout : std::cerr) << corvane::kUsage << corvane::kFirmwareUsage;
        return parsed > 0 ? 0 : 2;
    }
    return corvane::runSimulator(o);
}
