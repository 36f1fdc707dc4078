#pragma once

// The Discovery command and the search step of the firmware upgrade: empty
// the Discovery List, then ask every switch on the local segments to answer,
// by broadcast and by multicast to the management group.

#include <cstdint>
#include <string>

namespace corvane {

class DeviceTable;

inline constexpr const char* kDiscoveryLabel = "Discovery";
inline constexpr const char* kSearchLabel = "search_Device";

// The two group senders, as the interface table's Senders offer them.
class DiscoverySender {
public:
    virtual ~DiscoverySender() = default;
    // 0, or -1 after a failed sendto (the sender has reported it).
    virtual int sendBroadcast(int length, uint8_t* datagram, const std::string& label) = 0;
    virtual int sendMulticast(uint8_t* datagram, int length, const std::string& label) = 0;
};

// clearDiscovered, countPollAll, then the discovery request (command 1) by
// broadcast and, only when the broadcast did not fail, by multicast. The
// request is built anew for the multicast, since the senders write the
// adapter's MAC into it. Returns the result of the last send.
int runDiscovery(DeviceTable& table, DiscoverySender& sender, uint32_t protocolId);

// clearDiscovered, then the prepared request by broadcast and by multicast
// whatever the broadcast gave; no poll is counted. Returns the multicast's
// result.
int runSearchStep(DeviceTable& table, DiscoverySender& sender, uint8_t* request, int length);

} // namespace corvane
