#include "firmware/engine/firmware_tftp_network.h"

#include "base/operator.h"
#include "firmware/engine/firmware_thread.h"
#include "firmware/tftp_packet.h"
#include "platform/udp_socket.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kCaption = "Error";
constexpr int kDatagramsPerNotification = 64;
constexpr int kNextAckWaitMs = 2;

// 0, or the errno of a failure other than would-block.
int sendTo(SocketApi& api, int socket, uint32_t hostOrderAddress, uint16_t port,
           std::span<const uint8_t> bytes) {
    const int error = api.sendTo(socket, htonl(hostOrderAddress), port, bytes.data(), bytes.size());
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : error;
}

} // namespace

FirmwareTftpNetwork::FirmwareTftpNetwork(InterfaceTable& table, FirmwareThread& thread,
                                         Operator& op)
        : table_(table), thread_(thread), op_(op) {}

// The write request goes out through every local address whose subnet holds
// the switch; a switch in no local subnet gets it from every address, and
// the gateways route it.
int FirmwareTftpNetwork::sendTftpPacket(uint32_t hostOrderAddress, uint16_t port,
                                        std::span<const uint8_t> bytes) {
    const uint32_t to = htonl(hostOrderAddress);
    int error = 0;
    {
        std::lock_guard hold(table_.mutex());
        std::vector<int> inSubnet;
        std::vector<int> all;
        for (const AdapterEntry& a : table_.adapters()) {
            for (const AddressEntry& e : a.addresses) {
                if (e.tftpSocket < 0) {
                    continue;
                }
                all.push_back(e.tftpSocket);
                if ((to & e.mask) == (e.address & e.mask)) {
                    inSubnet.push_back(e.tftpSocket);
                }
            }
        }
        for (int s : inSubnet.empty() ? all : inSubnet) {
            if ((error = sendTo(table_.api(), s, hostOrderAddress, port, bytes)) != 0) {
                break;
            }
        }
    }
    if (error != 0) {
        op_.showMessageBox("Write request send error", kCaption, kStyleError);
        return -1;
    }
    return 0;
}

int FirmwareTftpNetwork::sendOnSocket(TftpSocketId socket, uint32_t hostOrderAddress, uint16_t port,
                                      std::span<const uint8_t> bytes) {
    std::lock_guard hold(table_.mutex());
    if (!isTftpSocketLocked(socket, 0)) {
        return -1; // closed with its address since the datagram came
    }
    return sendTo(table_.api(), socket, hostOrderAddress, port, bytes) == 0 ? 0 : -1;
}

bool FirmwareTftpNetwork::armTftpNotifications() {
    if (thread_.onThread()) {
        return armOnThread();
    }
    thread_.post([this] { armOnThread(); });
    return true;
}

// Brings the notifiers in line with the table: one per TFTP socket, none for
// a descriptor that is gone or now carries another address's message.
bool FirmwareTftpNetwork::armOnThread() {
    std::map<int, uint32_t> wanted;
    {
        std::lock_guard hold(table_.mutex());
        for (const AdapterEntry& a : table_.adapters()) {
            for (const AddressEntry& e : a.addresses) {
                if (e.tftpSocket >= 0 && e.slot >= 0) {
                    wanted[e.tftpSocket] = e.tftpMessage;
                }
            }
        }
    }
    std::vector<int> stale;
    for (const auto& [socket, watch] : notifiers_) {
        auto it = wanted.find(socket);
        if (it == wanted.end() || it->second != watch.second || watch.first.isNull() ||
            !watch.first->isEnabled()) {
            stale.push_back(socket);
        }
    }
    for (int socket : stale) {
        drop(socket);
    }
    bool ok = true;
    for (const auto& [socket, message] : wanted) {
        if (notifiers_.count(socket) != 0) {
            continue;
        }
        auto* n = new QSocketNotifier(socket, QSocketNotifier::Read, thread_.context());
        if (!n->isValid()) {
            delete n;
            ok = false;
            continue;
        }
        const int s = socket;
        const uint32_t m = message;
        QObject::connect(n, &QSocketNotifier::activated, n, [this, s, m] { readOne(s, m); });
        notifiers_[socket] = {n, message};
    }
    if (!ok) {
        op_.showMessageBox("tftp WSAAsyncSelect Error!", kCaption, kStyleError);
    }
    return ok;
}

// message 0: any TFTP socket of the table.
bool FirmwareTftpNetwork::isTftpSocketLocked(int socket, uint32_t message) const {
    if (socket < 0) {
        return false;
    }
    for (const AdapterEntry& a : table_.adapters()) {
        for (const AddressEntry& e : a.addresses) {
            if (e.tftpSocket == socket && (message == 0 || e.tftpMessage == message)) {
                return true;
            }
        }
    }
    return false;
}

// A transfer is one datagram each way per block, so the switch's next
// acknowledgement follows our send within a round trip. Waiting for it here
// for a moment, rather than going back to the event loop for every block,
// saves the loop's dispatch on each of them. The wait is bounded, and so is
// the number of datagrams per notification, so that the timers keep their
// turn.
void FirmwareTftpNetwork::readOne(int socket, uint32_t message) {
    for (int n = 0; n < kDatagramsPerNotification; ++n) {
        if (n > 0) {
            pollfd p{socket, POLLIN, 0};
            if (::poll(&p, 1, kNextAckWaitMs) != 1 || (p.revents & POLLIN) == 0) {
                return;
            }
        }
        if (!readDatagram(socket, message)) {
            return;
        }
    }
}

// False when nothing was read (none waiting, or the socket is gone).
bool FirmwareTftpNetwork::readDatagram(int socket, uint32_t message) {
    uint8_t buffer[tftp::DatagramMax];
    ReceivedDatagram d;
    d.data = buffer;
    d.capacity = sizeof buffer;
    int got = -1;
    {
        std::lock_guard hold(table_.mutex());
        if (!isTftpSocketLocked(socket, message)) {
            got = -2;
        } else {
            got = table_.api().receiveBatch(socket, {&d, 1});
        }
    }
    if (got == -2) {
        drop(socket); // the descriptor is no longer this address's TFTP socket
        return false;
    }
    if (got != 1) {
        return false;
    }
    if (d.fromIpv4 && handler_) {
        handler_(socket, ntohl(d.sourceAddress), d.sourcePort, {buffer, d.length});
    }
    // The handler may have ended the transfer's use of this socket.
    return notifiers_.count(socket) != 0;
}

void FirmwareTftpNetwork::drop(int socket) {
    auto it = notifiers_.find(socket);
    if (it == notifiers_.end()) {
        return;
    }
    if (QSocketNotifier* n = it->second.first.data()) {
        n->setEnabled(false);
        n->deleteLater(); // it may be the one whose activation is running
    }
    notifiers_.erase(it);
}

} // namespace corvane
