// Arbitrary text as the /proc files the host probe reads for a diagnosis:
// /proc/net/udp, /proc/net/route, /proc/PID/status and a /proc/sys value.
// Nothing may overrun; every result must come from the text (no more
// bindings than lines, device names that are whole words, each once).
#include "doctor/proc_texts.h"
#include "fuzz_support.h"
#include "platform/host_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;

    require(parseProcNetUdp(text).size() <= lines);

    const std::vector<std::string> devices = parseDefaultRouteDevices(text);
    require(devices.size() <= lines);
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& d = devices[i];
        require(!d.empty() && d.find_first_of(" \t\n") == std::string::npos);
        require(text.find(d) != std::string_view::npos);
        require(std::count(devices.begin(), devices.end(), d) == 1);
    }

    (void)parseEffectiveCapabilities(text);

    (void)parseProcSysInt(text);
    return 0;
}
