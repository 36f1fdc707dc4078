#include "app/monitor_file.h"

#include "app/device_table.h"
#include "base/operator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr size_t kRecordSize = sizeof(DeviceRecord);

void showInvalid(DeviceTable& table) {
    table.op().showMessageBox("Invalid configuration file.", "Error", kStyleError);
}

DeviceRecord recordAt(std::span<const uint8_t> bytes, size_t j) {
    DeviceRecord rec;
    std::memcpy(&rec, bytes.data() + j * kRecordSize, kRecordSize);
    return rec;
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

// Reads at most `limit` bytes; nullopt when the file cannot be opened.
std::optional<std::vector<uint8_t>> readPrefix(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A temporary file beside the target, created with the usual 0666 & ~umask,
// or with the target's own permissions when it exists.
int createTemporary(const std::string& path, std::string& tmpPath) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                ::fchmod(fd, st.st_mode & 07777);
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The rename is durable only once the folder itself is on disk.
void syncFolder(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmpPath;
    int fd = createTemporary(path, tmpPath);
    if (fd < 0) {
        return -1;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmpPath.c_str(), path.c_str()) != 0) {
        ::unlink(tmpPath.c_str());
        return -1;
    }
    syncFolder(path);
    return 0;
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
        DeviceRecord rec = a.slot(r);
        std::memset(rec.password, 0, sizeof rec.password);
        std::memset(rec.newPassword, 0, sizeof rec.newPassword);
        std::memset(rec.systemKey, 0, sizeof rec.systemKey);
        const auto* p = reinterpret_cast<const uint8_t*>(&rec);
        bytes.insert(bytes.end(), p, p + kRecordSize);
    }
    return bytes;
}

int saveMonitorFile(DeviceTable& table, const std::string& path) {
    return replaceFile(path, monitorListBytes(table));
}

int loadStartupBytes(DeviceTable& table, std::span<const uint8_t> bytes) {
    bytes = bytes.first(std::min(bytes.size(), kStartupLoadRecords * kRecordSize));
    bool invalid = false;
    int loaded = 0;
    {
        DeviceTable::Access a = table.access();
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
    auto bytes = readPrefix(path, kStartupLoadRecords * kRecordSize);
    if (!bytes) {
        return table.rowCount() == 0 ? 0 : -1;
    }
    return loadStartupBytes(table, *bytes);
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
            if (!s.found) {
                s = a.findMonitoredByMac(mac);
            }
            if (!s.found) {
                if (a.findDiscoveredByMac(mac).found) {
                    duplicate = true;
                    break;
                }
                if (a.countMonitored() >= DeviceTable::kListCapacity ||
                    a.rowCount() >= DeviceTable::kSlots) {
                    break;
                }
            }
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
    auto bytes = readPrefix(path, kMonitorLoadRecords * kRecordSize);
    if (!bytes) {
        return 0;
    }
    return monitorLoadBytes(table, *bytes);
}

} // namespace corvane
