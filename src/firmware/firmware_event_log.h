#pragma once

// The firmware lines of the transfer, written to syslog.log.

#include "firmware/firmware_interfaces.h"

namespace corvane {

class EventLog;

class FirmwareEventLog : public FirmwareLog {
public:
    explicit FirmwareEventLog(EventLog& log) : log_(log) {}
    void logFirmwareEvent(std::string_view addressText, std::string_view text) override;

private:
    EventLog& log_;
};

} // namespace corvane
