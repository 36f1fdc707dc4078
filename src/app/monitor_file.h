#pragma once

// Monitor files (*.cfg): a bare sequence of 340-byte MonitorFileRecords
// (app/monitor_file_record.h), no header, no count, no checksum. Only Monitor List records are
// written, in row order, with the password, new-password and system-key fields as zero bytes. The
// file dialogs belong to the window; these functions get the chosen path.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane {

class DeviceTable;
class Operator;

inline constexpr const char* kMonitorFileFilter = "config File (*.cfg)|*.cfg||";
inline constexpr const char* kMonitorFileExtension = "cfg";
inline constexpr const char* kSaveProposedName = "Default.cfg"; // Monitor Save As
inline constexpr const char* kLoadProposedName = "monitor.cfg"; // Monitor Load
inline constexpr const char* kDefaultMonitorFile = "monitor.cfg";

inline constexpr size_t kStartupLoadRecords = 512;
inline constexpr size_t kMonitorLoadRecords = 256;

// The default monitor file in the configuration folder.
std::string defaultMonitorPath(const std::string& configFolder);

// The bytes a save writes: the Monitor List in row order, secrets zeroed.
std::vector<uint8_t> monitorListBytes(DeviceTable& table);

// Monitor Save / Save As. The file is replaced atomically (replaceFileAtomically:
// owner, group and mode kept, a symbolic link's target replaced), so an
// interrupted or failed save leaves the previous file as it was.
// 0, or -1 with errno when nothing could be written (no message: a folder
// that cannot be written is silently skipped). A file that this process
// could not read (UnreadFiles) is not replaced (EPERM) unless replaceUnread:
// the operator has been asked.
int saveMonitorFile(DeviceTable& table, const std::string& path, bool replaceUnread = false);

// The question before a Monitor Save replaces a file that could not be read
// (caption "Warning"; a closed box keeps the file): "NAME could not be
// read.\nReplace it with the\nMonitor List shown?"
std::string replaceUnreadQuestion(const std::string& path);

// Start-up load into the empty table: at most 512 records; a size that is
// not a multiple of 340 shows "Invalid configuration file." and loads
// nothing. A missing file loads nothing and says nothing; one that is there
// but cannot be read shows unreadFileText ("Error") and loads nothing.
// Returns the number of records loaded, or -1 (also when the table is not
// empty).
int loadMonitorFileAtStartup(DeviceTable& table, const std::string& path);
int loadStartupBytes(DeviceTable& table, std::span<const uint8_t> bytes);

// Monitor Load: merges the first 256 records into the Monitor List, each one
// replacing the Monitor List record of its IP text, else of its MAC text,
// else appended; a record whose MAC text is in the Discovery List stops the
// load with "Duplicate MAC address in \n Discovery State.", a full Monitor
// List stops it silently. Returns the number of records applied, or -1 for an
// invalid size or a file that cannot be read (shown as at start-up).
int monitorLoadFile(DeviceTable& table, const std::string& path);
int monitorLoadBytes(DeviceTable& table, std::span<const uint8_t> bytes);

// A running watch takes up a change of the file made beside it: the Monitor
// List is brought in line with the file's first 512 records. Records the
// list lacks (by IP text, else by a MAC text that is not empty) are merged
// as Monitor Load merges them; Monitor List switches that the file no
// longer holds are removed; the ones in both keep their state of this run.
struct MonitorReload {
    int added = 0;
    int removed = 0;
};
// -1 for an invalid size or a file that cannot be read (shown as at
// start-up; the list is then unchanged), else 0.
int monitorReloadFile(DeviceTable& table, const std::string& path, MonitorReload& out);
int monitorReloadBytes(DeviceTable& table, std::span<const uint8_t> bytes, MonitorReload& out);

} // namespace corvane
