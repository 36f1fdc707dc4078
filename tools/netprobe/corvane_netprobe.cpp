// corvane-netprobe: the utility's sockets without its window. It keeps the
// interface table in step with the adapters, opens the fixed sockets, sends
// the start-up group report and then reads line commands on standard input:
//
//   unicast A.B.C.D [label]   poll request (command 5) to the address
//   broadcast [label]         discovery request (command 1) by broadcast
//   multicast [label]         the same by multicast
//   discovery                 broadcast, then multicast when it succeeded
//   igmp                      one group report on every adapter
//   neigh-add A.B.C.D MAC     static neighbour entry on every adapter
//   neigh-del A.B.C.D
//   table                     adapters, addresses, slots and sockets
//   cycle                     one adapter enumeration now
//   quit
//
// Every datagram that reaches the receive path, every message box and every
// command result is one JSON line on standard output.

#include "app/adapter_enumeration.h"
#include "base/operator.h"
#include "platform/net_interfaces.h"
#include "platform/udp_socket.h"
#include "poll_watcher.h"
#include "protocol/codec.h"
#include "protocol/group_report.h"
#include "protocol/interface_table.h"
#include "protocol/senders.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/socket.h>

namespace corvane {
namespace {

std::mutex outputLock;

void emit(const nlohmann::json& j) {
    std::lock_guard<std::mutex> guard(outputLock);
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string dotted(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, text, sizeof text);
    return text;
}

class PrintingOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int style) override {
        emit({{"event", "box"}, {"text", text}, {"caption", caption}, {"style", style}});
        return kResultOk;
    }
};

const char* kindName(SocketKind k) {
    switch (k) {
    case SocketKind::Broadcast:
        return "broadcast";
    case SocketKind::Multicast:
        return "multicast";
    case SocketKind::Unicast:
        return "unicast";
    case SocketKind::Tftp:
        return "tftp";
    }
    return "";
}

// The probe's receive path: one datagram per notification, as the utility's.
void receive(const SocketEventTarget& t) {
    uint8_t buffer[kDatagramMax];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(t.socket, buffer, sizeof buffer, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
        return;
    }
    ReplyHeader h = readReplyHeader(buffer, static_cast<size_t>(n));
    emit({{"event", "datagram"},
          {"local", dotted(t.localAddress)},
          {"kind", kindName(t.kind)},
          {"message", t.message},
          {"source", dotted(from.sin_addr.s_addr)},
          {"port", ntohs(from.sin_port)},
          {"length", n},
          {"command", h.command},
          {"sequence", h.sequence}});
}

nlohmann::json tableJson(InterfaceTable& table) {
    nlohmann::json adapters = nlohmann::json::array();
    std::lock_guard<std::mutex> guard(table.mutex());
    for (const AdapterEntry& a : table.adapters()) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1],
                      a.mac[2], a.mac[3], a.mac[4], a.mac[5]);
        nlohmann::json addresses = nlohmann::json::array();
        for (const AddressEntry& e : a.addresses) {
            addresses.push_back(
                    {{"address", dotted(e.address)},
                     {"mask", dotted(e.mask)},
                     {"slot", e.slot},
                     {"broadcastMessage", e.broadcastMessage},
                     {"sockets",
                      {e.unicastSocket, e.tftpSocket, e.multicastSocket, e.broadcastSocket}}});
        }
        adapters.push_back(
                {{"name", a.name}, {"index", a.index}, {"mac", mac}, {"addresses", addresses}});
    }
    return {{"event", "table"}, {"adapters", adapters}};
}

struct Options {
    uint16_t port = 0;
    uint32_t group = 0; // host order
    uint32_t protocolId = 0;
    int reportInterval = 120;
    int reportFlag = 0;
};

int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        in_addr a{};
        if (key == "--port") {
            o.port = static_cast<uint16_t>(std::stoul(value));
        } else if (key == "--group" && inet_pton(AF_INET, value.c_str(), &a) == 1) {
            o.group = ntohl(a.s_addr);
        } else if (key == "--protocol-id") {
            o.protocolId = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        } else if (key == "--report-interval") {
            o.reportInterval = std::stoi(value);
        } else if (key == "--report-flag") {
            o.reportFlag = std::stoi(value);
        } else {
            return -1;
        }
    }
    return o.port != 0 && o.group != 0 ? 0 : -1;
}

bool parseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) !=
        6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

struct Probe {
    Options options;
    PrintingOperator op;
    InterfaceTable table;
    Senders senders;
    PollWatcher watcher;
    AdapterThread adapters;
    GroupReportThread reports;

    explicit Probe(const Options& o)
            : options(o), table(o.port, o.group, systemSocketApi(), op), senders(table, op),
              watcher(table), adapters(table, systemInterfaces(), op), reports([this] {
                  sendGroupReport(table, buildGroupReport(options.group), "IGMP_Report");
              }) {
        table.setWatcher(&watcher);
        table.setReceiver(receive);
        senders.setReasonSink([](const std::string& r) {
            emit({{"event", "reason"}, {"text", r}});
        });
        reports.setEnabled(o.reportFlag != 0);
        reports.setInterval(o.reportInterval);
    }

    int send(const std::string& verb, std::istringstream& in);
    bool command(const std::string& line);
};

int Probe::send(const std::string& verb, std::istringstream& in) {
    uint8_t datagram[kDatagramMax] = {};
    std::string label;
    if (verb == "unicast") {
        std::string address;
        in >> address;
        in_addr a{};
        if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
            return -2;
        }
        in >> label;
        int n = buildPlainHeader(datagram, cmd::Poll, options.protocolId);
        return senders.sendUnicast(ntohl(a.s_addr), n, datagram,
                                   label.empty() ? "Monitor_Poll" : label);
    }
    in >> label;
    if (label.empty()) {
        label = "Discovery";
    }
    int n = buildPlainHeader(datagram, cmd::Discovery, options.protocolId);
    if (verb == "broadcast") {
        return senders.sendBroadcast(n, datagram, label);
    }
    if (verb == "multicast") {
        return senders.sendMulticast(datagram, n, label);
    }
    int rc = senders.sendBroadcast(n, datagram, label);
    return rc == 0 ? senders.sendMulticast(datagram, n, label) : rc;
}

bool Probe::command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "quit") {
        return false;
    }
    int rc = 0;
    if (verb == "unicast" || verb == "broadcast" || verb == "multicast" || verb == "discovery") {
        rc = send(verb, in);
    } else if (verb == "igmp") {
        rc = sendGroupReport(table, buildGroupReport(options.group), "IGMP_Report");
    } else if (verb == "neigh-add" || verb == "neigh-del") {
        std::string address, macText;
        in >> address >> macText;
        in_addr a{};
        uint8_t mac[6] = {};
        if (inet_pton(AF_INET, address.c_str(), &a) != 1 ||
            (verb == "neigh-add" && !parseMac(macText, mac))) {
            rc = -2;
        } else if (verb == "neigh-add") {
            senders.createNeighbourEntries(a.s_addr, mac);
        } else {
            senders.deleteNeighbourEntries(a.s_addr);
        }
    } else if (verb == "table") {
        emit(tableJson(table));
    } else if (verb == "cycle") {
        adapters.runCycle();
    } else if (!verb.empty()) {
        rc = -2;
    }
    if (!verb.empty()) {
        emit({{"event", "done"}, {"command", verb}, {"rc", rc}});
    }
    return true;
}

int run(const Options& o) {
    Probe probe(o);
    probe.watcher.start();
    probe.adapters.runCycle();
    probe.adapters.start();
    if (probe.table.openFixedSockets() != 0) {
        probe.adapters.stop();
        probe.table.closeAll();
        return 2;
    }
    sendStartupGroupReport(systemSocketApi(), o.group);
    probe.reports.start();
    emit({{"event", "ready"}});
    std::string line;
    while (std::getline(std::cin, line) && probe.command(line)) {
    }
    probe.reports.stop();
    probe.adapters.stop();
    probe.table.closeAll();
    probe.watcher.stop();
    return 0;
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    corvane::Options o;
    if (corvane::parseOptions(argc, argv, o) != 0) {
        std::fprintf(stderr, "usage: corvane-netprobe --port P --group A.B.C.D [--protocol-id HEX]"
                             " [--report-flag 0|1] [--report-interval S]\n");
        return 64;
    }
    return corvane::run(o);
}
