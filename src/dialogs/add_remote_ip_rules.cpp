/*
 * Builds the record for a switch added by its address: the address check comes first, and a
 * refusal returns with the record still as zeroRecord() made it.
 */
#include "dialogs/add_remote_ip_rules.h"

#include "dialogs/address_checks.h"

namespace corvane {

AddRemoteIpOutcome acceptRemoteIp(uint32_t address) {
    AddRemoteIpOutcome outcome{std::nullopt, zeroRecord()};
    if (std::string_view msg = checkRemoteAddress(address); !msg.empty()) {
        outcome.refusal = errorRefusal(msg);
        return outcome;
    }
    DeviceRecord& r = outcome.record;
    dottedText(address, r.ipText);
    r.ipAddress = address;
    r.protocolId = kAddedByAddressProtocolId;
    r.knownMarker = 0;
    r.listState = Monitored;
    return outcome;
}

} // namespace corvane
