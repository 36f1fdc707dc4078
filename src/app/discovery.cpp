/*
 * Both functions empty the discovered rows before anything is sent, so that the clearing cannot
 * remove an answer to the new request, and then send a request by broadcast first and by multicast
 * second.
 */
#include "app/discovery.h"

#include "app/device_table.h"
#include "app/liveness.h"
#include "protocol/codec.h"

#include <array>

namespace corvane {

int runDiscovery(DeviceTable& table, DiscoverySender& sender, uint32_t protocolId) {
    table.clearDiscovered();
    countPollAll(table);
    std::array<uint8_t, kDatagramMax> request{};
    int length = buildPlainHeader(request.data(), cmd::Discovery, protocolId);
    if (sender.sendBroadcast(length, request.data(), kDiscoveryLabel) == -1) {
        return -1;
    }
    request.fill(0);
    length = buildPlainHeader(request.data(), cmd::Discovery, protocolId);
    return sender.sendMulticast(request.data(), length, kDiscoveryLabel);
}

int runSearchStep(DeviceTable& table, DiscoverySender& sender, uint8_t* request, int length) {
    table.clearDiscovered();
    // The caller's buffer serves both sends, so whatever the broadcast writes into it is still
    // there for the multicast.
    sender.sendBroadcast(length, request, kSearchLabel);
    return sender.sendMulticast(request, length, kSearchLabel);
}

} // namespace corvane
