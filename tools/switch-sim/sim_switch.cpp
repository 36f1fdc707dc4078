#include "sim_switch.h"

#include "protocol/switch_fields.h"

namespace corvane {

namespace {

const ReportedNumber kReportedNumbers[] = {
        {"group_interval", tlv::GroupInterval, &SimSwitch::groupInterval, 0x7FFFFFFF},
        {"initial_wait", tlv::InitialWait, &SimSwitch::initialWait, 0xFFFF},
        {"total_wait", tlv::TotalWait, &SimSwitch::totalWait, 0xFFFF},
};

} // namespace

std::span<const ReportedNumber> reportedNumbers() {
    return kReportedNumbers;
}

} // namespace corvane
