#include "protocol/senders.h"

#include "base/operator.h"
#include "platform/udp_socket.h"
#include "protocol/codec.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace corvane {
namespace {

constexpr const char* kNoAddress = "Please make sure your computer has an IP address.";

SendFailure box(std::string text) {
    return {SendFailure::Box, std::move(text)};
}
SendFailure reason(std::string text) {
    return {SendFailure::Reason, std::move(text)};
}

SendFailure unicastFailure(const std::string& label, int error) {
    if (label == "main_ontimer") {
        return box("Resend failed.");
    }
    if (label == "Monitor_Poll") {
        char text[40];
        // At most 14 characters of text, 11 for a signed 32-bit number and the terminator make 26,
        // so 40 bytes are enough.
        std::snprintf(text, sizeof text, "polling error %d", error);
        return box(text);
    }
    if (label == "DHCP_Refresh") {
        return box("DHCP_Refresh Unicast set \nsend error");
    }
    if (label == "hange_Password") {
        return box("Change_Password Unicast set \nsend error.");
    }
    if (label == "Configuration") {
        return box("Configuration Unicast set \nsend error.");
    }
    // Any other label takes the Nothing route: the sender still returns -1, but no message
    // appears.
    return {};
}

void writeSenderMac(uint8_t* datagram, int length, const uint8_t mac[6]) {
    // Compared as int, because a negative length converted to unsigned would become huge and pass.
    // A datagram too short for the whole field stays unchanged.
    if (length >= static_cast<int>(hdr::SenderMac + 6)) {
        std::memcpy(datagram + hdr::SenderMac, mac, 6);
    }
}

} // namespace

SendFailure sendFailure(SendKind kind, const std::string& label, int error) {
    // These two labels are tested before the kind, so they reach the reason sink whichever way the
    // datagram was sent.
    if (label == "Firmware_Upgrade") {
        return reason("Upgrade trigger send error");
    }
    if (label == "search_Device") {
        return reason(kNoAddress);
    }
    switch (kind) {
    case SendKind::Unicast:
        return unicastFailure(label, error);
    case SendKind::Broadcast:
        return box(label == "Discovery" ? "Discovery sento fail"
                                        : "Configuration Broadcast set \nsend error.");
    case SendKind::Multicast:
        if (label == "Discovery") {
            return box("Discovery sento fail");
        }
        return box(label == "Configuration" ? "Configuration Multicast set \nsend error."
                                            : "Multicast set send error.");
    }
    return {};
}

// Nothing can leave without a local address. The firmware search names it as
// its failure reason; commands the operator started show it once, from the
// unicast or the broadcast (a multicast always follows a broadcast that has
// already said so); background traffic (polls, timer retries, reports and the
// trigger, whose search reports it) stays silent.
SendFailure noAddressFailure(SendKind kind, const std::string& label) {
    if (label == "search_Device") {
        return reason(kNoAddress);
    }
    if (kind == SendKind::Multicast || label == "Monitor_Poll" || label == "main_ontimer" ||
        label == "IGMP_Report" || label == "Firmware_Upgrade") {
        return {};
    }
    return box(kNoAddress);
}

Senders::Senders(InterfaceTable& table, Operator& op) : table_(table), op_(op) {}

bool Senders::sendOne(int socket, uint32_t destination, const uint8_t* datagram, int length,
                      Walk& walk) {
    // Set before the socket check, so an address without a socket still counts and finish does not
    // claim that the computer has none.
    walk.anyAddress = true;
    if (socket < 0) {
        return true; // an address without a working socket sends nothing
    }
    int error =
            table_.api().sendTo(socket, destination, static_cast<uint16_t>(table_.basePort() + 2),
                                datagram, static_cast<size_t>(length));
    if (error == 0 || error == EAGAIN || error == EWOULDBLOCK) {
        // A full send buffer loses this copy without a retry here, and the walk goes on to the
        // next address.
        return true;
    }
    walk.error = error;
    return false;
}

Senders::Walk Senders::walkUnicast(uint32_t to, int length, uint8_t* datagram) {
    Walk walk;
    std::lock_guard<std::mutex> guard(table_.mutex());
    bool matched = false;
    for (const AdapterEntry& a : table_.adapters()) {
        writeSenderMac(datagram, length, a.mac);
        for (const AddressEntry& e : a.addresses) {
            if ((e.mask & to) == (e.mask & e.address)) {
                // An address without a socket (no event slot was free)
                // cannot reach its subnet; the others may, through their
                // gateways, as for a switch outside every subnet.
                matched = matched || e.unicastSocket >= 0;
                if (!sendOne(e.unicastSocket, to, datagram, length, walk)) {
                    return walk;
                }
            }
        }
    }
    // One matching address with a socket is enough to skip the second pass, even if its copy was
    // dropped because the send would block.
    if (matched) {
        return walk;
    }
    // Off every local subnet: from every address, and their gateways route it.
    for (const AdapterEntry& a : table_.adapters()) {
        writeSenderMac(datagram, length, a.mac);
        for (const AddressEntry& e : a.addresses) {
            if (!sendOne(e.unicastSocket, to, datagram, length, walk)) {
                return walk;
            }
        }
    }
    return walk;
}

// Broadcast and multicast leave once per adapter, from its first address.
Senders::Walk Senders::walkFirstAddresses(SendKind kind, int length, uint8_t* datagram) {
    Walk walk;
    std::lock_guard<std::mutex> guard(table_.mutex());
    SocketApi& api = table_.api();
    for (const AdapterEntry& a : table_.adapters()) {
        // Keeps front() valid; if all adapters are empty, anyAddress stays false and finish
        // reports the missing address.
        if (a.addresses.empty()) {
            continue;
        }
        const AddressEntry& first = a.addresses.front();
        writeSenderMac(datagram, length, a.mac);
        bool sent;
        if (kind == SendKind::Broadcast) {
            // The broadcast address is all ones, the same in either byte order, so it needs no
            // htonl.
            sent = sendOne(first.broadcastSocket, INADDR_BROADCAST, datagram, length, walk);
        } else {
            if (first.multicastSocket >= 0) {
                // Chosen anew before each send so that the copy leaves through this adapter, the
                // one whose MAC was just written.
                api.setMulticastInterface(first.multicastSocket, first.address, a.index);
            }
            sent = sendOne(first.multicastSocket, table_.groupAddress(), datagram, length, walk);
        }
        if (!sent) {
            break;
        }
    }
    return walk;
}

int Senders::sendUnicast(uint32_t destination, int length, uint8_t* datagram,
                         const std::string& label) {
    // The walk is an argument, so its lock is gone before finish starts. This order matters: a
    // message box runs an event loop, and work done there could need the same mutex.
    return finish(SendKind::Unicast, label, walkUnicast(htonl(destination), length, datagram));
}

int Senders::sendBroadcast(int length, uint8_t* datagram, const std::string& label) {
    return finish(SendKind::Broadcast, label,
                  walkFirstAddresses(SendKind::Broadcast, length, datagram));
}

int Senders::sendMulticast(uint8_t* datagram, int length, const std::string& label) {
    return finish(SendKind::Multicast, label,
                  walkFirstAddresses(SendKind::Multicast, length, datagram));
}

// A result of 0 means only that no hard error occurred: it also covers an empty table, addresses
// without sockets and copies dropped by a full buffer.
int Senders::finish(SendKind kind, const std::string& label, const Walk& walk) {
    if (walk.error != 0) {
        report(sendFailure(kind, label, walk.error));
        return -1;
    }
    if (!walk.anyAddress) {
        report(noAddressFailure(kind, label));
    }
    return 0;
}

void Senders::report(const SendFailure& failure) {
    // The sink is tested before the call because invoking an empty std::function throws.
    if (failure.route == SendFailure::Box) {
        op_.showMessageBox(failure.text, "Error", kStyleError);
    } else if (failure.route == SendFailure::Reason && reasonSink_) {
        reasonSink_(failure.text);
    }
}

// An entry on an adapter where the address is not on-link would never be
// used, and the helper refuses it anyway.
void Senders::createNeighbourEntries(uint32_t address, const uint8_t mac[6]) {
    std::lock_guard<std::mutex> guard(table_.mutex());
    for (const AdapterEntry& a : table_.adapters()) {
        const bool onLink =
                std::any_of(a.addresses.begin(), a.addresses.end(), [&](const AddressEntry& e) {
                    return (address & e.mask) == (e.address & e.mask);
                });
        if (onLink) {
            table_.api().setNeighbour(a.index, address, mac);
        }
    }
}

void Senders::deleteNeighbourEntries(uint32_t address) {
    std::lock_guard<std::mutex> guard(table_.mutex());
    // Walks the table as it is now; an adapter that has left it since the entries were created is
    // not visited.
    for (const AdapterEntry& a : table_.adapters()) {
        table_.api().removeNeighbour(a.index, address);
    }
}

} // namespace corvane
