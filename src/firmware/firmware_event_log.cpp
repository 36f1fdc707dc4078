/*
 * Passes each firmware line on unchanged to the event log, which must outlive this object.
 */
#include "firmware/firmware_event_log.h"

#include "log/event_log.h"

namespace corvane {

void FirmwareEventLog::logFirmwareEvent(std::string_view addressText, std::string_view text) {
    log_.logFirmwareEvent(addressText, text);
}

} // namespace corvane
