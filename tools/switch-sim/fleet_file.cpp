#include "fleet_file.h"

#include "protocol/codec.h"
#include "protocol/device_record.h"

#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace corvane {
namespace {

using nlohmann::json;

// Long enough to test how the utility bounds texts to its fields, short
// enough that a reply with every text at its limit stays under 1,500 bytes.
constexpr size_t kMaxText = 200;

const std::set<std::string> kKeys = {"ip",           "mask",
                                     "gateway",      "trap",
                                     "mac",          "product",
                                     "system_name",  "location",
                                     "system_key",   "password",
                                     "firmware",     "protocol_version",
                                     "family",       "interface_version",
                                     "capabilities", "dhcp",
                                     "lldp",         "snmp",
                                     "type21",       "report_system_key",
                                     "reply",        "answer",
                                     "silent",       "count"};

const ReportedNumber* reportedNumber(const std::string& key) {
    for (const ReportedNumber& n : reportedNumbers())
        if (key == n.key)
            return &n;
    return nullptr;
}

// Carries the message for the user out of the nested helpers. It is no std::exception, so a
// handler for that type would not catch it.
struct Fault {
    std::string message;
};

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again and the loop ends. The pattern must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

uint32_t prefixMask(int bits) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the case for 0. A prefix of 24
    // shifts by 8 and gives 0xFFFFFF00.
    return bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
}

uint32_t addressValue(const json& v, const std::string& key) {
    uint32_t a = 0;
    if (!v.is_string() || !parseDotted(v.get<std::string>(), a))
        throw Fault{key + ": not a dotted IPv4 address"};
    return a;
}

// Accepts booleans, integers and numeric text, and checks lo and hi for all three. Base 0 lets
// text choose its notation: "0x10" is 16 and "010" is 8. Fractions such as 1.5 are refused.
int64_t intValue(const json& v, const std::string& key, int64_t lo, int64_t hi) {
    int64_t n = 0;
    if (v.is_boolean())
        n = v.get<bool>() ? 1 : 0;
    else if (v.is_number_integer())
        n = v.get<int64_t>();
    else if (v.is_string())
        try {
            size_t used = 0;
            n = std::stoll(v.get<std::string>(), &used, 0);
            // stoll stops at the first character it cannot use, so "12ab" would pass as 12 without
            // this test. The empty Fault, like stoll's own exceptions, is replaced by the message
            // in the handler below.
            if (used != v.get<std::string>().size())
                throw Fault{};
        } catch (...) {
            throw Fault{key + ": not a number"};
        }
    else
        throw Fault{key + ": not a number"};
    if (n < lo || n > hi)
        throw Fault{key + ": " + std::to_string(n) + " outside " + std::to_string(lo) + ".." +
                    std::to_string(hi)};
    return n;
}

std::string textValue(const json& v, const std::string& key, size_t max = kMaxText) {
    if (!v.is_string())
        throw Fault{key + ": not a text"};
    std::string s = v.get<std::string>();
    if (s.size() > max)
        throw Fault{key + ": longer than " + std::to_string(max) + " bytes"};
    return s;
}

// "on"/"off"/"none" or 1/0/2.
uint16_t stateValue(const json& v, const std::string& key) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "off")
            return kStateOff;
        if (s == "on")
            return kStateOn;
        if (s == "none")
            return kStateNotReported;
        throw Fault{key + ": not on, off or none"};
    }
    return static_cast<uint16_t>(intValue(v, key, 0, 2));
}

void macValue(const json& v, uint8_t (&mac)[6]) {
    std::string hex = textValue(v, "mac");
    // Separators are dropped wherever they stand, so 02:00:0a:09:00:0a, 02-00-0a-09-00-0a and
    // 02000a09000a mean the same.
    hex = replaceAll(replaceAll(hex, ":", ""), "-", "");
    if (hex.size() != 12 || hexTextToBytes(hex, mac, 6) != 0)
        throw Fault{"mac: not six hexadecimal bytes"};
}

void applyAddresses(SimSwitch& sw, const std::string& key, const json& v) {
    if (key == "ip") {
        std::string s = textValue(v, key);
        const size_t slash = s.find('/');
        if (slash != std::string::npos) {
            const int bits =
                    static_cast<int>(intValue(json(s.substr(slash + 1)), "ip prefix", 0, 32));
            sw.mask = prefixMask(bits);
            s.resize(slash);
        }
        sw.ip = addressValue(json(s), key);
    } else if (key == "mask") {
        sw.mask = addressValue(v, key);
    } else if (key == "gateway") {
        sw.gateway = addressValue(v, key);
    } else if (key == "trap") {
        sw.trap = addressValue(v, key);
    } else if (key == "mac") {
        macValue(v, sw.mac);
    }
}

void applyTexts(SimSwitch& sw, const std::string& key, const json& v) {
    static const std::map<std::string, std::string SimSwitch::*> texts = {
            {"product", &SimSwitch::product},   {"system_name", &SimSwitch::systemName},
            {"location", &SimSwitch::location}, {"system_key", &SimSwitch::systemKey},
            {"password", &SimSwitch::password}, {"firmware", &SimSwitch::firmware}};
    if (const auto it = texts.find(key); it != texts.end())
        sw.*(it->second) = textValue(v, key);
}

void applyCapabilities(SimSwitch& sw, const json& v) {
    if (!v.is_array() || v.empty() || v.size() > 4)
        throw Fault{"capabilities: one to four words"};
    sw.hasCapabilities = true;
    // All four words are written, so a short list does not keep words from the defaults: [5] over
    // [1, 2, 3, 4] gives 5, 0, 0, 0.
    for (size_t i = 0; i < 4; ++i)
        sw.capabilities[i] =
                i < v.size()
                        ? static_cast<uint32_t>(intValue(v[i], "capabilities", 0, 0xFFFFFFFFll))
                        : 0;
}

void applyNumbers(SimSwitch& sw, const std::string& key, const json& v) {
    auto u16 = [&](int64_t lo, int64_t hi) {
        return static_cast<uint16_t>(intValue(v, key, lo, hi));
    };
    auto optional = [&](int64_t hi) {
        return v.is_null() ? -1 : static_cast<int32_t>(intValue(v, key, 0, hi));
    };
    static const std::map<std::string, uint16_t SimSwitch::*> states = {
            {"dhcp", &SimSwitch::dhcp}, {"lldp", &SimSwitch::lldp}, {"snmp", &SimSwitch::snmp}};
    if (const auto it = states.find(key); it != states.end())
        sw.*(it->second) = stateValue(v, key);
    else if (const ReportedNumber* n = reportedNumber(key))
        sw.*(n->value) = optional(n->max);
    else if (key == "protocol_version")
        sw.protocolVersion = u16(0, 0xFFFF);
    else if (key == "family")
        sw.family = u16(0, 0xFFFF);
    else if (key == "interface_version")
        sw.interfaceVersion = u16(1, 4);
    else if (key == "type21")
        sw.type21 = u16(0, 0xFFFF);
    else if (key == "report_system_key")
        sw.reportSystemKey = intValue(v, key, 0, 1) != 0;
    else if (key == "silent")
        sw.silent = intValue(v, key, 0, 1) != 0;
    else if (key == "capabilities")
        applyCapabilities(sw, v);
}

void applyMode(SimSwitch& sw, const std::string& key, const json& v) {
    if (key == "reply") {
        const std::string s = textValue(v, key);
        if (s == "unicast")
            sw.reply = ReplyMode::Unicast;
        else if (s == "broadcast")
            sw.reply = ReplyMode::Broadcast;
        else if (s == "multicast")
            sw.reply = ReplyMode::Multicast;
        else
            throw Fault{"reply: not unicast, broadcast or multicast"};
    } else if (key == "answer") {
        const auto n = intValue(v, key, 2, 12);
        // The range check alone would let 3 to 11 through, so this test narrows it to the two
        // ends.
        if (n != 2 && n != 12)
            throw Fault{"answer: not 2 or 12"};
        sw.answer = static_cast<uint16_t>(n);
    }
}

void applyEntry(SimSwitch& sw, const json& entry) {
    if (!entry.is_object())
        throw Fault{"not an object"};
    for (const auto& [key, v] : entry.items()) {
        if (!kKeys.contains(key) && !reportedNumber(key))
            throw Fault{key + ": unknown key"};
        applyAddresses(sw, key, v);
        applyTexts(sw, key, v);
        applyNumbers(sw, key, v);
        applyMode(sw, key, v);
    }
}

// The n-th copy of an entry: consecutive addresses and MACs, placeholders filled.
SimSwitch expand(SimSwitch sw, uint32_t n, bool macGiven) {
    // n counts from 0, so the first copy keeps the entry's own address. The address has to move
    // first, since the derived MAC and the {ip} text below use it.
    sw.ip += n;
    if (macGiven) {
        uint64_t m = 0;
        for (uint8_t b : sw.mac)
            m = m << 8 | b;
        // The six bytes are treated as one big-endian number so that carries work:
        // 02:00:00:00:00:ff plus 1 is 02:00:00:00:01:00.
        m += n;
        for (int i = 5; i >= 0; --i, m >>= 8)
            sw.mac[i] = static_cast<uint8_t>(m);
    } else {
        // Locally administered, derived from the address: 02:00:a:b:c:d.
        const uint8_t derived[6] = {0x02,
                                    0x00,
                                    static_cast<uint8_t>(sw.ip >> 24),
                                    static_cast<uint8_t>(sw.ip >> 16),
                                    static_cast<uint8_t>(sw.ip >> 8),
                                    static_cast<uint8_t>(sw.ip)};
        std::copy(std::begin(derived), std::end(derived), sw.mac);
    }
    // Names count from 1: with "edge-{n}" and count 100 the copies run from edge-1 to edge-100.
    // Other texts, such as the password, keep their braces.
    const std::string num = std::to_string(n + 1);
    const std::string ip = dotted(sw.ip);
    for (std::string* t : {&sw.systemName, &sw.location, &sw.product})
        *t = replaceAll(replaceAll(*t, "{n}", num), "{ip}", ip);
    return sw;
}

void addEntry(const SimSwitch& defaults, bool defaultsHaveMac, const json& entry,
              std::vector<SimSwitch>& out) {
    if (!entry.is_object() || !entry.contains("ip"))
        throw Fault{"ip: missing"};
    SimSwitch sw = defaults;
    // This comes before applyEntry so that a system_name in the entry, even an empty one, replaces
    // the fallback; the {ip} in it is filled in by expand.
    sw.systemName = defaults.systemName.empty() ? "sw-{ip}" : defaults.systemName;
    applyEntry(sw, entry);
    const int64_t count =
            entry.contains("count") ? intValue(entry["count"], "count", 1, kMaxSimSwitches) : 1;
    const bool macGiven = entry.contains("mac") || defaultsHaveMac;
    for (int64_t i = 0; i < count; ++i) {
        // out holds the copies of earlier entries too, so the limit covers the fleet and not just
        // this entry's count.
        if (out.size() == kMaxSimSwitches)
            throw Fault{"more than " + std::to_string(kMaxSimSwitches) + " switches"};
        out.push_back(expand(sw, static_cast<uint32_t>(i), macGiven));
    }
}

void checkUnique(const std::vector<SimSwitch>& fleet) {
    std::set<uint32_t> ips;
    std::set<std::string> macs;
    for (const SimSwitch& sw : fleet) {
        if (!ips.insert(sw.ip).second)
            throw Fault{"ip " + dotted(sw.ip) + " used twice"};
        if (!macs.insert(macText(sw.mac)).second)
            throw Fault{"mac " + macText(sw.mac) + " used twice"};
    }
}

} // namespace

int parseFleet(const json& doc, std::vector<SimSwitch>& out, std::string& error) {
    out.clear();
    SimSwitch defaults;
    const json* list = &doc;
    size_t index = 0;
    bool defaultsHaveMac = false;
    try {
        if (doc.is_object()) {
            for (const auto& [key, v] : doc.items())
                if (key != "defaults" && key != "switches")
                    throw Fault{key + ": unknown key"};
            if (doc.contains("defaults")) {
                // contains is false for a value that is not an object, so defaults of another type
                // reach applyEntry, which refuses them.
                if (doc["defaults"].contains("ip") || doc["defaults"].contains("count"))
                    throw Fault{"defaults: ip and count belong to each switch"};
                applyEntry(defaults, doc["defaults"]);
                defaultsHaveMac = doc["defaults"].contains("mac");
            }
            list = doc.contains("switches") ? &doc["switches"] : nullptr;
        }
        if (!list || !list->is_array() || list->empty())
            throw Fault{"no switches"};
        for (; index < list->size(); ++index)
            addEntry(defaults, defaultsHaveMac, (*list)[index], out);
        checkUnique(out);
    } catch (const Fault& f) {
        // After the loop index equals the list size, so a duplicate found by checkUnique is
        // reported without a switch number.
        error = index < (list ? list->size() : 0)
                        ? "switch " + std::to_string(index + 1) + ": " + f.message
                        : f.message;
        // Entries before the bad one are already in out; clearing it keeps a caller from running
        // half a fleet.
        out.clear();
        return -1;
    }
    return 0;
}

int loadFleetFile(const std::string& path, std::vector<SimSwitch>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be opened";
        return -1;
    }
    // The false turns parse exceptions off; a syntax error yields a discarded value instead, which
    // the next test catches.
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        error = path + ": not valid JSON";
        return -1;
    }
    if (parseFleet(doc, out, error) != 0) {
        error = path + ": " + error;
        return -1;
    }
    return 0;
}

json switchState(const SimSwitch& sw) {
    static const char* const modes[] = {"unicast", "broadcast", "multicast"};
    json j = {{"ip", dotted(sw.ip)},
              {"mask", dotted(sw.mask)},
              {"gateway", dotted(sw.gateway)},
              {"trap", dotted(sw.trap)},
              {"mac", macText(sw.mac)},
              {"product", sw.product},
              {"system_name", sw.systemName},
              {"location", sw.location},
              {"firmware", sw.firmware},
              {"protocol_version", sw.protocolVersion},
              {"family", sw.family},
              {"interface_version", sw.interfaceVersion},
              {"dhcp", sw.dhcp},
              {"lldp", sw.lldp},
              {"snmp", sw.snmp},
              {"type21", sw.type21},
              {"reply", modes[static_cast<int>(sw.reply)]},
              {"answer", sw.answer},
              {"silent", sw.silent},
              // Secrets are reported by length only.
              {"password_length", sw.password.size()},
              {"system_key_length", sw.systemKey.size()}};
    for (const ReportedNumber& n : reportedNumbers())
        j[n.key] = sw.*(n.value) < 0 ? json(nullptr) : json(sw.*(n.value));
    if (sw.hasCapabilities)
        j["capabilities"] = sw.capabilities;
    return j;
}

std::string dotted(uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool parseDotted(const std::string& text, uint32_t& hostOrder) {
    in_addr a{};
    // inet_pton wants all four decimal parts, so "10.1" fails, and hostOrder is then left
    // unchanged.
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    hostOrder = ntohl(a.s_addr);
    return true;
}

std::string macText(const uint8_t (&mac)[6]) {
    char field[16];
    macTextFromBytes(mac, field);
    return std::string(fieldText(field));
}

} // namespace corvane
