#include "log/log_parser.h"

#include "log/log_generations.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

const char* skipTrimmed(const char* at, const char* end) {
    while (at < end && isTrimmed(*at)) {
        ++at;
    }
    return at;
}

// The end of the line that holds at: its LF, or the end of the bytes.
const char* lineEnd(const char* at, const char* end) {
    const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
    return lf ? static_cast<const char*>(lf) : end;
}

// Whether a trimmed line has three words or more.
bool isComplete(const char* at, const char* end) {
    for (int words = 0; at < end; ++words) {
        if (words == 2) {
            return true;
        }
        at = skipTrimmed(std::find_if(at, end, isSeparator), end);
    }
    return false;
}

// A buffer for a whole file, not zero-filled: the read overwrites it.
std::unique_ptr<char[]> uninitialised(size_t n) {
    return std::make_unique_for_overwrite<char[]>(std::max<size_t>(n, 1));
}

} // namespace

void LogTable::index(const std::atomic<bool>* stop) {
    rows_.clear();
    // One reservation of the exact line count: growing by doubling would
    // leave the freed smaller copies resident.
    rows_.reserve(static_cast<size_t>(std::count(bytes_.get(), bytes_.get() + size_, '\n')));
    std::vector<uint32_t> shortRows;
    const char* const base = bytes_.get();
    const char* at = base;
    const char* const end = base + size_;
    const size_t limit = std::numeric_limits<uint32_t>::max();
    size_t lines = 0;
    // Bytes after the last LF are no line.
    while (at < end && static_cast<size_t>(at - base) <= limit) {
        const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (lf == nullptr) {
            break;
        }
        const char* lineStop = static_cast<const char*>(lf);
        const char* first = skipTrimmed(at, lineStop);
        const char* last = lineStop;
        while (last > first && isTrimmed(last[-1])) {
            --last;
        }
        if (first < last && static_cast<size_t>(first - base) <= limit) {
            (isComplete(first, last) ? rows_ : shortRows)
                    .push_back(static_cast<uint32_t>(first - base));
        }
        at = lineStop + 1;
        if (stop != nullptr && ++lines % kLinesPerStopCheck == 0 &&
            stop->load(std::memory_order_relaxed)) {
            break;
        }
    }
    // Each short row is inserted at the position of the next complete row,
    // so the short rows end up behind all complete rows, the latest first.
    rows_.insert(rows_.end(), shortRows.rbegin(), shortRows.rend());
    compact();
}

// The rows' lines, trimmed, into a buffer of their own: the CRs, the blanks
// around the lines and the lines without a row are gone, and the pages the
// compacted lines do not reach are never touched, so never resident.
void LogTable::compact() {
    const char* const base = bytes_.get();
    const char* const end = base + size_;
    std::unique_ptr<char[]> out = uninitialised(size_);
    size_t used = 0;
    size_t kept = 0;
    for (uint32_t& start : rows_) {
        if (used > std::numeric_limits<uint32_t>::max()) {
            break; // a log beyond 4 GiB: the rows after that are not shown
        }
        ++kept;
        const char* first = base + start;
        const char* last = lineEnd(first, end);
        while (last > first && isTrimmed(last[-1])) {
            --last;
        }
        const auto n = static_cast<size_t>(last - first);
        std::memcpy(out.get() + used, first, n);
        out[used + n] = '\n';
        start = static_cast<uint32_t>(used);
        used += n + 1;
    }
    rows_.resize(kept);
    bytes_ = std::move(out);
    size_ = used;
}

std::string LogTable::cell(size_t row, LogColumn column) const {
    if (row >= rows_.size()) {
        return {};
    }
    const char* const base = bytes_.get();
    const char* at = base + rows_[row];
    const char* end = lineEnd(at, base + size_);
    while (end > at && isTrimmed(end[-1])) {
        --end;
    }
    const int wanted = static_cast<int>(column);
    std::string text;
    for (int word = 0; at < end; ++word) {
        const char* cut = std::find_if(at, end, isSeparator);
        if (word == wanted && wanted < kLogColumnCount - 1) {
            return std::string(at, cut);
        }
        if (word >= kLogColumnCount - 1 && wanted == kLogColumnCount - 1) {
            // Every status word followed by one blank.
            text.append(at, cut).push_back(' ');
        }
        at = skipTrimmed(cut, end);
    }
    return text;
}

void LogTable::clear() {
    bytes_.reset();
    size_ = 0;
    rows_.clear();
    rows_.shrink_to_fit();
}

int readLogFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    std::vector<std::unique_ptr<FileLock>> files;
    if (openLogGenerations(path, files) != 0) {
        return -1;
    }
    std::string one;
    for (size_t i = 0; i < files.size(); ++i) {
        if (readAllBytes(files[i]->fd(), one, SIZE_MAX) < 0) {
            bytes.clear();
            return -1;
        }
        // Bytes after an older file's last LF are no line; they must not
        // run into the first line of the newer one.
        if (i + 1 < files.size()) {
            const size_t lastLf = one.rfind('\n');
            one.resize(lastLf == std::string::npos ? 0 : lastLf + 1);
        }
        bytes += one;
    }
    return 0;
}

LogTable parseLog(std::string_view bytes, const std::atomic<bool>* stop) {
    LogTable table;
    table.bytes_ = uninitialised(bytes.size());
    if (!bytes.empty()) { // an empty view may hold a null pointer
        std::memcpy(table.bytes_.get(), bytes.data(), bytes.size());
    }
    table.size_ = bytes.size();
    table.index(stop);
    return table;
}

namespace {

// A buffer that grows by doubling, never zero-filled.
struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;

    void reserve(size_t n) {
        if (n <= capacity) {
            return;
        }
        std::unique_ptr<char[]> grown = uninitialised(n);
        if (used != 0) {
            std::memcpy(grown.get(), bytes.get(), used);
        }
        bytes = std::move(grown);
        capacity = n;
    }
};

// Appends fd from where it stands to its end; 0, or -1 when a read fails.
int appendFile(int fd, ReadBuffer& buffer, const std::atomic<bool>* stop) {
    // Room for the size fstat reports, and more when the file grew meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        buffer.reserve(buffer.used + static_cast<size_t>(info.st_size) + 65536);
    }
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return 0;
        }
        if (buffer.used == buffer.capacity) {
            buffer.reserve(std::max<size_t>(buffer.capacity * 2, 65536));
        }
        const ssize_t n =
                ::read(fd, buffer.bytes.get() + buffer.used, buffer.capacity - buffer.used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        buffer.used += static_cast<size_t>(n);
    }
}

} // namespace

int readLog(std::span<const int> fds, LogTable& table, const std::atomic<bool>* stop) {
    table.clear();
    ReadBuffer buffer;
    for (size_t i = 0; i < fds.size(); ++i) {
        const size_t start = buffer.used;
        if (appendFile(fds[i], buffer, stop) != 0) {
            return -1;
        }
        if (i + 1 < fds.size()) {
            // Bytes after the older file's last LF are no line.
            size_t keep = buffer.used;
            while (keep > start && buffer.bytes[keep - 1] != '\n') {
                --keep;
            }
            buffer.used = keep;
        }
    }
    if (buffer.bytes == nullptr) {
        buffer.reserve(1);
    }
    table.bytes_ = std::move(buffer.bytes);
    table.size_ = buffer.used;
    table.index(stop);
    return 0;
}

} // namespace corvane
