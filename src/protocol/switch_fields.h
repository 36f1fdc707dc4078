#pragma once

// Every field of a switch, declared once: the TLV that carries it and how the
// decoder steps past and reads that TLV, the column it has in each display
// mode, the key it has in corvane-cli's JSON and CSV, the name the Wireshark
// dissector gives it, and the text of its cell. The decoder (decodeTlvs), the
// list view's columns and cells (DeviceRows), corvane-cli's text, JSON and
// CSV tables and the test over tools/dissector/corvane.lua are all driven by
// this one table, so a field that is only shown is one entry here, its
// decoder beside it, and its member in DeviceRecord.

#include "protocol/device_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ByteReader;

// TLV types.
namespace tlv {
inline constexpr uint16_t None = 0; // a field that no TLV of its own carries
inline constexpr uint16_t ProductName = 1;
inline constexpr uint16_t SystemName = 2;
inline constexpr uint16_t Location = 3;
inline constexpr uint16_t IpAddress = 4;
inline constexpr uint16_t SubnetMask = 5;
inline constexpr uint16_t Gateway = 6;
inline constexpr uint16_t TrapAddress = 7;
inline constexpr uint16_t NewPassword = 8;
inline constexpr uint16_t Password = 9;
inline constexpr uint16_t Dhcp = 10;
inline constexpr uint16_t FirmwareVersion = 11;
inline constexpr uint16_t Type21 = 21;
inline constexpr uint16_t GroupInterval = 22;
inline constexpr uint16_t Lldp = 24;
inline constexpr uint16_t SystemKey = 25;
inline constexpr uint16_t Snmp = 26;
inline constexpr uint16_t InitialWait = 27;
inline constexpr uint16_t TotalWait = 28;
inline constexpr uint16_t Capabilities = 129;
} // namespace tlv

// The fields in the table's order, which is also the order of the columns in
// both display modes and of the keys in backups. The table checks at compile
// time that its entries follow this enum.
enum class Field {
    Monitor,
    IpAddress,
    MacAddress,
    ProtocolVersion,
    ProductName,
    SystemName,
    Dhcp,
    Location,
    TrapIp,
    SubnetMask,
    Gateway,
    GroupInterval,
    FirmwareVersion,
    Lldp,
    Snmp,
    // Carried, never shown.
    NewPassword,
    Password,
    Type21,
    SystemKey,
    InitialWait,
    TotalWait,
    Capabilities,
    InterfaceVersion, // from the header, beside the version column
    Count
};

// A column of one display mode; a null title: no column in that mode.
struct FieldColumn {
    const char16_t* title = nullptr;
    int width = 0; // pixels; every column is centred
};

inline constexpr int kDisplayModes = 2;

// Where the TLV after this one starts, counted from this one's type field.
// A fixed-size type steps by its size whatever its length field says; 0:
// by the length field.
struct TlvStep {
    uint8_t size = 0;
    uint8_t sizeInterfaceV1 = 0; // for a reply of interface version 1
};

// value: a reader over exactly the bytes the step gives the value.
using TlvDecoder = void (*)(ByteReader& value, DeviceRecord& r);
// A cell as the list view shows it (bounded to its width by DeviceRows).
using CellText = std::u16string (*)(const DeviceRecord& r);
// What corvane-cli prints where the cell shows no text, UTF-8.
using OutputText = std::string (*)(const DeviceRecord& r);

// How `corvane-cli set`, `apply` and the fleet files (the inventory, its
// diff, backups) take a field: a value they may send, or one they only
// compare. Every field with a fleet key is one of them.
enum class SetKind {
    None,    // reported only (product, firmware, interface version)
    Address, // dotted IPv4
    Text,    // UTF-8
    Radio,   // "on" or "off"
};
// The value under the fleet key as the switch reports it, in the form set
// takes it (UTF-8, "on"/"off", dotted, decimal); "" when not reported.
using FleetValue = std::string (*)(const DeviceRecord& r);

// An entry names only what its field has; the rest stays at these defaults.
struct SwitchField {
    Field field;
    uint16_t tlvType = tlv::None; // None: from the header, or the utility's own
    TlvStep step{};               // by the length field unless the type has a fixed size
    TlvDecoder decode = nullptr;  // null: the TLV is stepped over
    std::array<FieldColumn, kDisplayModes> columns{}; // no title: no column in that mode
    const char* key = nullptr;           // corvane-cli's JSON and CSV key of its column
    const char* dissectorName = nullptr; // corvane.tlv.<name> in the dissector; null: not named
    CellText cell = nullptr;             // null: never shown
    OutputText outputText = nullptr;     // null: corvane-cli prints the cell
    const char* fleetKey = nullptr;      // set's key, the inventory's and backups'; null: none
    SetKind setKind = SetKind::None;
    // null for a field set sends but no file holds (the system key, a secret).
    FleetValue fleetValue = nullptr;
};

// The fields with a fleet key, in the table's order; withValue: only those
// the fleet files hold (a value to write and compare).
std::vector<const SwitchField*> fleetFields(bool withValue);
// The field of a fleet key, or null.
const SwitchField* fleetField(std::string_view key);

std::span<const SwitchField> switchFields();
const SwitchField& switchField(Field f);
// The field of each TLV type below 256, null where no field has the type;
// read through fieldOfTlv. Every TLV of every reply is looked up here.
extern const std::array<const SwitchField*, 256> kFieldsByTlv;

// The field a TLV type carries; null for a type no field has (stepped over
// by its length field).
inline const SwitchField* fieldOfTlv(uint16_t type) {
    return type < kFieldsByTlv.size() ? kFieldsByTlv[type] : nullptr;
}

// Reads a TLV's value (a reader over exactly the bytes its step gives it)
// with the decoder of the type's field; a type without one reads nothing.
void decodeTlvValue(uint16_t type, ByteReader& value, DeviceRecord& r);

// The step of a field's TLV in a reply of this interface version; 0: by the
// length field.
inline size_t tlvStepOf(const SwitchField& f, uint16_t interfaceVersion) {
    return interfaceVersion == 1 ? f.step.sizeInterfaceV1 : f.step.size;
}

} // namespace corvane
