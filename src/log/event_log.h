#pragma once

// The event log syslog.log in the configuration folder. Only four kinds of
// lines are written: a monitored switch not alive, a trap, and two kinds of
// failed firmware transfer. The file is opened, appended and closed for every
// append; a file held by another program gives "Open Syslog.log file failed."
// and the line is lost. Appends from the program's own threads (through any
// EventLog object) are serialised here so that two of its own events never
// meet on the file's lock and lose a line.
//
// Every line is one write(2) on an O_APPEND descriptor; a write that comes up
// short (a full disk) is cut back off, so the file holds whole lines only.
// When an append would take the file past the size limit, the file becomes
// syslog.log.1, the older generations move one number up, the oldest kept
// one is dropped (log_generations.h) and a new syslog.log begins; while an
// older generation is there but cannot be read, none is moved or dropped and
// the file grows on instead.

#include "log/log_generations.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

class Operator;

class EventLog {
public:
    using TimeSource = std::function<std::time_t()>;
    static constexpr uint64_t kDefaultLimitBytes = 16u << 20;

    // folder: the configuration folder. now: the wall clock (tests pass a
    // fixed one). limitBytes: the size syslog.log may reach (0: the default).
    // generations: the files kept, syslog.log included (1 to
    // kMaxLogGenerations; anything else: the default of 4).
    EventLog(std::string folder, Operator& op, TimeSource now = {},
             uint64_t limitBytes = kDefaultLimitBytes, int generations = kDefaultLogGenerations);

    // "%02d/%02d/%04d %02d:%02d:%02d" of the local time, month first: 19 characters.
    std::string timestamp() const;
    static std::string formatTimestamp(std::time_t t);

    // Appends the bytes as they are, in one write; 0, or -1 when the file
    // cannot be opened or the write fails (nothing of it stays). The first
    // failure after a success shows "Open Syslog.log file failed."; the
    // failures after it say nothing until an append succeeds again.
    int append(const char* bytes, size_t length);
    int append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }

    // timestamp + " " + ip + " Not alive \r\n", cut to 127 bytes, one append.
    static std::string notAliveLine(std::string_view timestamp, std::string_view ipText);
    int appendNotAlive(std::string_view timestamp, std::string_view ipText);

    // timestamp + " ip Trap :text\r\n" (the tail cut to fit 1,500 bytes), one
    // append. Control bytes of the switch's text become blanks.
    int appendTrap(std::string_view timestamp, std::string_view ipText, std::string_view eventText);
    static std::string trapTail(std::string_view ipText, std::string_view eventText);

    // Every byte below 0x20 and 0x7F becomes a blank, so that a switch's text
    // can neither end a line early nor forge one.
    static std::string blankControlBytes(std::string_view text);

    // timestamp + " " + address + " " + text + " \r\n", cut to 127 bytes, one append.
    // Control bytes of the text become blanks.
    static std::string firmwareLine(std::string_view timestamp, std::string_view addressText,
                                    std::string_view text);
    int logFirmwareEvent(std::string_view addressText, std::string_view text);

    const std::string& path() const { return path_; }
    uint64_t limitBytes() const { return limit_; }
    int generations() const { return generations_; }

private:
    // The append itself, under the process's lock; 0 or -1.
    int appendLocked(const char* bytes, size_t length);

    std::string path_;
    Operator& op_;
    TimeSource now_;
    uint64_t limit_;
    int generations_;
    bool failing_ = false; // guarded by the process's append lock
};

// Clear Log: deletes every generation and leaves an empty syslog.log at
// path. 0, or -1 when a file stays.
int clearEventLog(const std::string& path);

} // namespace corvane
