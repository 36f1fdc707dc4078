#pragma once

// The working record of one switch: the element of the device table, the
// reply record and the request record. Texts are zero-terminated inside
// their fixed fields, every unused byte zero. A monitor file holds the same
// members in the fixed 340-byte layout of MonitorFileRecord
// (app/monitor_file_record.h), converted member by member, so this record
// may also carry what the utility learns about a switch (say, the adapter a
// reply came in on) without touching the file format. Integers are in host
// order; the type-21 value keeps the two bytes as they arrived.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace corvane {

// List state, also the index of the row's icon.
enum ListState : int32_t {
    Monitored = 0,
    Discovered = 1,
    NotAlive = 2,
};

// Two-state settings (DHCP, LLDP, SNMP).
inline constexpr uint16_t kStateOff = 0;
inline constexpr uint16_t kStateOn = 1;
inline constexpr uint16_t kStateNotReported = 2;

inline constexpr uint16_t kRedMark = 100;
inline constexpr uint32_t kAddedByAddressProtocolId = 0x01945AE0;

// Bits of capability word 0.
namespace cap {
inline constexpr uint32_t ProductName = 0x00000001;   // TLV 1
inline constexpr uint32_t SystemName = 0x00000002;    // TLV 2
inline constexpr uint32_t Location = 0x00000004;      // TLV 3
inline constexpr uint32_t IpAddress = 0x00000008;     // TLV 4
inline constexpr uint32_t SubnetMask = 0x00000010;    // TLV 5
inline constexpr uint32_t Gateway = 0x00000020;       // TLV 6
inline constexpr uint32_t TrapAddress = 0x00000040;   // TLV 7; also: trap IP editable
inline constexpr uint32_t NewPassword = 0x00000080;   // TLV 8
inline constexpr uint32_t Password = 0x00000100;      // TLV 9
inline constexpr uint32_t Dhcp = 0x00000200;          // TLV 10
inline constexpr uint32_t GroupInterval = 0x00200000; // TLV 22
inline constexpr uint32_t PauseAfterLastBlock = 0x00400000;
inline constexpr uint32_t Lldp = 0x00800000;        // TLV 24
inline constexpr uint32_t SystemKey = 0x01000000;   // TLV 25
inline constexpr uint32_t Snmp = 0x02000000;        // TLV 26
inline constexpr uint32_t InitialWait = 0x04000000; // TLV 27
inline constexpr uint32_t TotalWait = 0x08000000;   // TLV 28
inline constexpr uint32_t NoUpgrade = 0x10000000;
inline constexpr uint32_t Utf8Names = 0x20000000;
} // namespace cap

struct DeviceRecord {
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
    char password[21];
    char systemKey[21];
    char newPassword[21];
    char firmwareVersion[12];
    uint32_t ipAddress; // host order: first octet in the most significant byte
    uint32_t trapAddress;
    uint32_t subnetMask;
    uint32_t gateway;
    int32_t groupInterval; // seconds; -1 not reported, 0 disabled
    uint16_t type21Value;  // the two value bytes as they arrived
    uint16_t reserved;     // unused, but carried: a monitor file's bytes read back as they were
    int32_t knownMarker;   // 0 no row yet, 1 has a row, 2 declared not alive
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

// Byte for byte, the bytes behind each text's terminator included: the rows
// ask it for every reply whether anything they show has changed, and a
// memberwise comparison cost a third of a reply's way into the table.
bool operator==(const DeviceRecord& a, const DeviceRecord& b);

// zeroRecord clears a record with memset, and records are copied as values
// between the table, the receive path and the request path: they own no
// memory.
static_assert(std::is_trivially_copyable_v<DeviceRecord>);
// Compared byte for byte: a member that left padding behind it would make
// equal records differ (give such a gap a member of its own).
static_assert(std::has_unique_object_representations_v<DeviceRecord>);

// "Monitored", "Discovered", "NotAlive"; any other value reads as Discovered.
const char* listStateName(int listState);

// All bytes zero.
DeviceRecord zeroRecord();

// The reply-record starting state: zero, then DHCP, LLDP and SNMP state 2
// (not reported) and group interval -1.
DeviceRecord makeReplyRecord();

// Twelve lowercase hexadecimal digits ("%02x" per byte) into a 16-byte field.
void macTextFromBytes(const uint8_t mac[6], char (&out)[16]);

// Dotted decimal text of a host-order address into a text field.
void dottedText(uint32_t hostOrderAddress, char (&out)[20]);

// Copies text into a fixed field, cut so that the terminator always fits;
// the bytes behind the terminator are zeroed.
void setText(char* field, size_t width, std::string_view text);
template <size_t N>
void setText(char (&field)[N], std::string_view text) {
    setText(field, N, text);
}

// The text of a field up to its terminator, never past the field.
std::string_view fieldText(const char* field, size_t width);
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

} // namespace corvane
