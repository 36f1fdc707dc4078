#include "firmware/tftp_transfer.h"

#include "firmware/tftp_packet.h"
#include "firmware/upgrade_rules.h"
#include "platform/code_page.h"
#include "protocol/device_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace corvane {

namespace {

constexpr int kFinalBlockPauseMs = 35000; // switches with capability bit 22 need it
constexpr int kFinishPauseMs = 5000;
constexpr int kDonePauseMs = 1000;
constexpr int kMaxRequestResends = 5;
constexpr int kMinResendWaitMs = 100;
constexpr int kMaxResendWaitMs = 8000;
constexpr int kRttFactor = 4;

} // namespace

int resendWaitMs(const TftpTransferState& state) {
    if (!state.rttKnown) {
        return kDataRetryPeriodMs;
    }
    const double first = std::clamp(kRttFactor * state.smoothedRttMs, double{kMinResendWaitMs},
                                    double{kDataRetryPeriodMs});
    // Each further copy of the same block waits twice as long. A single loss
    // costs one short wait; a switch gone quiet is not flooded; and a server
    // that answers one repeat of a block and then only its own timeout
    // (atftpd: 5 s without a datagram) gets that silence before long.
    const double wait = first * (1 << std::min(state.dataRetries, 8));
    return static_cast<int>(std::min(wait, double{kMaxResendWaitMs}));
}

TftpTransfer::TftpTransfer(UpgradeSession& session, TftpNetwork& network, DialogThread& thread,
                           UpgradeView& view, FirmwareLog& log)
        : session_(session), network_(network), thread_(thread), view_(view), log_(log) {}

void TftpTransfer::reset() {
    Hold hold(lock_);
    s_ = TftpTransferState{};
}

TftpTransferState TftpTransfer::state() const {
    Hold hold(lock_);
    return s_;
}

void TftpTransfer::clearBytesSent() {
    Hold hold(lock_);
    s_.bytesSent = 0;
}

int TftpTransfer::start() {
    Hold hold(lock_);
    s_.rttKnown = false; // another switch, or another moment: measured anew
    s_.smoothedRttMs = 0;
    s_.dataRetries = 0;
    return sendRequestLocked();
}

void TftpTransfer::abandon() {
    Hold hold(lock_);
    abandonLocked();
}

void TftpTransfer::abandonLocked() {
    if (!s_.inFlight) {
        return;
    }
    s_.inFlight = false;
    uint8_t packet[32];
    int length = buildErrorPacket(tftp::NotDefined, "Transfer cancelled", packet);
    network_.sendOnSocket(s_.currentSocket, session_.targetAddress.load(), s_.switchPort,
                          {packet, static_cast<size_t>(length)});
}

int TftpTransfer::sendRequestLocked() {
    abandonLocked(); // an attempt that ended outside the transfer left its server waiting
    s_.done = false;
    s_.switchPortKnown = false;
    image_ = session_.image;
    // The path is the file system's own bytes; on the wire the switch gets it
    // in the ANSI code page, characters it cannot hold becoming '?'.
    const std::string name = utf16ToAnsi(utf8ToUtf16(session_.firmwarePath));
    uint8_t request[tftp::RequestBufferSize] = {};
    int length = buildWriteRequest(name, request);
    if (length < 0) {
        // Refused at Upgrade already; a name that does not fit is never cut,
        // since the switch would look for another file.
        failLocked("Invalid firmware file.");
        return -1;
    }
    s_.requestSentAtMs = thread_.nowMs();
    return network_.sendTftpPacket(session_.targetAddress.load(), tftp::ServerPort,
                                   std::span<const uint8_t>(request, static_cast<size_t>(length)));
}

// RFC 6298's smoothing (an eighth of each new sample).
void TftpTransfer::noteRoundTrip(int64_t sentAtMs) {
    const double sample = static_cast<double>(std::max<int64_t>(thread_.nowMs() - sentAtMs, 0));
    s_.smoothedRttMs = s_.rttKnown ? s_.smoothedRttMs + (sample - s_.smoothedRttMs) / 8 : sample;
    s_.rttKnown = true;
}

void TftpTransfer::onRequestRetryTick() {
    Hold hold(lock_);
    // The first tick after a request only arms the guard: resends go out
    // 3.0, 4.5, 6.0, 7.5 and 9.0 s after the first request.
    if (!s_.requestGuard) {
        s_.requestGuard = true;
        return;
    }
    sendRequestLocked();
    if (++s_.requestResends == kMaxRequestResends) {
        s_.requestResends = 0;
        failLocked("Device not found");
    }
}

bool TftpTransfer::onDatagram(TftpSocketId socket, uint32_t sourceAddress, uint16_t sourcePort,
                              std::span<const uint8_t> bytes) {
    Hold hold(lock_);
    if (sourceAddress != session_.targetAddress.load()) {
        return false;
    }
    TftpDatagram d = parseTftpDatagram(bytes);
    if (s_.switchPortKnown && sourcePort != s_.switchPort) {
        answerStrangerPort(socket, sourceAddress, sourcePort, d.opcode);
        return false;
    }
    const unsigned before = blocksSent_;
    s_.currentSocket = socket;
    if (d.opcode == tftp::Ack) {
        onAckLocked(hold, d.block, sourcePort);
    } else if (d.opcode == tftp::Error) {
        s_.inFlight = false; // an error is never answered (RFC 1350)
        logEvent(d.errorText);
        // The server's own words say what went wrong (a refusal, a full
        // disk); they would come again on another attempt.
        session_.failByServer(d.errorText);
        stopAttemptTimers(thread_);
        clearStateLocked();
    }
    return blocksSent_ != before;
}

// A second server process, for example one that a write request duplicated
// by the network started, would otherwise repeat its acknowledgement of
// block 0 until it gives up. An error is never answered (RFC 1350), so two
// clients can never keep each other busy.
void TftpTransfer::answerStrangerPort(TftpSocketId socket, uint32_t address, uint16_t port,
                                      uint16_t opcode) {
    if (opcode == tftp::Error) {
        return;
    }
    uint8_t packet[32];
    int length = buildErrorPacket(tftp::UnknownTransferId, "Unknown transfer ID", packet);
    network_.sendOnSocket(socket, address, port, {packet, static_cast<size_t>(length)});
}

void TftpTransfer::onAckLocked(Hold& hold, uint16_t block, uint16_t sourcePort) {
    // Block 0 answers the request: its first acknowledgement of a request
    // sent once, as for data only a block sent once.
    if (block == 0 && !s_.switchPortKnown && s_.requestResends == 0) {
        noteRoundTrip(s_.requestSentAtMs);
    } else if (block != 0 && block == s_.lastBlockSent && s_.dataRetries == 0) {
        noteRoundTrip(s_.lastSendAtMs);
    }
    // The timer still runs at the longer wait of the repeats: the next
    // block's own wait starts from its first copy.
    const bool recovered = s_.dataRetries > 0 && block != 0 && block == s_.lastBlockSent;
    s_.dataRetries = 0;
    if (block != 0 && block <= s_.lastBlockSent) {
        const uint64_t acked = uint64_t{block} * tftp::BlockSize;
        session_.bytesAcknowledged.store(
                static_cast<uint32_t>(std::min<uint64_t>(acked, s_.fileSize)));
    }
    if (block == 0) {
        // The server answers from a new port (RFC 1350); it holds for the
        // rest of the transfer.
        s_.switchPort = sourcePort;
        s_.switchPortKnown = true;
        s_.inFlight = !s_.done;
        thread_.stopTimer(FirmwareTimer::RequestRetryTimer);
        s_.requestResends = 0;
        s_.requestGuard = false;
    }
    // finalBlock alone cannot tell "not sent" (0xFFFF) from a real block
    // 65535, so a stray acknowledgement of 65535 must not end the transfer.
    if (s_.finalBlockSent && block == s_.finalBlock) {
        finishLocked(hold);
    } else if (block == s_.lastBlockSent) {
        sendBlockLocked(hold, block);
        if (recovered && s_.lastBlockSent != 0) {
            thread_.startTimer(FirmwareTimer::DataRetryTimer, resendWaitMs(s_));
        }
    } else if (s_.finalBlockSent) {
        s_.earlierAckAfterFinal = true;
    }
}

void TftpTransfer::sendBlock(uint16_t ackedBlock) {
    Hold hold(lock_);
    sendBlockLocked(hold, ackedBlock);
}

void TftpTransfer::sendBlockLocked(Hold& hold, uint16_t ackedBlock) {
    // Block numbers are 16 bits: a larger image would wrap them and corrupt
    // the transfer. The checks at Upgrade refuse one; this keeps the limit
    // where the numbers are made.
    if (!image_ || image_->bytes.size() >= tftp::FileSizeLimit) {
        failLocked("Invalid firmware file.");
        return;
    }
    const std::span<const uint8_t> file = image_->data();
    const size_t size = file.size();
    const size_t offset = size_t{ackedBlock} * tftp::BlockSize;
    const long n = offset >= size ? 0 : static_cast<long>(std::min(tftp::BlockSize, size - offset));
    const uint8_t* data = file.data() + (offset >= size ? size : offset);
    s_.fileSize = static_cast<uint32_t>(size);
    if (ackedBlock == 0) {
        thread_.startTimer(FirmwareTimer::DataRetryTimer, resendWaitMs(s_));
    }
    if (s_.dataRetries == 0) {
        s_.bytesSent += static_cast<uint32_t>(n);
    }
    uint16_t block = static_cast<uint16_t>(ackedBlock + 1);
    s_.lastBlockSent = block;
    uint8_t packet[tftp::DataBufferSize];
    int length = buildDataPacket(block, {data, static_cast<size_t>(n)}, packet);
    int sent = network_.sendOnSocket(s_.currentSocket, session_.targetAddress.load(), s_.switchPort,
                                     {packet, static_cast<size_t>(length)});
    s_.lastSendAtMs = thread_.nowMs();
    if (s_.dataRetries == 0) {
        s_.firstSendAtMs = s_.lastSendAtMs;
    }
    if (sent != 0) {
        failLocked("socket error");
        return;
    }
    ++blocksSent_;
    if (n == static_cast<long>(tftp::BlockSize)) {
        if (ackedBlock != 0) {
            showProgress("Upgrading...", true);
        }
        return;
    }
    s_.finalBlock = block;
    s_.finalBlockSent = true;
    if (s_.bytesSent != 0) {
        showProgress("Complete...", false);
    }
    const UpgradeTarget* target = session_.currentTarget();
    if (target && (target->capabilities & cap::PauseAfterLastBlock)) {
        pauseUnlocked(hold, kFinalBlockPauseMs);
    }
}

// The timer is not restarted for every block (a transfer sends thousands a
// second); a tick before the wait since the last send has passed only sets
// it for the rest of that wait. A duplicate acknowledgement of an earlier
// block never sends anything (RFC 1123's rule against the sorcerer's
// apprentice): only this timer repeats a block.
void TftpTransfer::onDataRetryTick() {
    Hold hold(lock_);
    if (s_.done) {
        thread_.stopTimer(FirmwareTimer::DataRetryTimer);
        pauseUnlocked(hold, kDonePauseMs);
        s_.done = false;
        s_.bytesSent = 0;
        return;
    }
    if (s_.lastBlockSent == 0) {
        return; // nothing sent yet that could be repeated
    }
    const int wait = resendWaitMs(s_);
    const int64_t now = thread_.nowMs();
    if (now - s_.firstSendAtMs >= kGiveUpAfterMs) {
        retriesExhaustedLocked(hold);
        return;
    }
    if (now - s_.lastSendAtMs < wait) {
        const int64_t due = std::min<int64_t>(wait - (now - s_.lastSendAtMs),
                                              kGiveUpAfterMs - (now - s_.firstSendAtMs));
        thread_.startTimer(FirmwareTimer::DataRetryTimer, static_cast<int>(due));
        return;
    }
    ++s_.dataRetries;
    // The last wait ends when the block is given up, not later.
    const int64_t left = kGiveUpAfterMs - (now - s_.firstSendAtMs);
    thread_.startTimer(FirmwareTimer::DataRetryTimer,
                       static_cast<int>(std::min<int64_t>(resendWaitMs(s_), left)));
    sendBlockLocked(hold, static_cast<uint16_t>(s_.lastBlockSent - 1));
}

// A server that has acknowledged the final block may wait only briefly for a
// repeat of it and then be gone, so a lost final acknowledgement leaves every
// repeat unanswered although the server holds the whole file. When nothing at
// all came back for the final block (an error would have failed the transfer
// already, an earlier block's acknowledgement says the switch refuses it),
// the reboot wait and the search go on as after the acknowledgement, and the
// search decides the row.
void TftpTransfer::retriesExhaustedLocked(Hold& hold) {
    if (s_.finalBlockSent && s_.lastBlockSent == s_.finalBlock && !s_.earlierAckAfterFinal) {
        logEvent("Final acknowledgement not received; searching");
        finishLocked(hold);
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, "Firmware upgrade failed, translate %ld/%ld bytes",
                  static_cast<long>(s_.bytesSent), static_cast<long>(s_.fileSize));
    logEvent(text);
    failLocked(text);
}

void TftpTransfer::finish() {
    Hold hold(lock_);
    finishLocked(hold);
}

void TftpTransfer::finishLocked(Hold& hold) {
    s_.inFlight = false;
    // From here the switch may be writing the file: it is never sent again
    // in this run, whatever the search finds.
    session_.delivered.store(true);
    s_.bytesSent = 0;
    pauseUnlocked(hold, kFinishPauseMs);
    s_.lastBlockSent = 0;
    s_.done = true;
    s_.finalBlock = 0xFFFF;
    s_.finalBlockSent = false;
    s_.earlierAckAfterFinal = false;
    view_.showWait(UpgradeWait::Restarting, session_.initialWait.load());
    thread_.startTimer(FirmwareTimer::RebootWaitTimer, session_.initialWait.load() * 1000);
    network_.armTftpNotifications();
}

void TftpTransfer::pauseUnlocked(Hold& hold, int ms) {
    hold.unlock();
    thread_.pause(ms);
    hold.lock();
}

void TftpTransfer::failLocked(std::string_view reason) {
    abandonLocked();
    session_.fail(reason);
    stopAttemptTimers(thread_);
    clearStateLocked();
}

void TftpTransfer::clearStateLocked() {
    s_.done = false;
    s_.lastBlockSent = 0;
    s_.fileSize = 0;
    s_.dataRetries = 0;
    s_.bytesSent = 0;
    s_.finalBlock = 0xFFFF;
    s_.finalBlockSent = false;
    s_.earlierAckAfterFinal = false;
}

// The text goes out once per block, so it is put together by hand: the
// "%ld/%ld bytes" of the texts without printf's cost on every block.
void TftpTransfer::showProgress(std::string_view lead, bool emptyWhenFailed) {
    if (emptyWhenFailed && session_.status() == UpgradeStatus::Failed) {
        view_.setProgressText({});
        return;
    }
    constexpr std::string_view kBytes = " bytes";
    char text[64];
    if (lead.size() > 24) {
        return; // the two leads are constants well inside
    }
    char* at = std::copy(lead.begin(), lead.end(), text);
    // Each number leaves room for what follows it: "/" and the second
    // number, or " bytes".
    auto r = std::to_chars(at, text + 40, static_cast<long>(s_.bytesSent));
    if (r.ec != std::errc{}) {
        return;
    }
    at = r.ptr;
    *at++ = '/';
    r = std::to_chars(at, text + 56, static_cast<long>(s_.fileSize));
    if (r.ec != std::errc{}) {
        return;
    }
    at = std::copy(kBytes.begin(), kBytes.end(), r.ptr);
    view_.setProgressText({text, static_cast<size_t>(at - text)});
}

void TftpTransfer::logEvent(std::string_view text) {
    char address[20];
    dottedText(session_.targetAddress.load(), address);
    log_.logFirmwareEvent(fieldText(address), text);
}

} // namespace corvane
