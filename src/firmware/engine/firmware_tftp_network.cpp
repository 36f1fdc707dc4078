#include "firmware/engine/firmware_tftp_network.h"

#include "base/operator.h"
#include "firmware/engine/firmware_thread.h"
#include "firmware/tftp_packet.h"
#include "platform/udp_socket.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kCaption = "Error";
// A turn ends after this many datagrams, so that timers and posted calls
// keep their turn during a long transfer.
constexpr int kDatagramsPerTurn = 256;
// How long a blocking read waits for the acknowledgement of the block just
// sent before the turn goes back to the event loop (and the notifier).
constexpr int kAckWaitMs = 20;

// The duplicate blocking with the acknowledgement wait, or back to how the
// table opened it.
void setTransferMode(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    }
    timeval wait{};
    wait.tv_usec = on ? kAckWaitMs * 1000 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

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

FirmwareTftpNetwork::~FirmwareTftpNetwork() {
    for (const auto& entry : watches_) {
        setTransferMode(entry.first, false);
        ::close(entry.first);
    }
}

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
    // Held across the send: the firmware thread cannot close the socket meanwhile.
    std::lock_guard hold(watchLock_);
    if (watches_.count(socket) == 0) {
        return -1; // its address went with the socket since the datagram came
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

// Brings the watches in line with the table: one per TFTP socket, none for a
// socket that is gone or now carries another address's message. Sockets are
// told apart by their inode, which our duplicate keeps from being reused.
bool FirmwareTftpNetwork::armOnThread() {
    struct Wanted {
        uint32_t message;
        unsigned long inode;
        int fd; // a new duplicate, or -1 when already watched
    };
    std::vector<Wanted> wanted;
    bool ok = true;
    {
        std::lock_guard hold(table_.mutex());
        for (const AdapterEntry& a : table_.adapters()) {
            for (const AddressEntry& e : a.addresses) {
                struct stat st {};
                if (e.tftpSocket < 0 || e.slot < 0 || ::fstat(e.tftpSocket, &st) != 0) {
                    continue;
                }
                Wanted w{e.tftpMessage, static_cast<unsigned long>(st.st_ino), -1};
                bool watched = false;
                for (const auto& [fd, watch] : watches_) {
                    watched = watched || (watch.inode == w.inode && watch.message == w.message &&
                                          !watch.notifier.isNull());
                }
                if (!watched && (w.fd = ::fcntl(e.tftpSocket, F_DUPFD_CLOEXEC, 0)) < 0) {
                    ok = false;
                    continue;
                }
                wanted.push_back(w);
            }
        }
    }
    std::vector<int> stale;
    for (const auto& [fd, watch] : watches_) {
        bool keep = false;
        for (const Wanted& w : wanted) {
            keep = keep || (w.fd < 0 && w.inode == watch.inode && w.message == watch.message);
        }
        if (!keep || watch.notifier.isNull()) {
            stale.push_back(fd);
        }
    }
    for (int fd : stale) {
        drop(fd);
    }
    for (const Wanted& w : wanted) {
        if (w.fd < 0) {
            continue;
        }
        setTransferMode(w.fd, true);
        auto* n = new QSocketNotifier(w.fd, QSocketNotifier::Read, thread_.context());
        const int fd = w.fd;
        QObject::connect(n, &QSocketNotifier::activated, n, [this, fd] { onReadable(fd); });
        std::lock_guard hold(watchLock_);
        watches_[fd] = Watch{w.message, w.inode, n};
    }
    if (!ok) {
        op_.showMessageBox("tftp WSAAsyncSelect Error!", kCaption, kStyleError);
    }
    return ok;
}

// The first read takes what the notification announced without waiting; after
// a block went out, the next read waits for its acknowledgement, at most the
// acknowledgement wait, and the handler sends the following block at once.
void FirmwareTftpNetwork::onReadable(int fd) {
    bool wait = false;
    for (int n = 0; n < kDatagramsPerTurn && !thread_.stopping(); ++n) {
        uint8_t buffer[tftp::DatagramMax];
        ReceivedDatagram d;
        d.data = buffer;
        d.capacity = sizeof buffer;
        if (table_.api().receiveBatch(fd, {&d, 1}, wait) != 1) {
            return; // none waiting, or none within the wait: the notifier takes over
        }
        bool sent = d.fromIpv4 && handler_ &&
                    handler_(fd, ntohl(d.sourceAddress), d.sourcePort, {buffer, d.length});
        // The handler may have re-armed, and this socket left the table.
        if (watches_.count(fd) == 0) {
            return;
        }
        wait = sent;
    }
}

// The notifier goes first, so that no notifier ever watches a closed number.
void FirmwareTftpNetwork::drop(int fd) {
    auto it = watches_.find(fd);
    if (it == watches_.end()) {
        return;
    }
    if (QSocketNotifier* n = it->second.notifier.data()) {
        n->setEnabled(false);
        n->deleteLater(); // it may be the one whose activation is running
    }
    std::lock_guard hold(watchLock_);
    watches_.erase(it);
    setTransferMode(fd, false);
    ::close(fd);
}

} // namespace corvane
