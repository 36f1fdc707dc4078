#pragma once

// Add_remoteIP: the address check of OK and the record it writes into the
// next free slot of the device table.

#include "dialogs/set_request.h"
#include "protocol/device_record.h"

#include <cstdint>
#include <optional>

namespace corvane {

struct AddRemoteIpOutcome {
    std::optional<Refusal> refusal;
    DeviceRecord record; // meaningful only without a refusal
};

// "Invalid IP address." for 0.0.0.0 and for any address the classful test
// refuses. Otherwise an all-zero record with the IP text and address, the
// protocol identifier 0x01945AE0, known marker 0 and list state Monitored;
// its MAC text stays empty until the switch answers.
AddRemoteIpOutcome acceptRemoteIp(uint32_t address);

} // namespace corvane
