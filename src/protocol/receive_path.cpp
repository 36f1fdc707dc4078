#include "protocol/receive_path.h"

#include "base/operator.h"
#include "base/settings.h"
#include "log/event_log.h"
#include "protocol/codec.h"
#include "protocol/device_record.h"
#include "protocol/protocol_state.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"

#include <cstring>
#include <string>

namespace corvane {

namespace {

constexpr const char* kFilteredProduct = "TQM-5360X";

// Display mode 0 takes product family 1 only; display mode 1 takes the
// accepted family, or, with the filter on, also a product whose name starts
// with the filtered product name or is empty.
// Only display mode 1 looks at the name.
bool acceptedProduct(const Settings& s, uint16_t family, std::string_view name) {
    if (s.displayMode == 0) {
        return family == 1;
    }
    if (s.displayMode != 1) {
        return true;
    }
    bool rejected = family != s.acceptedFamily && s.filterSwitch == 1 &&
                    name.substr(0, 9) != kFilteredProduct && !name.empty();
    return !rejected;
}

// Decoded only for the product name, which only display mode 1 looks at.
// The interface version sizes the DHCP TLV; without it every TLV behind a
// one-byte DHCP value would be misread.
bool productAccepted(const Settings& s, const ReplyHeader& h, const uint8_t* datagram,
                     size_t length) {
    if (s.displayMode != 1) {
        return acceptedProduct(s, h.productFamily, {});
    }
    DeviceRecord scratch = zeroRecord();
    scratch.interfaceVersion = h.interfaceVersion;
    decodeTlvs(datagram, length, scratch);
    return acceptedProduct(s, h.productFamily, fieldText(scratch.productName));
}

void setDefaultCapabilities(DeviceRecord& r) {
    if (r.interfaceVersion == 1) {
        r.capabilities[0] = 0x000001FF;
    } else if (r.interfaceVersion == 2) {
        r.capabilities[0] = 0x000003FF;
    }
}

const char* resultText(uint16_t code) {
    switch (code) {
    case result::ProtocolVersion:
        return "Protocol version error.";
    case result::Password:
        return "Password error";
    case result::Command:
        return "Command error.";
    case result::Parameters:
        return "Parameters error";
    case result::Acl:
        return "Acl error";
    case result::DhcpRefresh:
        return "DHCP refresh fail";
    default:
        return "Unknow error";
    }
}

// Called once the TLVs are decoded: TLV 4 may have replaced the address.
ReplyOrigin withOwnAddress(const ReceiveContext& ctx, ReplyOrigin origin,
                           const DeviceRecord& reply) {
    origin.ownAddress = ctx.isOwnAddress && ctx.isOwnAddress(reply.ipAddress);
    return origin;
}

bool isUpgradeCommand(const ReceiveContext& ctx) {
    return ctx.state.currentCommand == command::MultiFirmwareUpgrade && ctx.upgrade != nullptr;
}

// A non-zero result code: a message (or the running upgrade's failure
// reason), and for a wrong password the pending operation runs again.
void dispatchFailure(ReceiveContext& ctx, uint16_t code, const uint8_t* datagram, size_t length,
                     DeviceRecord& reply, const ReplyOrigin& origin) {
    if (code == result::Password || code == result::Parameters) {
        if (isUpgradeCommand(ctx)) {
            ctx.upgrade->failAttempt(fieldText(reply.macText), resultText(code));
        } else {
            ctx.op.showMessageBox(resultText(code), "Error", kStyleError);
        }
        int op = ctx.state.pendingOperation;
        if (code == result::Password && (op == pending::Settings || op == pending::PasswordChange ||
                                         op == pending::DhcpRefresh)) {
            ctx.host.rerunPendingOperation(op);
        }
        return;
    }
    ctx.op.showMessageBox(resultText(code), "Error", kStyleError);
    if (code == result::DhcpRefresh) {
        decodeTlvs(datagram, length, reply);
        ctx.table.applyDhcpFailReply(reply, withOwnAddress(ctx, origin, reply));
    }
}

bool isSetAcknowledgement(uint16_t command) {
    return command == cmd::SetDiscoveredReply || command == cmd::SetMonitoredReply ||
           command == cmd::SetRedReply;
}

void dispatchSuccess(ReceiveContext& ctx, const ReplyHeader& h, const uint8_t* datagram,
                     size_t length, DeviceRecord& reply, ReplyOrigin origin) {
    if (h.command == cmd::FirmwareTriggerReply) {
        std::string_view mac = fieldText(reply.macText);
        if (ctx.upgrade != nullptr && ctx.upgrade->isTarget(mac)) {
            ctx.upgrade->triggerAcknowledged(mac);
            return;
        }
    }
    reply.replyCommand = h.command;
    if (h.command == cmd::Trap) {
        handleTrap(ctx, datagram + kHeaderSize, length > kHeaderSize ? length - kHeaderSize : 0);
        return;
    }
    decodeTlvs(datagram, length, reply);
    origin = withOwnAddress(ctx, origin, reply);
    origin.acknowledgement = isSetAcknowledgement(h.command) && ctx.state.pendingMac[0] != 0 &&
                             fieldText(ctx.state.pendingMac) == fieldText(reply.macText);
    if (ctx.table.applyReply(reply, origin) == -1) {
        return;
    }
    if (origin.acknowledgement) {
        ctx.state.clearPending();
        ctx.op.showMessageBox("Set successful", "Information", kStyleInformation);
    }
}

// Returns false when the datagram stops at the sequence or MAC check.
bool matchesOutstandingRequest(ReceiveContext& ctx, const ReplyHeader& h,
                               const DeviceRecord& reply) {
    if (h.command == cmd::SetDiscoveredReply || h.command == cmd::FirmwareTriggerReply ||
        h.command == cmd::SetRedReply) {
        if (h.sequence != ctx.state.setSequence) {
            return false; // a late or repeated answer
        }
        ++ctx.state.setSequence;
    }
    if (h.command == cmd::PollReply || h.command == cmd::SetMonitoredReply) {
        // Another switch now answering at a monitored address is not that switch.
        DeviceRecord held = ctx.table.monitoredRecordAt(fieldText(reply.ipText));
        std::string_view heldMac = fieldText(held.macText);
        if (!heldMac.empty() && heldMac != fieldText(reply.macText)) {
            return false;
        }
    }
    return true;
}

void noteFirmwareSearch(ReceiveContext& ctx, const ReplyHeader& h, const uint8_t* datagram,
                        size_t length, const DeviceRecord& reply) {
    if (ctx.upgrade == nullptr ||
        (h.command != cmd::DiscoveryReply && h.command != cmd::PollReply) ||
        !ctx.upgrade->isTarget(fieldText(reply.macText))) {
        return;
    }
    DeviceRecord scratch = zeroRecord();
    scratch.interfaceVersion = reply.interfaceVersion; // sizes the DHCP TLV
    decodeTlvs(datagram, length, scratch);
    ctx.upgrade->found(fieldText(reply.macText), fieldText(scratch.firmwareVersion));
}

} // namespace

ReceiveOutcome receiveDatagram(ReceiveContext& ctx, const uint8_t* datagram, size_t length,
                               uint32_t sourceAddress) {
    // Read in place, never past length: the header reader pads a short
    // header with zeros, and the TLV decoder and the trap handling stop at
    // the length, so the bytes behind a datagram need no clearing.
    static constexpr uint8_t kNothing[kHeaderSize] = {};
    if (datagram == nullptr) {
        datagram = kNothing;
        length = 0;
    }
    length = length < kDatagramMax ? length : kDatagramMax;
    DeviceRecord reply = makeReplyRecord();
    ReplyHeader h = readReplyHeader(datagram, length);
    macTextFromBytes(h.switchMac, reply.macText);
    if (h.protocolId != ctx.settings.protocolId) {
        return ReceiveOutcome::OtherProtocol;
    }
    reply.protocolVersion = h.protocolVersion;
    reply.interfaceVersion = h.interfaceVersion;
    reply.productFamily = h.productFamily;
    setDefaultCapabilities(reply);

    if (!productAccepted(ctx.settings, h, datagram, length)) {
        return ReceiveOutcome::ProductFiltered;
    }
    reply.ipAddress = sourceAddress;
    dottedText(sourceAddress, reply.ipText);
    const ReplyOrigin origin{sourceAddress, false, false};

    if (h.command == cmd::RedDiscoveryReply) {
        if (reply.interfaceVersion == 4) {
            reply.capabilities[0] = 0x04000339;
            reply.capabilities[1] = reply.capabilities[2] = reply.capabilities[3] = 0;
        }
        decodeTlvs(datagram, length, reply);
        ctx.table.applyDiscoveryReply(reply, withOwnAddress(ctx, origin, reply));
        return ReceiveOutcome::Taken;
    }
    if (h.command == cmd::SetRedReply && reply.interfaceVersion == 4) {
        reply.mark = kRedMark;
    }
    noteFirmwareSearch(ctx, h, datagram, length, reply);
    if (!matchesOutstandingRequest(ctx, h, reply)) {
        return ReceiveOutcome::Taken;
    }
    if (h.resultCode != result::Ok) {
        dispatchFailure(ctx, h.resultCode, datagram, length, reply, origin);
        return ReceiveOutcome::Taken;
    }
    dispatchSuccess(ctx, h, datagram, length, reply, origin);
    return ReceiveOutcome::Taken;
}

void handleTrap(ReceiveContext& ctx, const uint8_t* body, size_t length) {
    // A body shorter than its address field reads as zero-padded.
    uint8_t address[4] = {};
    if (length > 0) {
        std::memcpy(address, body, length < 4 ? length : 4);
    }
    uint32_t a = (uint32_t{address[0]} << 24) | (uint32_t{address[1]} << 16) |
                 (uint32_t{address[2]} << 8) | address[3];
    char addressText[20];
    dottedText(a, addressText);
    if (!ctx.table.markAliveByTrap(addressText)) {
        return;
    }
    ctx.host.showTrapAlert();
    // An address without a text is an empty text, never a null one.
    std::string_view text = "";
    if (length > 4) {
        text = fieldText(reinterpret_cast<const char*>(body + 4), length - 4);
    }
    const std::string timestamp = ctx.log.timestamp();
    if (ctx.trapFolder != nullptr) {
        ctx.trapFolder->record(timestamp, addressText, text);
    } else {
        TrapFolder::write(ctx.log, ctx.traps, timestamp, addressText, text);
    }
}

} // namespace corvane
