#include "app/monitor_file.h"

#include "app/device_table.h"
#include "app/monitor_file_record.h"
#include "base/operator.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/unread_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace corvane {

namespace {

constexpr size_t kRecordSize = kMonitorRecordSize;
// A new monitor file gets the usual 0666 less the umask.
constexpr NewFileMode kMonitorNewFileMode{0666, false};

void showInvalid(DeviceTable& table) {
    table.op().showMessageBox("Invalid configuration file.", "Error", kStyleError);
}

DeviceRecord recordAt(std::span<const uint8_t> bytes, size_t j) {
    return fromMonitorFileRecord(monitorFileRecordAt(bytes, j));
}

// Loading resets the liveness fields, so that the first poll after loading
// does not count against the switch. A record that is not Monitored goes to
// the Monitor List as NotAlive: a file's list state must neither put a record
// into the Discovery List behind its capacity nor name an icon that does not
// exist.
void resetLoaded(DeviceRecord& rec) {
    rec.knownMarker = 0;
    rec.answered = 1;
    rec.missedPolls = 0;
    if (rec.listState != Monitored) {
        rec.listState = NotAlive;
    }
}

// Reads at most `limit` bytes. A missing file reads as empty; one that is
// there but cannot be read (no permission, an I/O error, no regular file) is
// reported with its reason and marked unread, and gives nullopt: its records
// may be anything, and a save must not put this run's list in their place.
std::optional<std::string> readPrefix(DeviceTable& table, const std::string& path, size_t limit) {
    std::string bytes;
    if (readRegularFile(path, bytes, limit) != 0) {
        if (errno == ENOENT) {
            unreadFiles().forget(path);
            return std::string();
        }
        const int error = errno;
        unreadFiles().remember(path);
        table.op().showMessageBox(unreadFileText(path, error), "Error", kStyleError);
        return std::nullopt;
    }
    unreadFiles().forget(path);
    bytes.resize(std::min(bytes.size(), limit));
    return bytes;
}

// A view only: the string must outlive every use of the span.
std::span<const uint8_t> asBytes(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

std::string defaultMonitorPath(const std::string& configFolder) {
    return (std::filesystem::path(configFolder) / kDefaultMonitorFile).string();
}

std::vector<uint8_t> monitorListBytes(DeviceTable& table) {
    std::vector<uint8_t> bytes;
    DeviceTable::Access a = table.access();
    for (int r = 0; r < a.rowCount(); ++r) {
        if (table.rows().row(r).icon == Discovered) {
            continue;
        }
        appendMonitorFileRecord(toMonitorFileRecord(a.slot(r)), bytes);
    }
    return bytes;
}

int saveMonitorFile(DeviceTable& table, const std::string& path, bool replaceUnread) {
    if (!replaceUnread && unreadFiles().contains(path)) {
        errno = EPERM;
        return -1;
    }
    const std::vector<uint8_t> bytes = monitorListBytes(table);
    return replaceFileAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                 kMonitorNewFileMode);
}

std::string replaceUnreadQuestion(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name + " could not be read.\nReplace it with the\nMonitor List shown?";
}

int loadStartupBytes(DeviceTable& table, std::span<const uint8_t> bytes) {
    // Cut before the size check, so a partial record beyond the cap is never noticed, while one
    // within it makes the file invalid.
    bytes = bytes.first(std::min(bytes.size(), kStartupLoadRecords * kRecordSize));
    bool invalid = false;
    int loaded = 0;
    {
        DeviceTable::Access a = table.access();
        // Checked under the same lock as the fill, which would otherwise overwrite slots from 0
        // up.
        if (a.rowCount() != 0) {
            return -1;
        }
        invalid = bytes.size() % kRecordSize != 0;
        for (size_t j = 0; !invalid && j < bytes.size() / kRecordSize; ++j) {
            DeviceRecord rec = recordAt(bytes, j);
            resetLoaded(rec);
            a.slot(loaded) = rec;
            a.refreshRow(loaded);
            ++loaded;
        }
    }
    if (invalid) {
        showInvalid(table);
        return -1;
    }
    return loaded;
}

int loadMonitorFileAtStartup(DeviceTable& table, const std::string& path) {
    auto bytes = readPrefix(table, path, kStartupLoadRecords * kRecordSize);
    if (!bytes) {
        return -1;
    }
    return loadStartupBytes(table, asBytes(*bytes));
}

int monitorLoadBytes(DeviceTable& table, std::span<const uint8_t> bytes) {
    bytes = bytes.first(std::min(bytes.size(), kMonitorLoadRecords * kRecordSize));
    if (bytes.size() % kRecordSize != 0) {
        showInvalid(table);
        return -1;
    }
    bool duplicate = false;
    int applied = 0;
    {
        DeviceTable::Access a = table.access();
        for (size_t j = 0; j < bytes.size() / kRecordSize; ++j) {
            DeviceRecord rec = recordAt(bytes, j);
            resetLoaded(rec);
            const std::string_view ip = fieldText(rec.ipText);
            const std::string_view mac = fieldText(rec.macText);
            SlotSearch s = a.findMonitoredByIp(ip);
            // A known switch whose address has changed is still found by its MAC and updated in
            // place. When neither search matches, the MAC search's slot takes the new record.
            if (!s.found) {
                s = a.findMonitoredByMac(mac);
            }
            if (!s.found) {
                // Ends the whole load but keeps what was applied: if the third of five records is
                // hit, the result is 2 and the last two are not looked at.
                if (a.findDiscoveredByMac(mac).found) {
                    duplicate = true;
                    break;
                }
                // Only a new record needs room; a match replaces its slot even when the list is
                // full.
                if (a.countMonitored() >= DeviceTable::kListCapacity ||
                    a.rowCount() >= DeviceTable::kSlots) {
                    break;
                }
            }
            // Overrides the 0 from resetLoaded when the switch was already listed.
            rec.knownMarker = s.found ? 1 : 0;
            a.slot(s.slot) = rec;
            a.refreshRow(s.slot);
            ++applied;
        }
    }
    if (duplicate) {
        table.op().showMessageBox("Duplicate MAC address in \n Discovery State.", "Warning",
                                  kStyleWarning);
    }
    return applied;
}

int monitorLoadFile(DeviceTable& table, const std::string& path) {
    auto bytes = readPrefix(table, path, kMonitorLoadRecords * kRecordSize);
    if (!bytes) {
        return -1;
    }
    return monitorLoadBytes(table, asBytes(*bytes));
}

namespace {

bool sameSwitch(const DeviceRecord& a, const DeviceRecord& b) {
    const std::string_view mac = fieldText(a.macText);
    return fieldText(a.ipText) == fieldText(b.ipText) ||
           (!mac.empty() && mac == fieldText(b.macText));
}

// The Monitor List slots whose switch none of the records is.
std::vector<int> slotsNotIn(DeviceTable& table, const std::vector<DeviceRecord>& records) {
    std::vector<int> gone;
    DeviceTable::Access a = table.access();
    for (int r = 0; r < a.rowCount(); ++r) {
        const DeviceRecord& rec = a.slot(r);
        if (rec.listState == Discovered) {
            continue;
        }
        const bool kept = std::any_of(records.begin(), records.end(), [&](const DeviceRecord& f) {
            return sameSwitch(f, rec) || sameSwitch(rec, f);
        });
        if (!kept) {
            gone.push_back(r);
        }
    }
    return gone;
}

} // namespace

int monitorReloadBytes(DeviceTable& table, std::span<const uint8_t> bytes, MonitorReload& out) {
    out = {};
    bytes = bytes.first(std::min(bytes.size(), kStartupLoadRecords * kRecordSize));
    if (bytes.size() % kRecordSize != 0) {
        showInvalid(table);
        return -1;
    }
    std::vector<DeviceRecord> records;
    for (size_t j = 0; j < bytes.size() / kRecordSize; ++j) {
        records.push_back(recordAt(bytes, j));
    }
    const std::vector<int> gone = slotsNotIn(table, records);
    table.removeSlots(gone);
    out.removed = static_cast<int>(gone.size());
    // What the list lacks, in the file's order; the rest keeps its state.
    std::vector<uint8_t> fresh;
    {
        DeviceTable::Access a = table.access();
        for (size_t j = 0; j < records.size(); ++j) {
            const DeviceRecord& f = records[j];
            const std::string_view mac = fieldText(f.macText);
            if (a.findMonitoredByIp(fieldText(f.ipText)).found ||
                (!mac.empty() && a.findMonitoredByMac(mac).found)) {
                continue;
            }
            const auto record = bytes.subspan(j * kRecordSize, kRecordSize);
            fresh.insert(fresh.end(), record.begin(), record.end());
        }
    }
    if (!fresh.empty()) {
        out.added = std::max(0, monitorLoadBytes(table, fresh));
    }
    return 0;
}

int monitorReloadFile(DeviceTable& table, const std::string& path, MonitorReload& out) {
    auto bytes = readPrefix(table, path, kStartupLoadRecords * kRecordSize);
    if (!bytes) {
        out = {};
        return -1;
    }
    return monitorReloadBytes(table, asBytes(*bytes), out);
}

} // namespace corvane
