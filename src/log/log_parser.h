#pragma once

// The log viewer's reading of syslog.log: lines end at LF (a CR before it is
// dropped, bytes after the last LF are not shown), tabs count as blanks, runs
// of blanks separate words. A line gives Date, Time, IP and Status (every
// status word followed by one blank); a line of one or two words gives a
// short row, which is inserted at the position of the next complete row and
// so stays below every complete row read after it.
//
// Cells are 8-bit code-page bytes, kept in one text arena: a million-line log
// costs two allocations that grow, not four strings per row.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class LogColumn : int { Date = 0, Time = 1, Ip = 2, Status = 3 };
inline constexpr int kLogColumnCount = 4;

class LogTable {
public:
    size_t rowCount() const { return rows_.size(); }
    std::string_view cell(size_t row, LogColumn column) const;
    bool empty() const { return rows_.empty(); }
    void clear();

    // Appends one row from its four cells (for tests and tools).
    void appendRow(std::string_view date, std::string_view time, std::string_view ip,
                   std::string_view status);

private:
    friend class LogTableBuilder;

    // The four cells lie one after the other in text_ from start.
    struct Row {
        size_t start = 0;
        uint32_t length[kLogColumnCount] = {};
    };

    std::string text_;
    std::vector<Row> rows_;
};

// Reads the whole event log, oldest first: syslog.log.1 (when there is one)
// and then syslog.log at path, each opened without sharing and only when it
// is a regular file. -1 when syslog.log is missing, or either one is held by
// another program or cannot be read; else 0.
int readLogFile(const std::string& path, std::string& bytes);

// Parses a whole file's bytes. With stop given, the walk gives up (and
// returns what it has) once the flag is set; the viewer sets it when the
// dialog goes away or the operator loads again.
LogTable parseLog(std::string_view bytes, const std::atomic<bool>* stop = nullptr);

} // namespace corvane
