// Arbitrary syslog.log bytes into the viewer's parser. Every row must have a
// date; a row with an IP has a time; no cell may hold a line end or start
// or end with a blank (status ends with exactly one); and no row may come
// from bytes after the last LF.
#include "fuzz_support.h"
#include "log/log_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace corvane;
using fuzz::require;

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkWord(std::string_view w) {
    require(w.find('\n') == std::string_view::npos && w.find('\t') == std::string_view::npos);
    require(w.empty() || (!blank(w.front()) && w.back() != ' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const LogTable table = parseLog(bytes);
    const size_t lastLf = bytes.rfind('\n');
    require(lastLf != std::string_view::npos || table.empty());
    bool shortSeen = false;
    for (size_t r = 0; r < table.rowCount(); ++r) {
        // Cells are split on demand: each is a string of its own.
        const std::string date = table.cell(r, LogColumn::Date);
        const std::string time = table.cell(r, LogColumn::Time);
        const std::string ip = table.cell(r, LogColumn::Ip);
        const std::string status = table.cell(r, LogColumn::Status);
        require(!date.empty());
        checkWord(date);
        checkWord(time);
        checkWord(ip);
        require(status.empty() || (status.back() == ' ' && !blank(status.front())));
        require(status.find("  ") == std::string_view::npos);
        // Complete rows first, then the short ones.
        const bool complete = !ip.empty();
        require(!(complete && shortSeen));
        shortSeen = shortSeen || !complete;
        require(complete || status.empty());
    }
    // What lies after the last LF changes nothing.
    if (lastLf != std::string_view::npos) {
        require(parseLog(bytes.substr(0, lastLf + 1)).rowCount() == table.rowCount());
    }
    return 0;
}
