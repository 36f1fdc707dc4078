/*
 * Records the pending MAC and counts the poll, then passes the finished datagram to the senders by
 * the request's route. Both records are made before sending, so they stand even if the send fails.
 */
#include "app/send_set_request.h"

#include "app/liveness.h"
#include "dialogs/set_request.h"
#include "protocol/device_record.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"

namespace corvane {

int sendSetRequest(DeviceTable& table, Senders& senders, ProtocolState& state,
                   SetRequest& request) {
    setText(state.pendingMac, request.pendingMac);
    int length = static_cast<int>(request.length);
    if (request.route == SendRoute::Unicast) {
        // A unicast request counts a poll for its own slot only, whereas the broadcast route
        // counts one for the whole table.
        countPoll(table, static_cast<int>(request.pollSlot));
        return senders.sendUnicast(request.unicastAddress, length, request.datagram.data(),
                                   request.label);
    }
    countPollAll(table);
    if (senders.sendBroadcast(length, request.datagram.data(), request.label) == -1) {
        return -1;
    }
    return senders.sendMulticast(request.datagram.data(), length, request.label);
}

} // namespace corvane
