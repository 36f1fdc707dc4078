#pragma once

// Sends the request a configuration dialog built, the way every dialog sends
// it: the pending MAC is remembered for the acknowledgement, the poll cycle
// is counted, and the datagram goes by unicast to a Monitor List switch or by
// broadcast and then (only when the broadcast succeeded) by multicast to a
// Discovery List switch.

namespace corvane {

class DeviceTable;
class Senders;
struct ProtocolState;
struct SetRequest;

// Returns the result of the last send made: 0, or -1 when a send failed (the
// sender has shown its message).
int sendSetRequest(DeviceTable& table, Senders& senders, ProtocolState& state, SetRequest& request);

} // namespace corvane
