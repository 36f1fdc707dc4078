#pragma once

// The TFTP sockets of the interface table as the transfer sees them: one per
// local address, bound to port 64517, opened and closed by the adapter
// thread. Their read notifications live on the firmware thread; a socket is
// named by its descriptor, and every read and send first checks under the
// table lock that the descriptor is still a TFTP socket of the table, since
// the adapter thread may have closed it (and the number been reused) since
// the last arm.

#include "firmware/firmware_interfaces.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <map>
#include <span>

namespace corvane {

class FirmwareThread;
class InterfaceTable;
class Operator;

class FirmwareTftpNetwork : public TftpNetwork {
public:
    // A datagram as it came: socket, source (host order) and its bytes, at
    // most 512 of them.
    using DatagramHandler = std::function<void(TftpSocketId, uint32_t sourceAddress,
                                               uint16_t sourcePort, std::span<const uint8_t>)>;

    // op shows the messages; it must not wait for the GUI thread when called
    // from the firmware threads.
    FirmwareTftpNetwork(InterfaceTable& table, FirmwareThread& thread, Operator& op);

    // Runs on the firmware thread for every datagram.
    void setHandler(DatagramHandler handler) { handler_ = std::move(handler); }

    int sendTftpPacket(uint32_t hostOrderAddress, uint16_t port,
                       std::span<const uint8_t> bytes) override;
    int sendOnSocket(TftpSocketId socket, uint32_t hostOrderAddress, uint16_t port,
                     std::span<const uint8_t> bytes) override;
    // From another thread the arming is queued to the firmware thread and
    // true is returned; its failure is shown there.
    bool armTftpNotifications() override;

    // Firmware thread only: sockets watched now.
    int watchedCount() const { return static_cast<int>(notifiers_.size()); }

private:
    bool armOnThread();
    void readOne(int socket, uint32_t message);
    bool readDatagram(int socket, uint32_t message);
    bool isTftpSocketLocked(int socket, uint32_t message) const;
    void drop(int socket);

    InterfaceTable& table_;
    FirmwareThread& thread_;
    Operator& op_;
    DatagramHandler handler_;
    // Firmware thread only.
    std::map<int, std::pair<QPointer<QSocketNotifier>, uint32_t>> notifiers_;
};

} // namespace corvane
