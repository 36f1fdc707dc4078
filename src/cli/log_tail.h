#pragma once

// Follows syslog.log: the complete lines appended since the tail was made,
// each once, as the code page's text in UTF-8 without its CR LF. A line is
// only handed out once its line break is there (another program may append
// in parts).

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class LogTail {
public:
    // Starts at the file's current end (or at 0 when it does not exist yet).
    explicit LogTail(std::string path);

    // The lines completed since the last call. A file that became shorter was
    // replaced: it is read again from its start.
    std::vector<std::string> newLines();

private:
    std::string path_;
    uint64_t offset_ = 0;
    std::string partial_;
};

} // namespace corvane
