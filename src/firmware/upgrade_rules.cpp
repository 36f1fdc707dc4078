#include "firmware/upgrade_rules.h"

#include "base/operator.h"
#include "firmware/firmware_image.h"
#include "firmware/tftp_packet.h"
#include "firmware/tftp_transfer.h"
#include "firmware/upgrade_search.h"
#include "firmware/upgrade_worker.h"
#include "platform/code_page.h"
#include "protocol/codec.h"
#include "protocol/tlv_writer.h"

#include <cstring>

namespace corvane {

namespace {

constexpr const char* kCaption = "Error";

int refuse(Operator& op, const char* text) {
    op.showMessageBox(text, kCaption, kStyleError);
    return -1;
}

} // namespace

int applyBrowsedPath(std::u16string_view chosen, std::string& rememberedPath, Operator& op) {
    if (chosen.size() > kBrowsePathMax) {
        return refuse(op, "The length of file's path \n is too long!.");
    }
    rememberedPath = utf16ToUtf8(chosen);
    return 0;
}

UpgradeCheck prepareUpgrade(UpgradeSession& session, std::string_view pathField,
                            std::u16string_view passwordField, std::string& rememberedPath,
                            Operator& op) {
    std::string_view path = pathField.substr(0, kPathFieldMax);
    LoadedImage loaded = loadFirmwareImage(path);
    if (loaded.problem == FirmwareFileProblem::TooLarge) {
        return {refuse(op, "The firmware file is too large.\n"
                           "It must be smaller than 33553920 bytes."),
                loaded.reason};
    }
    if (loaded.problem != FirmwareFileProblem::None) {
        return {refuse(op, "Firmware file does not find"), loaded.reason};
    }
    // The limit of the write request is one of its bytes on the wire.
    if (utf16ToAnsi(utf8ToUtf16(path)).size() > tftp::FileNameMax) {
        return {refuse(op, "The firmware file's path is too long.\n"
                           "It may have at most 503 bytes."),
                {}};
    }
    rememberedPath = path;
    session.firmwarePath = path;
    session.image = std::move(loaded.image);
    int rows = static_cast<int>(session.targets().size());
    session.rowCount.store(rows);
    session.rowsRemaining.store(rows);
    if (passwordField.empty() || passwordField.size() > kPasswordMax) {
        return {refuse(op, "Password must be 1-20 \n characters long."), {}};
    }
    session.password = utf16ToAnsi(passwordField).substr(0, kPasswordMax);
    session.currentIndex.store(0);
    return {};
}

// mac is written only after every check has passed, so a failure leaves it all zero.
int macCellToBytes(std::string_view cell, uint8_t (&mac)[6]) {
    std::memset(mac, 0, sizeof mac);
    // Insertions past the end append, as the list cell's text class does.
    std::string text(cell);
    // Each position allows for the dashes already inserted: "0000000000ee" becomes
    // "00-00-00-00-00-ee". Five characters are added whatever the length, so only a cell of 12
    // reaches 17; one that already has its dashes comes to 22 and is refused.
    for (size_t at : {2u, 5u, 8u, 11u, 14u}) {
        text.insert(at < text.size() ? at : text.size(), 1, '-');
    }
    if (text.size() != 17) {
        return -1;
    }
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != '-') {
                return -1;
            }
        } else {
            digits += text[i];
        }
    }
    uint8_t bytes[6];
    if (hexTextToBytes(digits, bytes, sizeof bytes) != 0) {
        return -1;
    }
    std::memcpy(mac, bytes, sizeof mac);
    return 0;
}

// Returns the length of header and TLV together. out must have room for kDatagramMax bytes, as the
// TLV may use all that the header leaves.
int buildTriggerRequest(uint8_t* out, const UpgradeTarget& target, std::string_view password,
                        uint32_t protocolId, uint16_t sequence) {
    RequestHeader h;
    h.command = cmd::FirmwareTrigger;
    h.protocolId = protocolId;
    h.sequence = sequence;
    // An empty or broken MAC text leaves the switch MAC zero.
    hexTextToBytes(fieldText(target.macText), h.switchMac, sizeof h.switchMac);
    int header = writeRequestHeader(out, h);
    int tlv = writeTriggerTlv(out + header, kDatagramMax - static_cast<size_t>(header), password);
    return tlv < 0 ? -1 : header + tlv;
}

void endUpgrade(UpgradeWorker* worker, TftpTransfer& transfer, const UpgradeSession& session,
                UpgradeSearch& search, ManagementLink& link, DialogThread& thread) {
    if (worker) {
        worker->stop();
    }
    transfer.abandon();
    for (const UpgradeTarget& t : session.targets()) {
        link.deleteNeighbourEntries(t.address);
    }
    thread.stopTimer(FirmwareTimer::DataRetryTimer);
    thread.stopTimer(FirmwareTimer::RequestRetryTimer);
    search.stop();
}

// Covers the same four timers that onFirmwareTimer() serves; a new timer belongs in both.
void stopAttemptTimers(DialogThread& thread) {
    for (FirmwareTimer t : {FirmwareTimer::DataRetryTimer, FirmwareTimer::RequestRetryTimer,
                            FirmwareTimer::RebootWaitTimer, FirmwareTimer::SearchTimer}) {
        thread.stopTimer(t);
    }
}

void onFirmwareTimer(FirmwareTimer timer, TftpTransfer& transfer, UpgradeSearch& search) {
    switch (timer) {
    case FirmwareTimer::DataRetryTimer:
        transfer.onDataRetryTick();
        break;
    case FirmwareTimer::RequestRetryTimer:
        transfer.onRequestRetryTick();
        break;
    case FirmwareTimer::RebootWaitTimer:
        search.onRebootWaitTimer();
        break;
    case FirmwareTimer::SearchTimer:
        search.onSearchTick();
        break;
    }
}

} // namespace corvane
