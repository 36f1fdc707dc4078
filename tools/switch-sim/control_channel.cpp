/*
 * Turns one typed line into one change or query of the simulated fleet and one JSON answer.
 * execute splits off up to three words and passes them to the handler of the verb; trap texts are
 * cut from the raw line instead, so that their blanks survive. The handlers check the arguments
 * and look the switch up before they change or send anything. Settings made here stay in the
 * fleet's switches, the same ones the main loop's datagrams meet, and only traps use the socket.
 */
#include "control_channel.h"

#include "fleet_file.h"

#include <sstream>

namespace corvane {
namespace {

using nlohmann::json;

// The braces hold pairs that each start with a string, so the json library makes an object of
// them, not an array.
json error(const std::string& message) {
    return {{"event", "error"}, {"message", message}};
}

json ok(const std::string& command) {
    return {{"event", "ok"}, {"command", command}};
}

// The rest of the line after n blank-separated words, as typed.
std::string restAfter(const std::string& line, int words) {
    size_t at = 0;
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : line.find(' ', at);
        if (at == std::string::npos)
            return {};
    }
    return at + 1 <= line.size() ? line.substr(at + 1) : std::string{};
}

} // namespace

json ControlChannel::execute(const std::string& line, bool& quit) {
    std::istringstream words(line);
    std::string verb, a, b;
    words >> verb >> a >> b;
    if (verb.empty())
        return error("empty command");
    if (verb == "quit") {
        quit = true;
        return ok(verb);
    }
    if (verb == "silent")
        return silent(a, b);
    if (verb == "result")
        return result(a, b);
    if (verb == "trap")
        return trap(a, "", restAfter(line, 2));
    if (verb == "trapto")
        return trap(a, b, restAfter(line, 3));
    if (verb == "traps") {
        // The checks run left to right, so stoul sees only one to five digits and can neither
        // throw nor meet a sign.
        if (b.empty() || b.size() > 5 || b.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(b) < 1 || std::stoul(b) > 10000)
            return error("traps: count 1..10000");
        return trap(a, "", restAfter(line, 3), std::stoul(b));
    }
    if (verb == "state")
        return state(a);
    return error("unknown command: " + verb);
}

json ControlChannel::silent(const std::string& who, const std::string& onOff) {
    if (onOff != "on" && onOff != "off")
        return error("silent: say on or off");
    uint32_t ip = 0;
    // An unknown address must be refused here, since the loop below would match nothing and still
    // answer ok.
    if (who != "all" && (!parseDotted(who, ip) || !fleet_.find(ip)))
        return error("silent: no switch " + who);
    for (SimSwitch& sw : fleet_.switches())
        if (who == "all" || sw.ip == ip)
            sw.silent = onOff == "on";
    return ok("silent");
}

json ControlChannel::result(const std::string& who, const std::string& code) {
    uint32_t ip = 0;
    SimSwitch* sw = parseDotted(who, ip) ? fleet_.find(ip) : nullptr;
    if (!sw)
        return error("result: no switch " + who);
    // At most two digits reach stoi: 07 is taken as 7, and 16 is refused.
    if (code.empty() || code.size() > 2 ||
        code.find_first_not_of("0123456789") != std::string::npos || std::stoi(code) > 15)
        return error("result: code 0..15");
    sw->forcedResult = std::stoi(code);
    return ok("result");
}

json ControlChannel::trap(const std::string& who, const std::string& dest, const std::string& text,
                          size_t count) {
    uint32_t ip = 0;
    SimSwitch* sw = parseDotted(who, ip) ? fleet_.find(ip) : nullptr;
    if (!sw)
        return error("trap: no switch " + who);
    uint32_t to = sw->trap;
    uint16_t port = static_cast<uint16_t>(fleet_.config().basePort + 1);
    if (!dest.empty()) {
        const size_t colon = dest.find(':');
        const std::string portText = colon == std::string::npos ? "" : dest.substr(colon + 1);
        if (!parseDotted(dest.substr(0, colon), to) ||
            (colon != std::string::npos &&
             (portText.empty() || portText.size() > 5 ||
              portText.find_first_not_of("0123456789") != std::string::npos ||
              std::stoi(portText) > 65535)))
            return error("trapto: destination a.b.c.d[:port]");
        if (!portText.empty())
            port = static_cast<uint16_t>(std::stoi(portText));
    }
    if (to == 0)
        return error("trap: " + who + " has no trap address");
    std::vector<Outbound> out(1);
    if (fleet_.buildTrap(*sw, text, to, port, out[0]) != 0)
        return error("trap: text too long for one datagram");
    // The trap is built once and then copied, so a storm costs one build whatever its count.
    out.resize(count, out[0]);
    if (socket_.sendAll(out) != 0)
        return error("trap: send failed");
    json reply = ok("trap");
    reply["to"] = dotted(to) + ":" + std::to_string(port);
    return reply;
}

json ControlChannel::state(const std::string& who) {
    json reply = {{"event", "state"}};
    if (who.empty() || who == "all") {
        reply["switches"] = json::array();
        for (const SimSwitch& sw : fleet_.switches())
            reply["switches"].push_back(switchState(sw));
        return reply;
    }
    uint32_t ip = 0;
    const SimSwitch* sw = parseDotted(who, ip) ? fleet_.find(ip) : nullptr;
    if (!sw)
        return error("state: no switch " + who);
    reply["switch"] = switchState(*sw);
    return reply;
}

} // namespace corvane
