#pragma once

// The TFTP sockets of the interface table as the transfer sees them: one per
// local address, bound to port 64517, opened and closed by the adapter
// thread. The transfer watches and reads a duplicate descriptor of each,
// held until the socket leaves the table (seen at the next arm) or the
// transfer's run ends, so that a notifier never watches a descriptor the
// adapter thread has closed, and a number it has reused never reaches the
// transfer. The transfer names a socket by its duplicate.
//
// Reading: a notification reads without waiting; while the transfer has just
// sent a block, the next acknowledgement is read with a blocking read bounded
// by the socket's receive timeout, so one system call takes each
// acknowledgement and the next block goes out in the same turn. The socket is
// therefore blocking from the first arm on; the write request is sent with
// MSG_DONTWAIT.

#include "firmware/firmware_interfaces.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>

namespace corvane {

class FirmwareThread;
class InterfaceTable;
class Operator;

class FirmwareTftpNetwork : public TftpNetwork {
public:
    // A datagram as it came: socket, source (host order) and its bytes, at
    // most 512 of them. Returns true when it sent a block, so that an
    // acknowledgement follows within a round trip.
    using DatagramHandler = std::function<bool(TftpSocketId, uint32_t sourceAddress,
                                               uint16_t sourcePort, std::span<const uint8_t>)>;

    // op shows the messages; it must not wait for the GUI thread when called
    // from the firmware threads.
    FirmwareTftpNetwork(InterfaceTable& table, FirmwareThread& thread, Operator& op);
    // Closes the duplicates; the firmware thread (and with it every
    // notifier) has ended by then.
    ~FirmwareTftpNetwork() override;
    FirmwareTftpNetwork(const FirmwareTftpNetwork&) = delete;
    FirmwareTftpNetwork& operator=(const FirmwareTftpNetwork&) = delete;

    // Runs on the firmware thread for every datagram.
    void setHandler(DatagramHandler handler) { handler_ = std::move(handler); }

    int sendTftpPacket(uint32_t hostOrderAddress, uint16_t port,
                       std::span<const uint8_t> bytes) override;
    // Any thread: through a watched duplicate; -1 for one that is no longer
    // watched (its address went) or when sendto fails.
    int sendOnSocket(TftpSocketId socket, uint32_t hostOrderAddress, uint16_t port,
                     std::span<const uint8_t> bytes) override;
    // From another thread the arming is queued to the firmware thread and
    // true is returned; its failure is shown there.
    bool armTftpNotifications() override;

    // Firmware thread only: sockets watched now.
    int watchedCount() const { return static_cast<int>(watches_.size()); }

private:
    struct Watch {
        uint32_t message = 0;
        unsigned long inode = 0; // the socket's identity; a table number may be reused
        QPointer<QSocketNotifier> notifier;
    };

    bool armOnThread();
    void onReadable(int fd);
    void drop(int fd);

    InterfaceTable& table_;
    FirmwareThread& thread_;
    Operator& op_;
    DatagramHandler handler_;
    // Keyed by the duplicate. Changed on the firmware thread only, under
    // watchLock_, which readers on other threads take.
    std::map<int, Watch> watches_;
    std::mutex watchLock_;
};

} // namespace corvane
