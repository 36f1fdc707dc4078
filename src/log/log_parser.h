#pragma once

// The log viewer's reading of syslog.log: lines end at LF (a CR before it is
// dropped, bytes after the last LF are not shown), tabs count as blanks, runs
// of blanks separate words. A line gives Date, Time, IP and Status (every
// status word followed by one blank); a line of one or two words gives a
// short row, which is inserted at the position of the next complete row and
// so stays below every complete row read after it.
//
// Cells are 8-bit code-page bytes. The table keeps the file's own bytes and
// one 4-byte line start per row; a row's cells are split from its line when
// they are asked for, so a log costs little more memory than its file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class LogColumn : int { Date = 0, Time = 1, Ip = 2, Status = 3 };
inline constexpr int kLogColumnCount = 4;

class LogTable {
public:
    size_t rowCount() const { return rows_.size(); }
    // Empty outside the table.
    std::string cell(size_t row, LogColumn column) const;
    bool empty() const { return rows_.empty(); }
    void clear();

private:
    friend LogTable parseLog(std::string_view bytes, const std::atomic<bool>* stop);
    friend int readLog(std::span<const int> fds, LogTable& table, const std::atomic<bool>* stop);
    void index(const std::atomic<bool>* stop);
    void compact();

    // The bytes as read, never zero-filled first.
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    // Where each row's first word starts: complete rows in file order, then
    // the short rows, the latest first. Lines starting beyond 4 GiB are not
    // indexed.
    std::vector<uint32_t> rows_;
};

// Reads the whole event log, every generation present oldest first and
// syslog.log at path last (openLogGenerations). -1 when syslog.log is
// missing, or a generation is held by another program or cannot be read;
// else 0.
int readLogFile(const std::string& path, std::string& bytes);

// Reads open files, oldest first (syslog.log last), each from
// where it stands to its end, and indexes their lines; the table keeps the
// bytes. Bytes after a file's last LF are no line and never run into the
// next file's first line. -1 when a read fails (the table is then empty).
// With stop given, the reading and the walk give up once the flag is set.
int readLog(std::span<const int> fds, LogTable& table, const std::atomic<bool>* stop = nullptr);

// Indexes a copy of a whole file's bytes, as readLog does.
LogTable parseLog(std::string_view bytes, const std::atomic<bool>* stop = nullptr);

} // namespace corvane
