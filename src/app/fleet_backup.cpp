#include "app/fleet_backup.h"

#include "app/output_text.h"
#include "platform/code_page.h"
#include "protocol/switch_fields.h"

#include <cstdio>
#include <map>
#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kSuffix = ".txt";

// A control character (C0, DEL) as \xHH, one of the others the outputs
// hide (C1, direction controls, line separators) as \uHHHH.
std::string escaped(std::string_view value) {
    const std::string text(value);
    std::string out;
    char code[8];
    for (size_t i = 0; i < text.size();) {
        const size_t n = static_cast<size_t>(hiddenControlLength(text, i));
        if (n == 1) {
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[i]));
        } else if (n > 1) {
            const std::u16string unit = utf8ToUtf16(text.substr(i, n));
            std::snprintf(code, sizeof code, "\\u%04x",
                          unit.empty() ? 0xFFFDu : static_cast<unsigned>(unit.front()));
        }
        if (n > 0) {
            out += code;
            i += n;
            continue;
        }
        out += text[i] == '\\' ? "\\\\" : std::string(1, text[i]);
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
