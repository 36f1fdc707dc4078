#pragma once

// What the upgrade state machines need from the world around them. The
// engine implements these over sockets, QTimers and the dialog's thread; the
// tests implement them with a fake clock and recorders. Implementations must
// not call back into the transfer, the search or the worker from inside a
// call (those hold their own lock while calling out) and must not block on
// the dialog thread when called from the worker.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The dialog's four timers. The numbers of the two TFTP timers are the
// dialog's timer ids 1 and 2.
enum class FirmwareTimer : int {
    DataRetryTimer = 1,
    RequestRetryTimer = 2,
    RebootWaitTimer = 3,
    SearchTimer = 4,
};

inline constexpr int kDataRetryPeriodMs = 1500; // the resend wait without a measured round trip
inline constexpr int kRequestRetryPeriodMs = 1500;
inline constexpr int kSearchPeriodMs = 1000;

// A TFTP socket of one local address, as the engine names it. Data blocks
// leave through the socket on which the switch's last datagram arrived.
using TftpSocketId = int;
inline constexpr TftpSocketId kNoTftpSocket = -1;

class TftpNetwork {
public:
    virtual ~TftpNetwork() = default;
    // The write request: through the TFTP socket of every local address whose
    // subnet holds the destination, or of every local address when none does.
    // A failed send (would-block is none) shows "Write request send error"
    // and gives -1; otherwise 0.
    virtual int sendTftpPacket(uint32_t hostOrderAddress, uint16_t port,
                               std::span<const uint8_t> bytes) = 0;
    // One datagram through the given socket; 0, or -1 when sendto failed.
    virtual int sendOnSocket(TftpSocketId socket, uint32_t hostOrderAddress, uint16_t port,
                             std::span<const uint8_t> bytes) = 0;
    // Read notifications of every TFTP socket to the dialog's thread.
    virtual bool armTftpNotifications() = 0;
};

// The dialog's thread: its timers and its blocking pauses. A pause blocks
// timers and datagrams too; a timer that fell due meanwhile fires once after.
class DialogThread {
public:
    virtual ~DialogThread() = default;
    // Starts, or restarts with the new period, a timer. Callable from any thread.
    virtual void startTimer(FirmwareTimer timer, int periodMs) = 0;
    virtual void stopTimer(FirmwareTimer timer) = 0;
    virtual void pause(int ms) = 0;
    // Milliseconds of a monotonic clock (the fake clock in tests).
    virtual int64_t nowMs() const = 0;
};

// The two waits after a transfer, which the progress field counts down.
enum class UpgradeWait : int {
    None,       // no wait runs (the search ended or was stopped)
    Restarting, // the switch restarts: the initial wait
    Searching,  // the switch is searched for until the total wait has passed
};

// The dialog's fields. Calls from the worker are carried out on the dialog's
// thread by the implementation. Texts are 8-bit (ANSI code page).
class UpgradeView {
public:
    virtual ~UpgradeView() = default;
    virtual void setProgressText(std::string_view text) = 0;
    // A wait of `seconds` begins now (None: the wait ended). Any later
    // progress text replaces it.
    virtual void showWait(UpgradeWait wait, int seconds) = 0;
    virtual void setStateCell(int row, std::string_view text) = 0;
    virtual void setVersionCell(int row, std::string_view text) = 0;
    // The row's text from now on black (it may have been red).
    virtual void setRowBlack(int row) = 0;
    virtual void selectRow(int row) = 0;
    // Browse and Upgrade.
    virtual void setUpgradeControlsEnabled(bool enabled) = 0;
    // The re-arm message: armTftpNotifications on the dialog's thread.
    virtual void postRearm() = 0;
};

// The progress of several switches upgraded at once, each by its row.
class RowProgressView {
public:
    virtual ~RowProgressView() = default;
    virtual void setRowProgress(int row, std::string_view text) = 0;
    virtual void showRowWait(int row, UpgradeWait wait, int seconds) = 0;
};

// The management protocol side of the main window.
class ManagementLink {
public:
    virtual ~ManagementLink() = default;
    virtual uint32_t protocolId() const = 0;
    virtual uint16_t setSequence() const = 0;
    // The senders write the sender MAC into the datagram; 0 or -1.
    virtual int sendUnicast(uint32_t hostOrderAddress, std::span<uint8_t> datagram,
                            std::string_view label) = 0;
    virtual int sendBroadcast(std::span<uint8_t> datagram, std::string_view label) = 0;
    virtual int sendMulticast(std::span<uint8_t> datagram, std::string_view label) = 0;
    // Fills the main window's shared request buffer that the search step sends.
    virtual void loadSearchRequest(std::span<const uint8_t> request) = 0;
    // clearDiscovered, then the shared request by broadcast and by multicast
    // under "search_Device"; the multicast sender's result.
    virtual int searchStep() = 0;
    // Static neighbour entries on every local interface; results ignored.
    virtual void createNeighbourEntries(uint32_t hostOrderAddress, const uint8_t (&mac)[6]) = 0;
    virtual void deleteNeighbourEntries(uint32_t hostOrderAddress) = 0;
};

// The two firmware lines of the event log.
class FirmwareLog {
public:
    virtual ~FirmwareLog() = default;
    virtual void logFirmwareEvent(std::string_view addressText, std::string_view text) = 0;
};

// How one attempt on a switch ended, for the run's report.
struct AttemptResult {
    bool ok = false;
    std::string reason{};      // the failure reason; empty when ok
    std::string serverError{}; // the text of the server's error datagram, if one came
    uint32_t bytesAcknowledged = 0;
    bool delivered = false; // the final block was acknowledged (or left unanswered)
};

// The record of a run, written by the worker as it goes (from its own thread;
// implementations take their own lock).
class UpgradeJournal {
public:
    virtual ~UpgradeJournal() = default;
    virtual void attemptBegan(int row) = 0;
    virtual void attemptEnded(int row, const AttemptResult& result) = 0;
    // The row's final State text, and the version the switch reported (empty
    // when it was not found).
    virtual void rowEnded(int row, std::string_view stateText, std::string_view versionAfter) = 0;
};

// The worker's pauses. sleepFor returns false, at once, when a stop has been
// requested (also during the sleep).
class WorkerSleeper {
public:
    virtual ~WorkerSleeper() = default;
    virtual bool sleepFor(int ms) = 0;
    virtual void requestStop() = 0;
    virtual void clearStop() = 0;
};

} // namespace corvane
