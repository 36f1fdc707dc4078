#include "log/log_parser.h"

#include "log/event_log.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

// The blanks that the trimming removes; tabs also separate words.
bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t';
}

// How often the walk looks at the stop flag.
constexpr size_t kLinesPerStopCheck = 4096;

} // namespace

// Builds rows straight into the arena: complete rows in file order, short
// rows kept aside. Each short row is inserted at the position of the next
// complete row, so the short rows end up behind all complete rows, the
// latest first.
class LogTableBuilder {
public:
    // The cells never take more than the bytes they come from plus one blank
    // per line, so one reservation spares the arena its regrowth copies.
    void reserve(size_t bytes) { table_.text_.reserve(bytes + bytes / 16); }
    void addLine(const char* begin, const char* end);
    LogTable finish();

private:
    using Row = LogTable::Row;
    void addWord(Row& row, int column, const char* begin, const char* end, bool blankAfter);

    LogTable table_;
    std::vector<Row> short_;
};

void LogTableBuilder::addWord(Row& row, int column, const char* begin, const char* end,
                              bool blankAfter) {
    auto n = static_cast<size_t>(end - begin);
    // A cell of 4 GiB is beyond any log line; cut rather than wrap.
    const size_t room = std::numeric_limits<uint32_t>::max() - row.length[column];
    if (room < 1) {
        return;
    }
    n = std::min(n, room - 1);
    table_.text_.append(begin, n);
    if (blankAfter) {
        table_.text_.push_back(' ');
        ++n;
    }
    row.length[column] += static_cast<uint32_t>(n);
}

void LogTableBuilder::addLine(const char* begin, const char* end) {
    while (begin < end && isTrimmed(*begin)) {
        ++begin;
    }
    while (end > begin && isTrimmed(end[-1])) {
        --end;
    }
    if (begin == end) {
        return;
    }
    Row row;
    row.start = table_.text_.size();
    int words = 0;
    while (begin < end) {
        const char* cut = std::find_if(begin, end, isSeparator);
        const int column = std::min(words, kLogColumnCount - 1);
        addWord(row, column, begin, cut, column == kLogColumnCount - 1);
        ++words;
        begin = cut;
        while (begin < end && isTrimmed(*begin)) {
            ++begin;
        }
    }
    if (words >= 3) {
        table_.rows_.push_back(row);
    } else {
        short_.push_back(row);
    }
}

LogTable LogTableBuilder::finish() {
    table_.rows_.insert(table_.rows_.end(), short_.rbegin(), short_.rend());
    short_.clear();
    return std::move(table_);
}

std::string_view LogTable::cell(size_t row, LogColumn column) const {
    if (row >= rows_.size()) {
        return {};
    }
    const Row& r = rows_[row];
    size_t at = r.start;
    const int c = static_cast<int>(column);
    for (int i = 0; i < c; ++i) {
        at += r.length[i];
    }
    return std::string_view(text_).substr(at, r.length[c]);
}

void LogTable::clear() {
    text_.clear();
    rows_.clear();
}

void LogTable::appendRow(std::string_view date, std::string_view time, std::string_view ip,
                         std::string_view status) {
    Row row;
    row.start = text_.size();
    const std::string_view cells[] = {date, time, ip, status};
    for (int i = 0; i < kLogColumnCount; ++i) {
        text_.append(cells[i]);
        row.length[i] = static_cast<uint32_t>(cells[i].size());
    }
    rows_.push_back(row);
}

namespace {

// One generation, opened without sharing. 1 when it is missing, 0 when read,
// -1 when it is held by another program or cannot be read.
int readGeneration(const std::string& path, std::string& bytes) {
    bytes.clear();
    FileLock file(openRegularFile(path, O_RDONLY));
    if (!file.isOpen()) {
        return file.error() == ENOENT ? 1 : -1;
    }
    return readAllBytes(file.fd(), bytes, SIZE_MAX) < 0 ? -1 : 0;
}

} // namespace

int readLogFile(const std::string& path, std::string& bytes) {
    std::string older;
    const int rotated = readGeneration(rotatedLogPath(path), older);
    if (rotated < 0 || readGeneration(path, bytes) != 0) {
        bytes.clear();
        return -1;
    }
    // Bytes after the older file's last LF are no line; they must not run
    // into the first line of the newer one.
    const size_t lastLf = older.rfind('\n');
    older.resize(lastLf == std::string::npos ? 0 : lastLf + 1);
    if (!older.empty()) {
        older += bytes;
        bytes = std::move(older);
    }
    return 0;
}

LogTable parseLog(std::string_view bytes, const std::atomic<bool>* stop) {
    LogTableBuilder builder;
    builder.reserve(bytes.size());
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    size_t lines = 0;
    // Bytes after the last LF are no line.
    while (at < end) {
        const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (lf == nullptr) {
            break;
        }
        const char* lineEnd = static_cast<const char*>(lf);
        // Only the CR of CR LF is dropped; the trimming would take it anyway.
        builder.addLine(at, lineEnd > at && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd);
        at = lineEnd + 1;
        if (stop != nullptr && ++lines % kLinesPerStopCheck == 0 &&
            stop->load(std::memory_order_relaxed)) {
            break;
        }
    }
    return builder.finish();
}

} // namespace corvane
