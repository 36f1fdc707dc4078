/*
 * Follows a growing text file by remembering how far it has been read, and hands out only complete
 * new lines, converted from the ANSI code page to printable UTF-8.
 */
#include "cli/log_tail.h"

#include "cli/table_output.h"
#include "platform/code_page.h"

#include <filesystem>
#include <fstream>

namespace corvane {

namespace {

uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

} // namespace

LogTail::LogTail(std::string path) : path_(std::move(path)), offset_(fileSize(path_)) {}

std::vector<std::string> LogTail::newLines() {
    std::vector<std::string> lines;
    const uint64_t size = fileSize(path_);
    // A file smaller than the offset was cut or replaced, so reading starts over and the old half
    // line is dropped.
    if (size < offset_) {
        offset_ = 0;
        partial_.clear();
    }
    if (size == offset_) {
        return lines;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk(size - offset_, '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(in.gcount()));
    offset_ += chunk.size();
    partial_ += chunk;
    // With "ab\ncd" held, ab is handed out and cd waits for its line end. Decoding whole lines
    // keeps a multibyte character split between reads intact.
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = partial_.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(printable(utf16ToUtf8(ansiToUtf16(line))));
    }
    partial_.erase(0, start);
    return lines;
}

} // namespace corvane
