#include "dialogs/set_request.h"

#include "base/operator.h"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace corvane {

void wipeSetRequest(SetRequest& request) {
    explicit_bzero(&request.record, sizeof request.record);
    explicit_bzero(request.datagram.data(), request.datagram.size());
}

Refusal errorRefusal(std::string_view text) {
    return Refusal{std::string(text), "Error", kStyleError};
}

SetOutcome refusedOutcome(std::string_view text) {
    SetOutcome outcome;
    outcome.refusal = errorRefusal(text);
    return outcome;
}

std::optional<Refusal> checkSwitchAnswered(const DeviceRecord& selected) {
    if (!fieldText(selected.macText).empty()) {
        return std::nullopt;
    }
    return errorRefusal(kNotAnsweredText);
}

const DeviceRecord* currentRecord(const SetContext& context) {
    if (context.currentSwitch >= context.rows.size()) {
        return nullptr;
    }
    const DeviceRecord& current = context.rows[context.currentSwitch];
    // A value from checkSwitchAnswered is a refusal, hence nullptr. The pointer leads into
    // context.rows and is valid only as long as those rows are.
    return checkSwitchAnswered(current) ? nullptr : &current;
}

uint16_t setCommandCode(const DeviceRecord& current, CurrentList list, bool redCommandAllowed) {
    // All three conditions must hold: a red-marked Monitor List switch with interface version 3
    // still gets SetMonitored.
    if (redCommandAllowed && current.interfaceVersion == 4 && current.mark == kRedMark) {
        return cmd::SetRed;
    }
    return list == CurrentList::Monitor ? cmd::SetMonitored : cmd::SetDiscovered;
}

SetRequest beginSetRequest(const SetContext& context, const DeviceRecord& record, uint16_t command,
                           RequestHeader header, std::string_view unicastLabel) {
    SetRequest out;
    out.record = record;
    out.datagram.fill(0);
    out.command = command;
    out.pendingMac = std::string(fieldText(record.macText));
    if (context.currentList == CurrentList::Monitor) {
        out.route = SendRoute::Unicast;
        out.label = std::string(unicastLabel);
        out.pollSlot = context.currentSwitch;
        // The address comes from the table's row, not from the record to be sent, which may carry
        // a newly entered IP address. Without a usable row it stays 0.
        if (const DeviceRecord* current = currentRecord(context)) {
            out.unicastAddress = current->ipAddress;
        }
    } else {
        // Requests to Discovery List switches go out with an empty label, so
        // a failed send shows the generic broadcast/multicast error.
        out.route = SendRoute::BroadcastThenMulticast;
    }
    // A MAC text that is not hexadecimal leaves the header's switch MAC zero.
    std::fill(std::begin(header.switchMac), std::end(header.switchMac), uint8_t{0});
    hexTextToBytes(out.pendingMac, header.switchMac, sizeof header.switchMac);
    header.command = command;
    header.protocolId = context.protocolId;
    header.sequence = context.sequence;
    // Comes after the last header assignment, since later changes to the local header would not
    // reach the datagram.
    writeRequestHeader(out.datagram.data(), header);
    out.length = kHeaderSize;
    return out;
}

SetOutcome finishSetRequest(SetRequest&& request, int tlvBytes) {
    if (tlvBytes < 0) {
        return refusedOutcome("Request too long.");
    }
    // The negative case must be gone by now, as the cast would turn -1 into a huge length. With 60
    // TLV bytes the length is 40 + 60 = 100.
    request.length = kHeaderSize + static_cast<size_t>(tlvBytes);
    SetOutcome outcome;
    outcome.request = std::move(request);
    return outcome;
}

void setRequestSequence(SetRequest& request, uint16_t sequence) {
    request.datagram[hdr::Sequence] = static_cast<uint8_t>(sequence >> 8);
    request.datagram[hdr::Sequence + 1] = static_cast<uint8_t>(sequence);
}

uint8_t* tlvArea(SetRequest& request) {
    return request.datagram.data() + kHeaderSize;
}

size_t tlvCapacity() {
    return kDatagramMax - kHeaderSize;
}

} // namespace corvane
