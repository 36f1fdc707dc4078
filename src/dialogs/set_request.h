#pragma once

// What a configuration dialog hands back when its checks pass: the finished
// datagram and how the caller must send it. The dialogs themselves send
// nothing and count no polls, so the window, the command-line front end and
// the tests share the same rules.

#include "protocol/codec.h"
#include "protocol/device_record.h"
#include "protocol/switch_id.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

enum class SendRoute {
    // countPoll(pollSlot), then sendUnicast to unicastAddress with the label.
    Unicast,
    // countPollAll, then sendBroadcast with the (empty) label and, only when
    // that succeeded, sendMulticast with the same label.
    BroadcastThenMulticast,
};

struct SetRequest {
    DeviceRecord record;                        // the request record that was encoded
    std::array<uint8_t, kDatagramMax> datagram; // header and TLVs; zero behind them
    size_t length = 0;                          // 40 plus the TLV bytes
    uint16_t command = 0;
    SendRoute route = SendRoute::Unicast;
    uint32_t unicastAddress = 0; // the switch's IP address, host order
    std::string label;           // the request label of every send
    size_t pollSlot = 0;         // the current switch, for countPoll
    std::string pendingMac;      // the reply must come from this MAC text
};

// One message for the operator; the dialog stays open.
struct Refusal {
    std::string text;
    std::string caption;
    int style = 0;
};

// Either a refusal or the request; request is meaningful only without one.
struct SetOutcome {
    std::optional<Refusal> refusal;
    SetRequest request;
};

// What the dialogs read from the main window: the rows 0 .. row count - 1
// of the device table, the current switch's slot and list, and the protocol
// state that goes into the header.
struct SetContext {
    std::span<const DeviceRecord> rows;
    size_t currentSwitch = 0;
    CurrentList currentList = CurrentList::Discovery;
    uint32_t protocolId = 0;
    uint16_t sequence = 0; // the current set sequence number
};

// Overwrites the record and the datagram, which carry the password: once
// sent, a request is not sent again.
void wipeSetRequest(SetRequest& request);

// Caption "Error", style 80: every refusal of the configuration dialogs.
Refusal errorRefusal(std::string_view text);
SetOutcome refusedOutcome(std::string_view text);

// Kept to short lines: the message box does not wrap.
inline constexpr std::string_view kNotAnsweredText =
        "The device has not answered yet.\nPlease wait for its first reply.";

// A command or a dialog's OK for a switch that has left its list meanwhile
// (a Discovery press, the upgrade's search step, a deletion): nothing is sent.
inline constexpr std::string_view kSwitchGoneText = "The switch is no longer in the list.";

// A Monitor List switch added by address has no MAC text until it first
// answers; the three configuration commands call this on the selected
// record before they open their dialog, since there is nothing to configure
// and no MAC to address the request to.
std::optional<Refusal> checkSwitchAnswered(const DeviceRecord& selected);

// The current switch's record, or nullptr when there is none to configure:
// the slot lies outside the rows (the command's MAC lookup found nothing) or
// the switch has not answered yet. The dialogs refuse then with
// kNotAnsweredText.
const DeviceRecord* currentRecord(const SetContext& context);

// 14 for a red-marked switch with interface version 4 when the request may
// use it, else 7 for the Monitor List and 3 for the Discovery List.
uint16_t setCommandCode(const DeviceRecord& current, CurrentList list, bool redCommandAllowed);

// Starts a request for the current switch: the record, the command, the
// route and labels, the pending MAC, and the header written into the zeroed
// datagram. header gives the protocol version, product family and interface
// version; the switch MAC (from the record's MAC text), the command, the
// protocol identifier and the sequence number are filled in here. The caller
// encodes the TLVs behind the header and calls finishSetRequest.
SetRequest beginSetRequest(const SetContext& context, const DeviceRecord& record, uint16_t command,
                           RequestHeader header, std::string_view unicastLabel);

// Sets the length from the encoder's result; a negative result (the TLVs
// would not fit) becomes a refusal rather than a truncated request.
SetOutcome finishSetRequest(SetRequest&& request, int tlvBytes);

// A request built ahead of its sending (a revert kept until it is needed)
// takes the set sequence number current when it goes out.
void setRequestSequence(SetRequest& request, uint16_t sequence);

// The TLV area of a request: behind the header, to the end of the buffer.
uint8_t* tlvArea(SetRequest& request);
size_t tlvCapacity();

} // namespace corvane
