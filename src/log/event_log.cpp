#include "log/event_log.h"

#include "base/operator.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>

namespace corvane {

namespace {

// Lines of the not-alive and firmware events are built in 128-byte buffers,
// trap lines in 1,500-byte ones; one byte of each is the terminator.
constexpr size_t kShortLineMax = 127;
constexpr size_t kTrapLineMax = 1499;

// One lock for the whole process: two EventLog objects on different threads
// would otherwise meet on the file's flock and one of them would lose its line.
std::mutex& appendMutex() {
    static std::mutex m;
    return m;
}

// head + the part of body that fits + tail, at most limit bytes. The body is
// cut first so the line keeps its end; only a head and tail that alone exceed
// the limit are cut themselves.
std::string fitLine(std::string_view head, std::string_view body, std::string_view tail,
                    size_t limit) {
    std::string line(head);
    size_t fixed = head.size() + tail.size();
    if (fixed < limit) {
        line.append(body.substr(0, limit - fixed));
    }
    line.append(tail);
    if (line.size() > limit) {
        line.resize(limit);
    }
    return line;
}

// O_APPEND puts every write at the end, even past another program's writes.
int openLog(const std::string& path) {
    return openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
}

int fileSize(int fd, off_t& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -1;
    }
    size = st.st_size;
    return 0;
}

} // namespace

EventLog::EventLog(std::string folder, Operator& op, TimeSource now, uint64_t limitBytes,
                   int generations)
        : path_(pathInFolder(folder, "syslog.log")), op_(op), now_(std::move(now)),
          limit_(limitBytes != 0 ? limitBytes : kDefaultLimitBytes),
          generations_(generations >= 1 && generations <= kMaxLogGenerations
                               ? generations
                               : kDefaultLogGenerations) {
    if (!now_) {
        now_ = [] { return std::time(nullptr); };
    }
}

std::string EventLog::timestamp() const {
    return formatTimestamp(now_());
}

std::string EventLog::formatTimestamp(std::time_t t) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::string(19, '0');
    }
    char text[80];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int EventLog::append(const char* bytes, size_t length) {
    bool show = false;
    {
        std::lock_guard<std::mutex> guard(appendMutex());
        if (appendLocked(bytes, length) == 0) {
            failing_ = false;
            return 0;
        }
        show = !failing_;
        failing_ = true;
    }
    // Shown outside the lock: the box waits for the operator.
    if (show) {
        op_.showMessageBox("Open Syslog.log file failed.", "Error", kStyleError);
    }
    return -1;
}

namespace {

// The rotation moves every older generation one number up and drops the
// oldest: none of them may be one that could not be read.
bool generationsMayMove(const std::string& path, int generations) {
    for (int g = 1; g < generations; ++g) {
        if (!mayReplace(logGenerationPath(path, g))) {
            return false;
        }
    }
    return true;
}

} // namespace

int EventLog::appendLocked(const char* bytes, size_t length) {
    auto file = std::make_unique<FileLock>(openLog(path_));
    off_t size = 0;
    if (!file->isOpen() || fileSize(file->fd(), size) != 0) {
        return -1;
    }
    // An older generation that cannot be read is kept, and this one grows
    // past the limit instead.
    if (size > 0 && static_cast<uint64_t>(size) + length > limit_ &&
        generationsMayMove(path_, generations_) && rotateLogGenerations(path_, generations_) == 0) {
        file = std::make_unique<FileLock>(openLog(path_));
        if (!file->isOpen() || fileSize(file->fd(), size) != 0) {
            return -1;
        }
    }
    ssize_t n = 0;
    do {
        n = ::write(file->fd(), bytes, length);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(length)) {
        // Cut a part line back off; the lock keeps every other writer of
        // ours out, so the file's old end is still size.
        off_t now = 0;
        if (fileSize(file->fd(), now) == 0 && now > size && ::ftruncate(file->fd(), size) != 0) {
            // The part line stays; a line end after it keeps the next entry
            // a line of its own.
            writeAllBytes(file->fd(), "\r\n", 2);
        }
        return -1;
    }
    return file->close();
}

std::string EventLog::blankControlBytes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

std::string EventLog::notAliveLine(std::string_view timestamp, std::string_view ipText) {
    std::string head(timestamp);
    head += ' ';
    return fitLine(head, ipText, " Not alive \r\n", kShortLineMax);
}

int EventLog::appendNotAlive(std::string_view timestamp, std::string_view ipText) {
    return append(notAliveLine(timestamp, ipText));
}

std::string EventLog::trapTail(std::string_view ipText, std::string_view eventText) {
    std::string head = " ";
    head.append(ipText);
    head += " Trap :";
    return fitLine(head, blankControlBytes(eventText), "\r\n", kTrapLineMax);
}

int EventLog::appendTrap(std::string_view timestamp, std::string_view ipText,
                         std::string_view eventText) {
    std::string line(timestamp);
    line += trapTail(ipText, eventText);
    return append(line);
}

std::string EventLog::firmwareLine(std::string_view timestamp, std::string_view addressText,
                                   std::string_view text) {
    std::string head(timestamp);
    head += ' ';
    head.append(addressText);
    head += ' ';
    return fitLine(head, blankControlBytes(text), " \r\n", kShortLineMax);
}

int EventLog::logFirmwareEvent(std::string_view addressText, std::string_view text) {
    return append(firmwareLine(timestamp(), addressText, text));
}

int clearEventLog(const std::string& path) {
    std::lock_guard<std::mutex> guard(appendMutex());
    const int result = removeLogGenerations(path);
    const int fd = openRegularFile(path, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        return -1;
    }
    return ::close(fd) == 0 ? result : -1;
}

} // namespace corvane
