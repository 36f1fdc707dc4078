#include "app/fleet_backup.h"

#include "protocol/switch_fields.h"

#include <cstdio>
#include <map>
#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kSuffix = ".txt";

// The length of a Unicode direction control or a line or paragraph
// separator at utf8[i] (U+2028..U+202E, U+2066..U+2069), else 0.
size_t directionControlLength(std::string_view utf8, size_t i) {
    if (i + 2 >= utf8.size() || static_cast<unsigned char>(utf8[i]) != 0xE2) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
    const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
    const bool separatorsAndEmbeddings = b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE;
    const bool isolates = b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
    return separatorsAndEmbeddings || isolates ? 3 : 0;
}

std::string escaped(std::string_view value) {
    std::string out;
    char code[8];
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (const size_t n = directionControlLength(value, i); n > 0) {
            const unsigned cp = ((c & 0x0Fu) << 12) |
                                ((static_cast<unsigned char>(value[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(value[i + 2]) & 0x3Fu);
            std::snprintf(code, sizeof code, "\\u%04x", cp);
            out += code;
            i += n;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// key -> value, and the keys in their order.
std::pair<std::map<std::string, std::string>, std::vector<std::string>>
lines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos &&
            values.emplace(line.substr(0, eq), line.substr(eq + 1)).second) {
            order.push_back(line.substr(0, eq));
        }
        at = end + 1;
    }
    return {std::move(values), std::move(order)};
}

} // namespace

std::string backupFileName(std::string_view mac) {
    return std::string(mac) + std::string(kSuffix);
}

std::string macOfBackupFile(std::string_view name) {
    if (name.size() != 12 + kSuffix.size() || name.substr(12) != kSuffix) {
        return {};
    }
    const std::string_view mac = name.substr(0, 12);
    return mac.find_first_not_of("0123456789abcdef") == std::string_view::npos ? std::string(mac)
                                                                               : std::string();
}

std::string backupText(std::string_view mac, const DeviceRecord& record) {
    std::string out = "mac=" + std::string(mac) + "\n";
    for (const SwitchField* f : fleetFields(true)) {
        out += std::string(f->fleetKey) + "=" + escaped(f->fleetValue(record)) + "\n";
    }
    return out;
}

std::vector<std::string> changedBackupKeys(const std::string& older, const std::string& newer) {
    const auto [before, beforeOrder] = lines(older);
    const auto [after, afterOrder] = lines(newer);
    std::vector<std::string> out;
    for (const std::string& key : afterOrder) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != after.at(key)) {
            out.push_back(key);
        }
    }
    for (const std::string& key : beforeOrder) {
        if (!after.contains(key)) {
            out.push_back(key);
        }
    }
    return out;
}

std::string backupValue(const std::string& text, std::string_view key) {
    const auto [values, order] = lines(text);
    const auto it = values.find(std::string(key));
    return it == values.end() ? std::string() : it->second;
}

} // namespace corvane
