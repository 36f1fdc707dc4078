// Arbitrary text as corvane-cli's TARGET (an IP or MAC address of a switch)
// and as the HOST:PORT of watch --metrics. A target becomes the table's
// form of an IP text (dotted decimal, as the table writes it) or of a MAC
// text (12 lowercase hex digits), or nothing; a listen address is accepted
// only as an IPv4 address and a port from 1 to 65535, with nothing else
// that could reach the exposer's options.
#include "cli/switch_request.h"
#include "cli/watch_metrics.h"
#include "fuzz_support.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace corvane;
using fuzz::require;

namespace {

bool isDotted(const std::string& text) {
    in_addr a{};
    char back[INET_ADDRSTRLEN] = {};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 &&
           inet_ntop(AF_INET, &a, back, sizeof back) != nullptr && text == back;
}

void checkTarget(const std::string& target) {
    bool isIp = false;
    const std::string key = targetKey(target, isIp);
    if (isIp) {
        require(isDotted(key));
        return;
    }
    if (key.empty()) {
        return;
    }
    require(key.size() == 12);
    for (char c : key) {
        require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
}

void checkListen(const std::string& hostPort) {
    if (!checkListenAddress(hostPort).empty()) {
        return;
    }
    const size_t colon = hostPort.rfind(':');
    require(colon != std::string::npos);
    in_addr a{};
    require(inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &a) == 1);
    const std::string port = hostPort.substr(colon + 1);
    require(!port.empty() && port.size() <= 5 &&
            port.find_first_not_of("0123456789") == std::string::npos);
    const long n = std::strtol(port.c_str(), nullptr, 10);
    require(n >= 1 && n <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) {
        return 0; // longer than any address; the checks are linear anyway
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkTarget(text);
    checkListen(text);
    return 0;
}
