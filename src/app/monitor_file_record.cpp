#include "app/monitor_file_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace corvane {

namespace {

// Same type on both sides, so a member whose type changes in one record only
// stops the build here instead of being converted by accident.
template <typename T>
void copyMember(const T& from, T& to) {
    if constexpr (std::is_array_v<T>) {
        std::copy(std::begin(from), std::end(from), std::begin(to));
    } else {
        to = from;
    }
}

// One list of members for both directions: the two records name them alike.
template <typename From, typename To>
void copyMembers(const From& in, To& out) {
    copyMember(in.protocolId, out.protocolId);
    copyMember(in.macText, out.macText);
    copyMember(in.productName, out.productName);
    copyMember(in.systemName, out.systemName);
    copyMember(in.location, out.location);
    copyMember(in.groupIntervalText, out.groupIntervalText);
    copyMember(in.ipText, out.ipText);
    copyMember(in.trapText, out.trapText);
    copyMember(in.maskText, out.maskText);
    copyMember(in.gatewayText, out.gatewayText);
    copyMember(in.password, out.password);
    copyMember(in.systemKey, out.systemKey);
    copyMember(in.newPassword, out.newPassword);
    copyMember(in.firmwareVersion, out.firmwareVersion);
    copyMember(in.ipAddress, out.ipAddress);
    copyMember(in.trapAddress, out.trapAddress);
    copyMember(in.subnetMask, out.subnetMask);
    copyMember(in.gateway, out.gateway);
    copyMember(in.groupInterval, out.groupInterval);
    copyMember(in.type21Value, out.type21Value);
    copyMember(in.reserved, out.reserved);
    copyMember(in.knownMarker, out.knownMarker);
    copyMember(in.missedPolls, out.missedPolls);
    copyMember(in.listState, out.listState);
    copyMember(in.answered, out.answered);
    copyMember(in.replyCommand, out.replyCommand);
    copyMember(in.protocolVersion, out.protocolVersion);
    copyMember(in.interfaceVersion, out.interfaceVersion);
    copyMember(in.productFamily, out.productFamily);
    copyMember(in.mark, out.mark);
    copyMember(in.dhcpState, out.dhcpState);
    copyMember(in.lldpState, out.lldpState);
    copyMember(in.snmpState, out.snmpState);
    copyMember(in.initialWait, out.initialWait);
    copyMember(in.totalWait, out.totalWait);
    copyMember(in.capabilities, out.capabilities);
}

} // namespace

MonitorFileRecord toMonitorFileRecord(const DeviceRecord& rec) {
    MonitorFileRecord file{};
    copyMembers(rec, file);
    std::fill(std::begin(file.password), std::end(file.password), '\0');
    std::fill(std::begin(file.newPassword), std::end(file.newPassword), '\0');
    std::fill(std::begin(file.systemKey), std::end(file.systemKey), '\0');
    return file;
}

DeviceRecord fromMonitorFileRecord(const MonitorFileRecord& file) {
    DeviceRecord rec = zeroRecord();
    copyMembers(file, rec);
    return rec;
}

MonitorFileRecord monitorFileRecordAt(std::span<const uint8_t> bytes, size_t j) {
    MonitorFileRecord file;
    std::memcpy(&file, bytes.data() + j * kMonitorRecordSize, kMonitorRecordSize);
    return file;
}

void appendMonitorFileRecord(const MonitorFileRecord& file, std::vector<uint8_t>& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(&file);
    bytes.insert(bytes.end(), p, p + kMonitorRecordSize);
}

} // namespace corvane
