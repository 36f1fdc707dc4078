#pragma once

// One record of a monitor file (*.cfg): 340 bytes, integers little-endian
// (the workstation's order, which the files have always had), texts
// zero-terminated inside their fields. Files written by earlier versions and
// by other workstations hold exactly this layout, so it never changes; what
// the utility keeps in memory is the working record, DeviceRecord, converted
// to and from this one member by member.

#include "protocol/device_record.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace corvane {

struct MonitorFileRecord {
    uint32_t protocolId;
    char macText[16];
    char productName[41];
    char systemName[21];
    char location[21];
    char groupIntervalText[6];
    char ipText[20];
    char trapText[20];
    char maskText[20];
    char gatewayText[20];
    char password[21];    // written as zero bytes
    char systemKey[21];   // written as zero bytes
    char newPassword[21]; // written as zero bytes
    char firmwareVersion[12];
    uint32_t ipAddress;
    uint32_t trapAddress;
    uint32_t subnetMask;
    uint32_t gateway;
    int32_t groupInterval;
    uint16_t type21Value; // the two bytes as the switch sent them
    uint16_t reserved;
    int32_t knownMarker;
    int32_t missedPolls;
    int32_t listState;
    int32_t answered;
    uint16_t replyCommand;
    uint16_t protocolVersion;
    uint16_t interfaceVersion;
    uint16_t productFamily;
    uint16_t mark;
    uint16_t dhcpState;
    uint16_t lldpState;
    uint16_t snmpState;
    uint16_t initialWait;
    uint16_t totalWait;
    uint32_t capabilities[4];
};

inline constexpr size_t kMonitorRecordSize = 340;

static_assert(std::endian::native == std::endian::little,
              "monitor files store the record's integers little-endian");
static_assert(sizeof(MonitorFileRecord) == kMonitorRecordSize);
static_assert(std::is_trivially_copyable_v<MonitorFileRecord>);
static_assert(offsetof(MonitorFileRecord, protocolId) == 0);
static_assert(offsetof(MonitorFileRecord, macText) == 4);
static_assert(offsetof(MonitorFileRecord, productName) == 20);
static_assert(offsetof(MonitorFileRecord, systemName) == 61);
static_assert(offsetof(MonitorFileRecord, location) == 82);
static_assert(offsetof(MonitorFileRecord, groupIntervalText) == 103);
static_assert(offsetof(MonitorFileRecord, ipText) == 109);
static_assert(offsetof(MonitorFileRecord, trapText) == 129);
static_assert(offsetof(MonitorFileRecord, maskText) == 149);
static_assert(offsetof(MonitorFileRecord, gatewayText) == 169);
static_assert(offsetof(MonitorFileRecord, password) == 189);
static_assert(offsetof(MonitorFileRecord, systemKey) == 210);
static_assert(offsetof(MonitorFileRecord, newPassword) == 231);
static_assert(offsetof(MonitorFileRecord, firmwareVersion) == 252);
static_assert(offsetof(MonitorFileRecord, ipAddress) == 264);
static_assert(offsetof(MonitorFileRecord, trapAddress) == 268);
static_assert(offsetof(MonitorFileRecord, subnetMask) == 272);
static_assert(offsetof(MonitorFileRecord, gateway) == 276);
static_assert(offsetof(MonitorFileRecord, groupInterval) == 280);
static_assert(offsetof(MonitorFileRecord, type21Value) == 284);
static_assert(offsetof(MonitorFileRecord, reserved) == 286);
static_assert(offsetof(MonitorFileRecord, knownMarker) == 288);
static_assert(offsetof(MonitorFileRecord, missedPolls) == 292);
static_assert(offsetof(MonitorFileRecord, listState) == 296);
static_assert(offsetof(MonitorFileRecord, answered) == 300);
static_assert(offsetof(MonitorFileRecord, replyCommand) == 304);
static_assert(offsetof(MonitorFileRecord, protocolVersion) == 306);
static_assert(offsetof(MonitorFileRecord, interfaceVersion) == 308);
static_assert(offsetof(MonitorFileRecord, productFamily) == 310);
static_assert(offsetof(MonitorFileRecord, mark) == 312);
static_assert(offsetof(MonitorFileRecord, dhcpState) == 314);
static_assert(offsetof(MonitorFileRecord, lldpState) == 316);
static_assert(offsetof(MonitorFileRecord, snmpState) == 318);
static_assert(offsetof(MonitorFileRecord, initialWait) == 320);
static_assert(offsetof(MonitorFileRecord, totalWait) == 322);
static_assert(offsetof(MonitorFileRecord, capabilities) == 324);

// The file record of a working record: every member, except that the
// password field, the new-password field and the system key are zero bytes,
// so that no secret is ever stored in a monitor file.
MonitorFileRecord toMonitorFileRecord(const DeviceRecord& rec);

// The working record of a file record: every member, byte for byte (the
// type-21 value and the reserved bytes too); what only the utility learns
// about a switch starts at its zero value.
DeviceRecord fromMonitorFileRecord(const MonitorFileRecord& file);

// Record j of a file's bytes (bytes holds at least 340 * (j + 1) of them).
MonitorFileRecord monitorFileRecordAt(std::span<const uint8_t> bytes, size_t j);
// The 340 bytes of a record, appended.
void appendMonitorFileRecord(const MonitorFileRecord& file, std::vector<uint8_t>& bytes);

} // namespace corvane
