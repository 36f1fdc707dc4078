#include "doctor/proc_texts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

namespace corvane {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        if (j > i) {
            out.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

template <typename F>
void forEachLine(std::string_view text, F f) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

bool parseHex(std::string_view s, unsigned long long& v) {
    if (s.empty() || s.size() > 16) {
        return false;
    }
    v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// The local address of a row: 8 hexadecimal digits of IPv4, or 32 of IPv6.
// The kernel prints each 32-bit word in host order, which on this
// little-endian machine is the word in network order.
bool parseAddress(std::string_view hex, UdpBinding& b) {
    if (hex.size() != 8 && hex.size() != 32) {
        return false;
    }
    uint32_t words[4] = {};
    for (size_t i = 0; i * 8 < hex.size(); ++i) {
        unsigned long long w = 0;
        if (!parseHex(hex.substr(i * 8, 8), w)) {
            return false;
        }
        words[i] = static_cast<uint32_t>(w);
    }
    char text[INET6_ADDRSTRLEN] = {};
    b.ipv6 = hex.size() == 32;
    if (!b.ipv6) {
        b.address = words[0];
        inet_ntop(AF_INET, &words[0], text, sizeof text);
    } else {
        const bool mapped = words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF);
        b.address = mapped ? words[3] : 0;
        inet_ntop(AF_INET6, words, text, sizeof text);
    }
    b.addressText = text;
    return true;
}

} // namespace

std::vector<UdpBinding> parseProcNetUdp(std::string_view text) {
    std::vector<UdpBinding> out;
    forEachLine(text, [&out](std::string_view line) {
        std::vector<std::string_view> f = fields(line);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (f.size() < 10 || f[0].empty() || f[0].back() != ':') {
            return;
        }
        const size_t colon = f[1].find(':');
        unsigned long long port = 0, inode = 0;
        UdpBinding b;
        if (colon == std::string_view::npos || !parseAddress(f[1].substr(0, colon), b) ||
            !parseHex(f[1].substr(colon + 1), port) || port > 0xFFFF) {
            return;
        }
        std::string inodeText(f[9]);
        char* end = nullptr;
        inode = std::strtoull(inodeText.c_str(), &end, 10);
        if (end == inodeText.c_str() || *end != 0) {
            return;
        }
        b.port = static_cast<uint16_t>(port);
        b.inode = static_cast<unsigned long>(inode);
        out.push_back(std::move(b));
    });
    return out;
}

std::vector<std::string> parseDefaultRouteDevices(std::string_view procNetRoute) {
    std::vector<std::string> out;
    forEachLine(procNetRoute, [&out](std::string_view line) {
        std::vector<std::string_view> f = fields(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000") {
            return;
        }
        std::string name(f[0]);
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    });
    return out;
}

uint64_t parseEffectiveCapabilities(std::string_view status) {
    uint64_t caps = 0;
    forEachLine(status, [&caps](std::string_view line) {
        if (line.substr(0, 7) == "CapEff:") {
            std::vector<std::string_view> f = fields(line.substr(7));
            unsigned long long v = 0;
            if (!f.empty() && parseHex(f[0], v)) {
                caps = v;
            }
        }
    });
    return caps;
}

} // namespace corvane
