#include "app/device_rows.h"

#include "platform/code_page.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr std::array<ColumnInfo, 15> kColumnsMode0{{
        {Field::Monitor, u"Monitor", 50},
        {Field::IpAddress, u"IP Address", 100},
        {Field::MacAddress, u"MAC Address", 100},
        {Field::ProtocolVersion, u"Protocol Version", 100},
        {Field::ProductName, u"Product Name", 100},
        {Field::SystemName, u"System Name", 100},
        {Field::Dhcp, u"DHCP", 100},
        {Field::Location, u"Location", 100},
        {Field::TrapIp, u"Trap IP", 100},
        {Field::SubnetMask, u"Subnet Mask", 100},
        {Field::Gateway, u"Gateway", 100},
        {Field::GroupInterval, u"Group Interval", 130},
        {Field::FirmwareVersion, u"Firmware version", 100},
        {Field::Lldp, u"LLDP", 100},
        {Field::Snmp, u"SNMP", 100},
}};

// Mode 1 has no "Location" and no "Firmware version" column.
constexpr std::array<ColumnInfo, 13> kColumnsMode1{{
        {Field::Monitor, u"Monitor", 50},
        {Field::IpAddress, u"IP Address", 100},
        {Field::MacAddress, u"MAC Address", 100},
        {Field::ProtocolVersion, u"Protocol Version", 100},
        {Field::ProductName, u"Product Name", 100},
        {Field::SystemName, u"System Name", 100},
        {Field::Dhcp, u"DHCP", 100},
        {Field::TrapIp, u"Trap IP", 100},
        {Field::SubnetMask, u"Subnet Mask", 100},
        {Field::Gateway, u"Gateway", 100},
        {Field::GroupInterval, u"Group Interval", 130},
        {Field::Lldp, u"LLDP", 100},
        {Field::Snmp, u"SNMP", 100},
}};

const std::u16string kEmpty;

std::u16string bounded(std::u16string text) {
    if (text.size() > DeviceRows::kMaxCellUnits) {
        text.resize(DeviceRows::kMaxCellUnits);
    }
    return text;
}

template <size_t N>
std::u16string ansiCell(const char (&field)[N]) {
    return bounded(ansiToUtf16(fieldText(field)));
}

// Names of switches with capability bit 29 are UTF-8, all else is 8-bit.
template <size_t N>
std::u16string nameCell(const DeviceRecord& rec, const char (&field)[N]) {
    if ((rec.capabilities[0] & cap::Utf8Names) != 0) {
        return bounded(switchUtf8ToUtf16(fieldText(field)));
    }
    return ansiCell(field);
}

std::u16string stateCell(uint16_t state) {
    if (state == kStateOff) {
        return u"Disabled";
    }
    if (state == kStateNotReported) {
        return {};
    }
    return u"Enabled";
}

std::u16string asciiCell(const char* text) {
    return ansiToUtf16(text);
}

std::u16string versionCell(const DeviceRecord& rec) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03x.%03d", rec.protocolVersion, rec.productFamily,
                  rec.interfaceVersion);
    return asciiCell(text);
}

std::u16string groupIntervalCell(int32_t seconds) {
    if (seconds == -1) {
        return {};
    }
    if (seconds == 0) {
        return u"Disabled";
    }
    return asciiCell(std::to_string(seconds).c_str());
}

// Product family 2 reports LLDP and SNMP as always on.
std::u16string familyStateCell(const DeviceRecord& rec, uint16_t state) {
    return rec.productFamily == 2 ? u"Enabled" : stateCell(state);
}

} // namespace

std::span<const ColumnInfo> listColumns(int displayMode) {
    if (displayMode == 1) {
        return kColumnsMode1;
    }
    return kColumnsMode0;
}

std::u16string cellTextOf(const DeviceRecord& rec, Field f) {
    switch (f) {
    case Field::Monitor:
        return {};
    case Field::IpAddress:
        return ansiCell(rec.ipText);
    case Field::MacAddress:
        return ansiCell(rec.macText);
    case Field::ProtocolVersion:
        return versionCell(rec);
    case Field::ProductName:
        return ansiCell(rec.productName);
    case Field::SystemName:
        return nameCell(rec, rec.systemName);
    case Field::Dhcp:
        return stateCell(rec.dhcpState);
    case Field::Location:
        return nameCell(rec, rec.location);
    case Field::TrapIp:
        return ansiCell(rec.trapText);
    case Field::SubnetMask:
        return ansiCell(rec.maskText);
    case Field::Gateway:
        return ansiCell(rec.gatewayText);
    case Field::GroupInterval:
        return groupIntervalCell(rec.groupInterval);
    case Field::FirmwareVersion:
        return ansiCell(rec.firmwareVersion);
    case Field::Lldp:
        return familyStateCell(rec, rec.lldpState);
    case Field::Snmp:
        return familyStateCell(rec, rec.snmpState);
    }
    return {};
}

DeviceRows::DeviceRows(int displayMode)
        : displayMode_(displayMode == 1 ? 1 : 0), columns_(listColumns(displayMode_)) {}

int DeviceRows::columnOf(Field f) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].field == f) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

const std::u16string& DeviceRows::cell(int r, Field f) const {
    int c = columnOf(f);
    return c < 0 ? kEmpty : row(r).cells[static_cast<size_t>(c)];
}

std::string DeviceRows::cellText(int r, Field f) const {
    return utf16ToAnsi(cell(r, f));
}

std::vector<std::u16string> DeviceRows::cellsFor(const DeviceRecord& rec) const {
    std::vector<std::u16string> cells;
    cells.reserve(columns_.size());
    for (const ColumnInfo& c : columns_) {
        cells.push_back(cellTextOf(rec, c.field));
    }
    return cells;
}

namespace {

// The record without its liveness bookkeeping, which no cell shows: a second
// answer of a switch (to the multicast copy of a discovery) or a poll reply
// changes only those.
DeviceRecord shownPart(const DeviceRecord& rec) {
    DeviceRecord r = rec;
    r.knownMarker = 0;
    r.missedPolls = 0;
    r.answered = 0;
    return r;
}

} // namespace

void DeviceRows::setIconOf(DeviceRow& row, int icon) {
    discovered_ += (icon == Discovered ? 1 : 0) - (row.icon == Discovered ? 1 : 0);
    row.icon = icon;
}

void DeviceRows::fill(DeviceRow& row, const DeviceRecord& rec) {
    setIconOf(row, rec.listState);
    row.cells = cellsFor(rec);
    row.red = rec.mark == kRedMark;
    row.shown = shownPart(rec);
    row.shownValid = true;
}

void DeviceRows::insertRow(int k, const DeviceRecord& rec) {
    DeviceRow row;
    row.icon = -1; // counted by fill
    fill(row, rec);
    row.itemData = k;
    if (observer_) {
        observer_->rowsAboutToBeInserted(k, k);
    }
    rows_.insert(rows_.begin() + k, std::move(row));
    if (observer_) {
        observer_->rowsInserted();
    }
}

// The row keeps its place, item data and selection: replacing a row must not
// disturb the operator's selection while replies stream in.
void DeviceRows::replaceRow(int r, const DeviceRecord& rec) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    if (row.shownValid) {
        const DeviceRecord now = shownPart(rec);
        if (std::memcmp(&row.shown, &now, sizeof now) == 0) {
            return;
        }
    }
    fill(row, rec);
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::setIcon(int r, int icon) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    setIconOf(row, icon);
    row.shownValid = false;
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::setRed(int r, bool red) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    row.red = red;
    row.shownValid = false;
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::removeRows(const std::vector<bool>& doomed) {
    int r = count() - 1;
    while (r >= 0) {
        if (!doomed[static_cast<size_t>(r)]) {
            --r;
            continue;
        }
        int last = r;
        while (r >= 0 && doomed[static_cast<size_t>(r)]) {
            discovered_ -= rows_[static_cast<size_t>(r)].icon == Discovered ? 1 : 0;
            --r;
        }
        if (observer_) {
            observer_->rowsAboutToBeRemoved(r + 1, last);
        }
        rows_.erase(rows_.begin() + (r + 1), rows_.begin() + (last + 1));
        if (observer_) {
            observer_->rowsRemoved();
        }
    }
}

} // namespace corvane
