#pragma once

// The event log syslog.log in the configuration folder. Only four kinds of
// lines are written: a monitored switch not alive, a trap, and two kinds of
// failed firmware transfer. The file is opened, appended and closed for every
// append; a file held by another program gives "Open Syslog.log file failed."
// and the line is lost. Appends from the program's own threads (through any
// EventLog object) are serialised here so that two of its own events never
// meet on the file's lock and lose a line.

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

class Operator;

class EventLog {
public:
    using TimeSource = std::function<std::time_t()>;

    // folder: the configuration folder. now: the wall clock (tests pass a fixed one).
    EventLog(std::string folder, Operator& op, TimeSource now = {});

    // "%02d/%02d/%04d %02d:%02d:%02d" of the local time, month first: 19 characters.
    std::string timestamp() const;
    static std::string formatTimestamp(std::time_t t);

    // Appends the bytes as they are; 0, or -1 after showing the message. A
    // failed write (disk full) also gives -1, without a message.
    int append(const char* bytes, size_t length);
    int append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }

    // timestamp + " " + ip + " Not alive \r\n", cut to 127 bytes, one append.
    static std::string notAliveLine(std::string_view timestamp, std::string_view ipText);
    int appendNotAlive(std::string_view timestamp, std::string_view ipText);

    // Two appends: the timestamp alone, then " ip Trap :text\r\n" (cut to fit
    // 1,500 bytes). Control bytes of the switch's text become blanks.
    int appendTrap(std::string_view ipText, std::string_view eventText);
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

private:
    std::string path_;
    Operator& op_;
    TimeSource now_;
};

} // namespace corvane
