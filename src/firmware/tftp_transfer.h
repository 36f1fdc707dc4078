#pragma once

// The TFTP client of the firmware upgrade: the writing side of an RFC 1350
// write transfer to the switch that accepted the trigger. A state machine
// driven by datagrams and the two retry timers; every handler except start()
// runs on the dialog's thread, start() on the worker. The transfer's own lock
// serialises them, and is let go during the dialog thread's pauses so that
// the worker is never held up by them.

#include "firmware/firmware_image.h"
#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_session.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace corvane {

struct TftpTransferState {
    uint16_t switchPort = 0;
    bool switchPortKnown = false;
    // From the acknowledgement of block 0 to the final one: the server's
    // transfer process waits for our blocks and must be told when we stop.
    bool inFlight = false;
    TftpSocketId currentSocket = kNoTftpSocket;
    uint32_t fileSize = 0;
    uint32_t bytesSent = 0;     // data bytes of blocks sent for the first time
    uint16_t lastBlockSent = 0; // 0: none yet
    uint16_t finalBlock = 0xFFFF;
    bool finalBlockSent = false; // finalBlock holds the number of a sent short block
    // While the final block waits for its acknowledgement: the switch answered
    // with an earlier block's acknowledgement, so it is there and refuses it.
    bool earlierAckAfterFinal = false;
    int dataRetries = 0; // retransmissions of the current block
    bool done = false;
    int requestResends = 0;
    bool requestGuard = false;
    // The resend wait follows the round trip: the smoothed time from a send
    // to its acknowledgement, over sends that went once (a repeated one's
    // acknowledgement cannot tell which copy it answers).
    double smoothedRttMs = 0;
    bool rttKnown = false;
    int64_t requestSentAtMs = 0;
    int64_t lastSendAtMs = 0;  // the current block's latest copy
    int64_t firstSendAtMs = 0; // its first one: the giving up counts from here
};

// How long to wait for an acknowledgement before sending the block again:
// four smoothed round trips, at least 100 ms (so that a fast link does not
// flood the server with copies) and at most the fixed 1,500 ms the timer has
// without a measurement; each further copy of the same block waits twice as
// long as the one before, up to 8 s.
int resendWaitMs(const TftpTransferState& state);

// A block is given up this long after its first copy went out: the time the
// fixed timer took for its ten retransmissions, so that a lossy link gets
// more of them but no switch is given up on sooner or later than before.
inline constexpr int kGiveUpAfterMs = 33000;

class TftpTransfer {
public:
    TftpTransfer(UpgradeSession& session, TftpNetwork& network, DialogThread& thread,
                 UpgradeView& view, FirmwareLog& log);

    // The state of a freshly opened dialog.
    void reset();
    // Sends the write request for the current switch; the sender's 0 or -1.
    int start();
    void onRequestRetryTick();
    // One datagram that arrived on a TFTP socket; only its first 512 bytes count.
    // A datagram from the switch's address but another port than the
    // transfer's is answered with "Unknown transfer ID" (RFC 1350) and
    // otherwise ignored; one from any other address only ignored.
    // True when it sent a data block: its acknowledgement follows within a
    // round trip, and the engine waits for it rather than for a notification.
    bool onDatagram(TftpSocketId socket, uint32_t sourceAddress, uint16_t sourcePort,
                    std::span<const uint8_t> bytes);
    void onDataRetryTick();
    // Reads and sends block ackedBlock + 1.
    void sendBlock(uint16_t ackedBlock);
    // After the acknowledgement of the final block: hands over to the reboot wait.
    void finish();
    // The trigger clears the byte count of a new attempt.
    void clearBytesSent();
    // A transfer given up from outside (a failed attempt, Cancel, Close, a
    // stop signal): when the server's transfer port is known, one error
    // datagram (code 0, "Transfer cancelled") tells that server process to
    // stop at once rather than wait out its own timeouts, during which some
    // servers refuse a new request for the same file. Safe in every state.
    void abandon();

    TftpTransferState state() const;

private:
    using Hold = std::unique_lock<std::mutex>;
    int sendRequestLocked();
    void onAckLocked(Hold& hold, uint16_t block, uint16_t sourcePort);
    void answerStrangerPort(TftpSocketId socket, uint32_t address, uint16_t port, uint16_t opcode);
    void retriesExhaustedLocked(Hold& hold);
    void sendBlockLocked(Hold& hold, uint16_t ackedBlock);
    void finishLocked(Hold& hold);
    void pauseUnlocked(Hold& hold, int ms);
    void noteRoundTrip(int64_t sentAtMs);
    void failLocked(std::string_view reason);
    void abandonLocked();
    void clearStateLocked();
    // lead followed by "%ld/%ld bytes" with bytes sent and file size.
    void showProgress(std::string_view lead, bool emptyWhenFailed);
    void logEvent(std::string_view text);

    UpgradeSession& session_;
    TftpNetwork& network_;
    DialogThread& thread_;
    UpgradeView& view_;
    FirmwareLog& log_;
    mutable std::mutex lock_;
    TftpTransferState s_;
    unsigned blocksSent_ = 0; // every data packet that went out
    // The run's image, taken at the write request: every block and every
    // retransmission of this transfer comes from it.
    std::shared_ptr<const FirmwareImage> image_;
};

} // namespace corvane
