#include "protocol/switch_fields.h"

#include "platform/code_page.h"
#include "protocol/byte_io.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace corvane {

namespace {

// ---- decoders: each gets a reader over exactly its TLV's value ----

// Cut to the field (the terminator always fits); a zero byte inside the
// value ends the text there, so the bytes behind it stay zero.
// Returns the text's length. Read in place: no scratch to clear per text.
size_t readText(ByteReader& value, char* field, size_t width) {
    const size_t n = value.remaining() < width - 1 ? value.remaining() : width - 1;
    value.readBytes(field, n);
    const size_t length = fieldText(field, n).size();
    std::memset(field + length, 0, width - length);
    return length;
}

template <auto Member>
void decodeText(ByteReader& value, DeviceRecord& r) {
    auto& field = r.*Member;
    readText(value, field, sizeof field);
}

// Trailing blanks go, but a name of blanks only keeps its first one.
void decodeProductName(ByteReader& value, DeviceRecord& r) {
    size_t len = readText(value, r.productName, sizeof r.productName);
    while (len > 1 && r.productName[len - 1] == ' ') {
        r.productName[--len] = '\0';
    }
}

// The host-order value and its dotted text.
template <auto Value, auto Text>
void decodeAddress(ByteReader& value, DeviceRecord& r) {
    uint32_t a = 0;
    if (value.readU32(a)) {
        r.*Value = a;
        dottedText(a, r.*Text);
    }
}

// DHCP of interface version 1 has a one-byte value; every other state a u16.
template <auto Member>
void decodeState(ByteReader& value, DeviceRecord& r) {
    uint8_t b = 0;
    uint16_t v = 0;
    if (value.remaining() == 1 && value.readU8(b)) {
        r.*Member = b;
    } else if (value.readU16(v)) {
        r.*Member = v;
    }
}

// Kept in wire order: the value is stored and copied, never interpreted.
void decodeType21(ByteReader& value, DeviceRecord& r) {
    value.readBytes(&r.type21Value, sizeof r.type21Value);
}

// A u16 or a u32; any other value length leaves the interval as it was.
void decodeGroupInterval(ByteReader& value, DeviceRecord& r) {
    if (value.remaining() == 2) {
        uint16_t v = 0;
        value.readU16(v);
        r.groupInterval = v;
    } else if (value.remaining() == 4) {
        uint32_t v = 0;
        value.readU32(v);
        r.groupInterval = static_cast<int32_t>(v);
    }
}

// Sent as a u32; only the low 16 bits are kept.
template <auto Member>
void decodeWait(ByteReader& value, DeviceRecord& r) {
    uint32_t v = 0;
    if (value.readU32(v)) {
        r.*Member = static_cast<uint16_t>(v);
    }
}

void decodeCapabilities(ByteReader& value, DeviceRecord& r) {
    uint32_t words[4] = {};
    for (uint32_t& word : words) {
        value.readU32(word);
    }
    if (value.ok()) {
        std::memcpy(r.capabilities, words, sizeof words);
    }
}

// ---- cells ----

std::u16string noText(const DeviceRecord&) {
    return {};
}

template <auto Member>
std::u16string textCell(const DeviceRecord& r) {
    return ansiToUtf16(fieldText(r.*Member));
}

// Names of switches with capability bit 29 are UTF-8, all else is 8-bit.
template <auto Member>
std::u16string nameCell(const DeviceRecord& r) {
    if ((r.capabilities[0] & cap::Utf8Names) != 0) {
        return switchUtf8ToUtf16(fieldText(r.*Member));
    }
    return textCell<Member>(r);
}

std::u16string stateText(uint16_t state) {
    if (state == kStateOff) {
        return u"Disabled";
    }
    if (state == kStateNotReported) {
        return {};
    }
    return u"Enabled";
}

template <auto Member>
std::u16string stateCell(const DeviceRecord& r) {
    return stateText(r.*Member);
}

// Product family 2 reports LLDP and SNMP as always on.
template <auto Member>
std::u16string familyStateCell(const DeviceRecord& r) {
    return r.productFamily == 2 ? u"Enabled" : stateText(r.*Member);
}

std::u16string versionCell(const DeviceRecord& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03x.%03d", r.protocolVersion, r.productFamily,
                  r.interfaceVersion);
    return ansiToUtf16(text);
}

std::u16string groupIntervalCell(const DeviceRecord& r) {
    if (r.groupInterval == -1) {
        return {};
    }
    if (r.groupInterval == 0) {
        return u"Disabled";
    }
    return ansiToUtf16(std::to_string(r.groupInterval));
}

// The window shows the list state as the row's icon; a text output names it.
std::string listStateText(const DeviceRecord& r) {
    return listStateName(r.listState);
}

// ---- fleet values: as `set` takes them ----

template <auto Member>
std::string textValue(const DeviceRecord& r) {
    return std::string(fieldText(r.*Member));
}

template <auto Member>
std::string nameValue(const DeviceRecord& r) {
    return utf16ToUtf8(nameCell<Member>(r));
}

template <auto Member>
std::string stateValue(const DeviceRecord& r) {
    const uint16_t state = r.*Member;
    return state == kStateOn ? "on" : state == kStateOff ? "off" : "";
}

std::string groupIntervalValue(const DeviceRecord& r) {
    return r.groupInterval == -1 ? std::string() : std::to_string(r.groupInterval);
}

std::string interfaceVersionValue(const DeviceRecord& r) {
    return std::to_string(r.interfaceVersion);
}

// ---- the table ----

using Columns = std::array<FieldColumn, kDisplayModes>;

constexpr Columns inBothModes(const char16_t* title, int width) {
    return {{{title, width}, {title, width}}};
}
constexpr Columns inModeZero(const char16_t* title, int width) {
    return {{{title, width}, {}}};
}
constexpr TlvStep fixedSize(uint8_t n) {
    return {n, n};
}

using R = DeviceRecord;

constexpr SwitchField kFields[] = {
        {.field = Field::Monitor,
         .columns = inBothModes(u"Monitor", 50),
         .key = "Monitor",
         .cell = noText,
         .outputText = listStateText},
        {.field = Field::IpAddress,
         .tlvType = tlv::IpAddress,
         .step = fixedSize(8),
         .decode = decodeAddress<&R::ipAddress, &R::ipText>,
         .columns = inBothModes(u"IP Address", 100),
         .key = "IP Address",
         .dissectorName = "ip_address",
         .cell = textCell<&R::ipText>,
         .fleetKey = "ip",
         .setKind = SetKind::Address,
         .fleetValue = textValue<&R::ipText>},
        // From the reply's header.
        {.field = Field::MacAddress,
         .columns = inBothModes(u"MAC Address", 100),
         .key = "MAC Address",
         .cell = textCell<&R::macText>},
        {.field = Field::ProtocolVersion,
         .columns = inBothModes(u"Protocol Version", 100),
         .key = "Protocol Version",
         .cell = versionCell},
        {.field = Field::ProductName,
         .tlvType = tlv::ProductName,
         .decode = decodeProductName,
         .columns = inBothModes(u"Product Name", 100),
         .key = "Product Name",
         .dissectorName = "product_name",
         .cell = textCell<&R::productName>,
         .fleetKey = "product",
         .fleetValue = textValue<&R::productName>},
        {.field = Field::SystemName,
         .tlvType = tlv::SystemName,
         .decode = decodeText<&R::systemName>,
         .columns = inBothModes(u"System Name", 100),
         .key = "System Name",
         .dissectorName = "system_name",
         .cell = nameCell<&R::systemName>,
         .fleetKey = "name",
         .setKind = SetKind::Text,
         .fleetValue = nameValue<&R::systemName>},
        // Interface version 1 sends the state as one byte.
        {.field = Field::Dhcp,
         .tlvType = tlv::Dhcp,
         .step = {.size = 6, .sizeInterfaceV1 = 5},
         .decode = decodeState<&R::dhcpState>,
         .columns = inBothModes(u"DHCP", 100),
         .key = "DHCP",
         .dissectorName = "dhcp_state",
         .cell = stateCell<&R::dhcpState>,
         .fleetKey = "dhcp",
         .setKind = SetKind::Radio,
         .fleetValue = stateValue<&R::dhcpState>},
        {.field = Field::Location,
         .tlvType = tlv::Location,
         .decode = decodeText<&R::location>,
         .columns = inModeZero(u"Location", 100),
         .key = "Location",
         .dissectorName = "location",
         .cell = nameCell<&R::location>,
         .fleetKey = "location",
         .setKind = SetKind::Text,
         .fleetValue = nameValue<&R::location>},
        {.field = Field::TrapIp,
         .tlvType = tlv::TrapAddress,
         .step = fixedSize(8),
         .decode = decodeAddress<&R::trapAddress, &R::trapText>,
         .columns = inBothModes(u"Trap IP", 100),
         .key = "Trap IP",
         .dissectorName = "trap_address",
         .cell = textCell<&R::trapText>,
         .fleetKey = "trap",
         .setKind = SetKind::Address,
         .fleetValue = textValue<&R::trapText>},
        {.field = Field::SubnetMask,
         .tlvType = tlv::SubnetMask,
         .step = fixedSize(8),
         .decode = decodeAddress<&R::subnetMask, &R::maskText>,
         .columns = inBothModes(u"Subnet Mask", 100),
         .key = "Subnet Mask",
         .dissectorName = "subnet_mask",
         .cell = textCell<&R::maskText>,
         .fleetKey = "mask",
         .setKind = SetKind::Address,
         .fleetValue = textValue<&R::maskText>},
        {.field = Field::Gateway,
         .tlvType = tlv::Gateway,
         .step = fixedSize(8),
         .decode = decodeAddress<&R::gateway, &R::gatewayText>,
         .columns = inBothModes(u"Gateway", 100),
         .key = "Gateway",
         .dissectorName = "gateway",
         .cell = textCell<&R::gatewayText>,
         .fleetKey = "gateway",
         .setKind = SetKind::Address,
         .fleetValue = textValue<&R::gatewayText>},
        {.field = Field::GroupInterval,
         .tlvType = tlv::GroupInterval,
         .decode = decodeGroupInterval,
         .columns = inBothModes(u"Group Interval", 130),
         .key = "Group Interval",
         .dissectorName = "group_interval",
         .cell = groupIntervalCell,
         .fleetKey = "group-interval",
         .setKind = SetKind::Text,
         .fleetValue = groupIntervalValue},
        {.field = Field::FirmwareVersion,
         .tlvType = tlv::FirmwareVersion,
         .decode = decodeText<&R::firmwareVersion>,
         .columns = inModeZero(u"Firmware version", 100),
         .key = "Firmware version",
         .dissectorName = "firmware_version",
         .cell = textCell<&R::firmwareVersion>,
         .fleetKey = "firmware",
         .fleetValue = textValue<&R::firmwareVersion>},
        {.field = Field::Lldp,
         .tlvType = tlv::Lldp,
         .step = fixedSize(6),
         .decode = decodeState<&R::lldpState>,
         .columns = inBothModes(u"LLDP", 100),
         .key = "LLDP",
         .dissectorName = "lldp_state",
         .cell = familyStateCell<&R::lldpState>,
         .fleetKey = "lldp",
         .setKind = SetKind::Radio,
         .fleetValue = stateValue<&R::lldpState>},
        {.field = Field::Snmp,
         .tlvType = tlv::Snmp,
         .step = fixedSize(6),
         .decode = decodeState<&R::snmpState>,
         .columns = inBothModes(u"SNMP", 100),
         .key = "SNMP",
         .dissectorName = "snmp_state",
         .cell = familyStateCell<&R::snmpState>,
         .fleetKey = "snmp",
         .setKind = SetKind::Radio,
         .fleetValue = stateValue<&R::snmpState>},
        // Replies never fill the new-password field: its TLV is stepped over.
        {.field = Field::NewPassword, .tlvType = tlv::NewPassword, .dissectorName = "new_password"},
        {.field = Field::Password,
         .tlvType = tlv::Password,
         .decode = decodeText<&R::password>,
         .dissectorName = "password"},
        {.field = Field::Type21,
         .tlvType = tlv::Type21,
         .step = fixedSize(6),
         .decode = decodeType21,
         .dissectorName = "type21_value"},
        {.field = Field::SystemKey,
         .tlvType = tlv::SystemKey,
         .decode = decodeText<&R::systemKey>,
         .dissectorName = "system_key",
         .fleetKey = "system-key",
         .setKind = SetKind::Text},
        {.field = Field::InitialWait,
         .tlvType = tlv::InitialWait,
         .step = fixedSize(8),
         .decode = decodeWait<&R::initialWait>,
         .dissectorName = "initial_wait"},
        {.field = Field::TotalWait,
         .tlvType = tlv::TotalWait,
         .step = fixedSize(8),
         .decode = decodeWait<&R::totalWait>,
         .dissectorName = "total_wait"},
        {.field = Field::Capabilities,
         .tlvType = tlv::Capabilities,
         .step = fixedSize(20),
         .decode = decodeCapabilities,
         .dissectorName = "capabilities"},
        // From the reply's header.
        {.field = Field::InterfaceVersion,
         .fleetKey = "interface-version",
         .fleetValue = interfaceVersionValue},
};

constexpr size_t kFieldCount = std::size(kFields);

constexpr bool entriesFollowTheEnum() {
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (kFields[i].field != static_cast<Field>(i)) {
            return false;
        }
    }
    return kFieldCount == static_cast<size_t>(Field::Count);
}
static_assert(entriesFollowTheEnum(), "one entry per Field, in the enum's order");

// The decoder looks a TLV's field up by its type in one step, in an array
// indexed by type.
constexpr size_t kIndexedTypes = std::tuple_size_v<decltype(kFieldsByTlv)>;

constexpr bool tlvTypesFitTheIndexOnce() {
    for (size_t i = 0; i < kFieldCount; ++i) {
        for (size_t j = i + 1; j < kFieldCount; ++j) {
            if (kFields[i].tlvType != tlv::None && kFields[i].tlvType == kFields[j].tlvType) {
                return false;
            }
        }
        if (kFields[i].tlvType >= kIndexedTypes) {
            return false;
        }
    }
    return true;
}
static_assert(tlvTypesFitTheIndexOnce(), "every TLV type below 256 and carried by one field");

constexpr std::array<const SwitchField*, kIndexedTypes> pointersByTlv() {
    std::array<const SwitchField*, kIndexedTypes> byTlv{};
    for (const SwitchField& f : kFields) {
        if (f.tlvType != tlv::None) {
            byTlv[f.tlvType] = &f;
        }
    }
    return byTlv;
}

// One comparison per entry, each calling its decoder directly: the compiler
// sees every decoder and inlines it, as it would the cases of a switch.
template <size_t... I>
void decodeByType(uint16_t type, ByteReader& value, DeviceRecord& r, std::index_sequence<I...>) {
    const auto decodeIf = [&]<size_t N>() {
        if constexpr (kFields[N].tlvType != tlv::None && kFields[N].decode != nullptr) {
            if (type == kFields[N].tlvType) {
                kFields[N].decode(value, r);
                return true;
            }
        }
        return false;
    };
    (decodeIf.template operator()<I>() || ...);
}

} // namespace

void decodeTlvValue(uint16_t type, ByteReader& value, DeviceRecord& r) {
    decodeByType(type, value, r, std::make_index_sequence<kFieldCount>());
}

constinit const std::array<const SwitchField*, 256> kFieldsByTlv = pointersByTlv();

std::span<const SwitchField> switchFields() {
    return kFields;
}

std::vector<const SwitchField*> fleetFields(bool withValue) {
    std::vector<const SwitchField*> out;
    for (const SwitchField& f : kFields) {
        if (f.fleetKey != nullptr && (!withValue || f.fleetValue != nullptr)) {
            out.push_back(&f);
        }
    }
    return out;
}

const SwitchField* fleetField(std::string_view key) {
    for (const SwitchField& f : kFields) {
        if (f.fleetKey != nullptr && key == f.fleetKey) {
            return &f;
        }
    }
    return nullptr;
}

const SwitchField& switchField(Field f) {
    return kFields[static_cast<size_t>(f)];
}

} // namespace corvane
