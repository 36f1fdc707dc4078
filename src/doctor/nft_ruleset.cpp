#include "doctor/nft_ruleset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <tuple>

namespace corvane {

namespace {

using nlohmann::json;

// The value of a match for the datagram: known true or false, not
// evaluable, or depending on something the walker does not follow.
enum class Truth { False, True, Unknown, Opaque };

struct Chain {
    std::string family, table, name;
    bool base = false;
    long prio = 0;
    bool policyDrop = false;
    std::vector<const json*> rules;
};

// The datagram the walk asks about.
struct Packet {
    uint16_t port = 0;
};

// The text or number under key, or the fallback when the key is missing or
// holds another type: json::value would throw type_error there (a chain
// "name":0), and a malformed ruleset must read as "cannot tell", never end
// the program.
std::string textAt(const json& object, const char* key, const char* fallback = "") {
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return fallback;
}

long numberAt(const json& object, const char* key, long fallback) {
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_number_integer()) {
            return it->get<long>();
        }
    }
    return fallback;
}

long prioValue(const json& p) {
    if (p.is_number_integer()) {
        return p.get<long>();
    }
    static const std::map<std::string, long> names = {{"raw", -300},    {"mangle", -150},
                                                      {"dstnat", -100}, {"filter", 0},
                                                      {"security", 50}, {"srcnat", 100}};
    if (p.is_string()) {
        auto it = names.find(p.get<std::string>());
        return it == names.end() ? 0 : it->second;
    }
    return 0;
}

bool isNamedReference(const json& v) {
    return v.is_string() && !v.get<std::string>().empty() && v.get<std::string>()[0] == '@';
}

// Does the number n lie in the right-hand side (a number, a range or an
// anonymous set of those)? Unknown for anything else, and for sets nested
// deeper than any ruleset nests them (the walk must not exhaust the stack).
Truth containsNumber(const json& right, long n, int depth = 0) {
    if (right.is_number_integer()) {
        return right.get<long>() == n ? Truth::True : Truth::False;
    }
    if (right.is_object() && right.contains("range") && right["range"].is_array() &&
        right["range"].size() == 2 && right["range"][0].is_number_integer() &&
        right["range"][1].is_number_integer()) {
        return right["range"][0].get<long>() <= n && n <= right["range"][1].get<long>()
                       ? Truth::True
                       : Truth::False;
    }
    if (right.is_object() && right.contains("set") && right["set"].is_array() && depth < 8) {
        Truth t = Truth::False;
        for (const json& e : right["set"]) {
            Truth one = containsNumber(e, n, depth + 1);
            if (one == Truth::True) {
                return Truth::True;
            }
            if (one != Truth::False) {
                t = Truth::Unknown;
            }
        }
        return t;
    }
    if (right.is_object() && right.contains("prefix")) {
        return Truth::Unknown;
    }
    return Truth::Unknown;
}

// The same for a text value (protocol names, ct states); a list means any.
Truth containsText(const json& right, const std::vector<std::string>& values) {
    auto has = [&values](const std::string& s) {
        return std::find(values.begin(), values.end(), s) != values.end();
    };
    if (right.is_string()) {
        return has(right.get<std::string>()) ? Truth::True : Truth::False;
    }
    const json* list = &right;
    if (right.is_object() && right.contains("set")) {
        list = &right["set"];
    }
    if (list->is_array()) {
        for (const json& e : *list) {
            if (e.is_string() && has(e.get<std::string>())) {
                return Truth::True;
            }
            if (!e.is_string()) {
                return Truth::Unknown;
            }
        }
        return Truth::False;
    }
    return Truth::Unknown;
}

Truth negate(Truth t) {
    return t == Truth::True ? Truth::False : t == Truth::False ? Truth::True : t;
}

bool usesMap(const json& v) {
    return v.is_object() && (v.contains("map") || v.contains("vmap"));
}

// One "match" expression for a new UDP datagram to packet.port on an
// adapter other than loopback.
Truth evaluateMatch(const json& m, const Packet& packet) {
    if (!m.is_object() || !m.contains("left") || !m.contains("right")) {
        return Truth::Unknown;
    }
    const json& left = m["left"];
    const json& right = m["right"];
    const std::string op = textAt(m, "op", "==");
    if (isNamedReference(right) || usesMap(right) || usesMap(left)) {
        return Truth::Opaque;
    }
    Truth t = Truth::Unknown;
    if (left.is_object() && left.contains("payload") && left["payload"].is_object()) {
        const json& p = left["payload"];
        const std::string protocol = textAt(p, "protocol");
        const std::string field = textAt(p, "field");
        if (protocol == "tcp" || protocol == "sctp" || protocol == "dccp" ||
            protocol == "udplite" || protocol == "icmp" || protocol == "ip6" ||
            protocol == "icmpv6") {
            return Truth::False; // the match implies a protocol the datagram does not have
        }
        if ((protocol == "udp" || protocol == "th") && field == "dport") {
            t = containsNumber(right, packet.port);
        } else if (protocol == "ip" && field == "protocol") {
            t = right.is_number_integer() ? containsNumber(right, 17)
                                          : containsText(right, {"udp"});
        }
    } else if (left.is_object() && left.contains("meta") && left["meta"].is_object()) {
        const std::string key = textAt(left["meta"], "key");
        if (key == "l4proto") {
            t = right.is_number_integer() ? containsNumber(right, 17)
                                          : containsText(right, {"udp"});
        } else if (key == "nfproto") {
            t = containsText(right, {"ipv4"});
        } else if (key == "protocol") {
            t = containsText(right, {"ip"});
        } else if ((key == "iifname" || key == "iif") && right.is_string() &&
                   right.get<std::string>() == "lo") {
            t = Truth::False; // a switch never comes in on loopback
        }
    } else if (left.is_object() && left.contains("ct") && left["ct"].is_object()) {
        if (textAt(left["ct"], "key") == "state") {
            t = containsText(right, {"new"});
        }
    }
    if (op == "!=") {
        return negate(t);
    }
    if (op == "==" || op == "in") {
        return t;
    }
    return t == Truth::False ? Truth::False : Truth::Unknown;
}

enum class Verdict { None, Accept, Drop, Elsewhere, Return };

struct RuleView {
    Truth condition = Truth::True;
    Verdict verdict = Verdict::None;
    long handle = -1;
};

void combine(Truth& all, Truth one) {
    if (all == Truth::False || one == Truth::True) {
        return;
    }
    if (one == Truth::False) {
        all = Truth::False;
    } else if (one == Truth::Opaque || all == Truth::Opaque) {
        all = Truth::Opaque;
    } else {
        all = Truth::Unknown;
    }
}

RuleView viewRule(const json& rule, const Packet& packet) {
    RuleView v;
    v.handle = numberAt(rule, "handle", -1);
    if (!rule.contains("expr") || !rule["expr"].is_array()) {
        return v;
    }
    for (const json& e : rule["expr"]) {
        if (!e.is_object() || e.empty()) {
            continue;
        }
        const std::string kind = e.begin().key();
        if (kind == "match") {
            combine(v.condition, evaluateMatch(e["match"], packet));
        } else if (kind == "accept") {
            v.verdict = Verdict::Accept;
        } else if (kind == "drop" || kind == "reject") {
            v.verdict = Verdict::Drop;
        } else if (kind == "jump" || kind == "goto" || kind == "vmap" || kind == "queue") {
            v.verdict = Verdict::Elsewhere;
        } else if (kind == "return") {
            v.verdict = Verdict::Return;
        } else if (kind == "limit" || kind == "xt" || kind == "quota") {
            combine(v.condition, Truth::Unknown); // matches some packets only
        }
        // counter, log, meta set, ct helper and the like decide nothing.
    }
    return v;
}

std::string chainTitle(const Chain& c) {
    return c.family + " " + c.table + " " + c.name;
}

void fillPlace(NftPortResult& r, const Chain& c, long handle) {
    r.chain = chainTitle(c);
    r.handle = handle;
    r.family = c.family;
    r.table = c.table;
    r.chainName = c.name;
}

void noteCannotTell(NftReport& report, const Chain& c, long handle, uint16_t port) {
    report.notes.push_back("cannot tell: chain " + chainTitle(c) + " rule handle " +
                           std::to_string(handle) + " may affect port " + std::to_string(port));
}

// The verdict of one base chain for one port.
NftVerdict walkChain(const Chain& c, uint16_t port, NftReport& report, NftPortResult& where) {
    const Packet packet{port};
    long uncertainHandle = -1;
    for (const json* rule : c.rules) {
        RuleView v = viewRule(*rule, packet);
        if (v.condition == Truth::False || v.verdict == Verdict::None) {
            continue;
        }
        if (v.verdict == Verdict::Elsewhere || v.condition == Truth::Opaque) {
            noteCannotTell(report, c, v.handle, port);
            fillPlace(where, c, v.handle);
            return NftVerdict::CannotTell;
        }
        if (v.condition == Truth::Unknown) {
            if (v.verdict == Verdict::Drop) {
                noteCannotTell(report, c, v.handle, port);
                fillPlace(where, c, v.handle);
                return NftVerdict::CannotTell;
            }
            // It may accept the datagram or not; a later drop is then no
            // certain drop.
            if (uncertainHandle < 0) {
                uncertainHandle = v.handle;
            }
            continue;
        }
        if (v.verdict == Verdict::Accept) {
            return NftVerdict::Accepted;
        }
        if (v.verdict == Verdict::Return) {
            break;
        }
        if (uncertainHandle >= 0) {
            noteCannotTell(report, c, uncertainHandle, port);
            fillPlace(where, c, uncertainHandle);
            return NftVerdict::CannotTell;
        }
        fillPlace(where, c, v.handle);
        return NftVerdict::Dropped;
    }
    if (!c.policyDrop) {
        return NftVerdict::Accepted;
    }
    if (uncertainHandle >= 0) {
        noteCannotTell(report, c, uncertainHandle, port);
        fillPlace(where, c, uncertainHandle);
        return NftVerdict::CannotTell;
    }
    fillPlace(where, c, -1);
    return NftVerdict::Dropped;
}

// Some rule sets a ct helper object of type tftp on UDP traffic to port 69.
bool findTftpHelper(
        const json& items,
        const std::map<std::tuple<std::string, std::string>, std::vector<std::string>>& helpers) {
    for (const json& item : items) {
        if (!item.is_object() || !item.contains("rule") || !item["rule"].is_object()) {
            continue;
        }
        const json& rule = item["rule"];
        auto it = helpers.find({textAt(rule, "family"), textAt(rule, "table")});
        if (it == helpers.end() || !rule.contains("expr") || !rule["expr"].is_array()) {
            continue;
        }
        bool sets = false;
        for (const json& e : rule["expr"]) {
            if (e.is_object() && e.contains("ct helper") && e["ct helper"].is_string()) {
                const std::string name = e["ct helper"].get<std::string>();
                sets = sets ||
                       std::find(it->second.begin(), it->second.end(), name) != it->second.end();
            }
        }
        if (sets && viewRule(rule, Packet{69}).condition != Truth::False) {
            return true;
        }
    }
    return false;
}

} // namespace

int walkNftRuleset(std::string_view text, const std::vector<uint16_t>& ports, NftReport& report) {
    report = NftReport{};
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("nftables") ||
        !doc["nftables"].is_array()) {
        return -1;
    }
    const json& items = doc["nftables"];
    std::vector<Chain> chains;
    std::map<std::tuple<std::string, std::string>, std::vector<std::string>> tftpHelpers;
    for (const json& item : items) {
        if (!item.is_object()) {
            continue;
        }
        if (item.contains("chain") && item["chain"].is_object()) {
            const json& c = item["chain"];
            Chain chain;
            chain.family = textAt(c, "family");
            chain.table = textAt(c, "table");
            chain.name = textAt(c, "name");
            chain.base = textAt(c, "hook") == "input" &&
                         (chain.family == "ip" || chain.family == "inet");
            chain.prio = c.contains("prio") ? prioValue(c["prio"]) : 0;
            chain.policyDrop = textAt(c, "policy", "accept") == "drop";
            chains.push_back(std::move(chain));
        } else if (item.contains("ct helper") && item["ct helper"].is_object()) {
            const json& h = item["ct helper"];
            if (textAt(h, "type") == "tftp") {
                tftpHelpers[{textAt(h, "family"), textAt(h, "table")}].push_back(textAt(h, "name"));
            }
        }
    }
    for (const json& item : items) {
        if (!item.is_object() || !item.contains("rule") || !item["rule"].is_object()) {
            continue;
        }
        const json& r = item["rule"];
        for (Chain& c : chains) {
            if (c.family == textAt(r, "family") && c.table == textAt(r, "table") &&
                c.name == textAt(r, "chain")) {
                c.rules.push_back(&r);
            }
        }
    }
    std::stable_sort(chains.begin(), chains.end(),
                     [](const Chain& a, const Chain& b) { return a.prio < b.prio; });
    for (uint16_t port : ports) {
        NftPortResult result;
        result.port = port;
        for (const Chain& c : chains) {
            if (!c.base) {
                continue;
            }
            NftPortResult where;
            NftVerdict v = walkChain(c, port, report, where);
            if (v == NftVerdict::Dropped) {
                where.port = port;
                where.verdict = v;
                result = where;
                break; // a drop anywhere is final
            }
            if (v == NftVerdict::CannotTell && result.verdict == NftVerdict::Accepted) {
                where.port = port;
                where.verdict = v;
                result = where;
            }
        }
        report.ports.push_back(result);
    }
    report.tftpHelper = findTftpHelper(items, tftpHelpers);
    return 0;
}

} // namespace corvane
