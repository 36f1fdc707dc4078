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

enum class Hook { None, Prerouting, Input, Output };

struct Chain {
    std::string family, table, name;
    Hook hook = Hook::None; // a base chain of ip or inet that the walk visits
    long prio = 0;
    bool policyDrop = false;
    std::vector<const json*> rules;
};

// The datagram the walk asks about.
struct Packet {
    uint16_t port = 0;
    bool outbound = false;
    std::string adapter;   // the interface it arrives on or leaves by; empty: unknown
    std::string daddrType; // what fib calls its destination: local, broadcast, multicast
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

// An interface name, a wildcard "eth*" or a set of those, against the
// adapter of the datagram. iifname on the way out and oifname on the way in
// are empty in the kernel, so they match no name.
Truth interfaceMatch(const json& right, const Packet& packet, bool outName) {
    const bool applies = outName == packet.outbound;
    auto one = [&packet, applies](const json& v) {
        if (!v.is_string()) {
            return Truth::Unknown;
        }
        const std::string pattern = v.get<std::string>();
        if (!applies || pattern == "lo") {
            return Truth::False; // a switch is never reached through loopback
        }
        if (packet.adapter.empty()) {
            return Truth::Unknown;
        }
        if (!pattern.empty() && pattern.back() == '*') {
            return packet.adapter.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) ==
                                   0
                           ? Truth::True
                           : Truth::False;
        }
        return packet.adapter == pattern ? Truth::True : Truth::False;
    };
    const json* list = right.is_object() && right.contains("set") ? &right["set"] : &right;
    if (!list->is_array()) {
        return one(*list);
    }
    Truth any = Truth::False;
    for (const json& e : *list) {
        const Truth t = one(e);
        if (t == Truth::True) {
            return t;
        }
        any = t == Truth::Unknown ? t : any;
    }
    return any;
}

bool usesMap(const json& v) {
    return v.is_object() && (v.contains("map") || v.contains("vmap"));
}

// A fib lookup of the destination's type, or a conntrack state or status.
Truth stateMatch(const json& left, const json& right, const Packet& packet) {
    if (left.contains("fib") && left["fib"].is_object()) {
        const json& fib = left["fib"];
        const bool daddr =
                fib.contains("flags") && containsText(fib["flags"], {"daddr"}) == Truth::True;
        if (daddr && textAt(fib, "result") == "type" && !packet.outbound) {
            return containsText(right, {packet.daddrType});
        }
    } else if (left.contains("ct") && left["ct"].is_object()) {
        const std::string key = textAt(left["ct"], "key");
        if (key == "state") {
            return containsText(right, {"new"});
        }
        if (key == "status") {
            return containsText(right, {}); // a new flow to this host: not natted, nothing else
        }
    }
    return Truth::Unknown;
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
        } else if (key == "iifname" || key == "oifname") {
            t = interfaceMatch(right, packet, key == "oifname");
        } else if ((key == "iif" || key == "oif") && right.is_string() &&
                   right.get<std::string>() == "lo") {
            t = Truth::False; // a switch is never reached through loopback
        }
    } else if (left.is_object() && (left.contains("fib") || left.contains("ct"))) {
        t = stateMatch(left, right, packet);
    }
    if (op == "!=") {
        return negate(t);
    }
    if (op == "==" || op == "in") {
        return t;
    }
    return t == Truth::False ? Truth::False : Truth::Unknown;
}

enum class Verdict { None, Accept, Drop, Jump, Goto, Elsewhere, Return };

struct RuleView {
    Truth condition = Truth::True;
    Verdict verdict = Verdict::None;
    long handle = -1;
    std::string target; // of a jump or goto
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
        } else if (kind == "jump" || kind == "goto") {
            v.target = textAt(e[kind], "target");
            v.verdict = v.target.empty() ? Verdict::Elsewhere
                        : kind == "jump" ? Verdict::Jump
                                         : Verdict::Goto;
        } else if (kind == "vmap" || kind == "queue") {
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

using ChainKey = std::tuple<std::string, std::string, std::string>;

// How a chain ended for the datagram: a verdict, or it fell off its end or
// returned (Continue), which hands the datagram back to the caller.
enum class Outcome { Accept, Drop, CannotTell, Continue };

// A walk of one datagram through one base chain and the chains it jumps
// to. An accept whose condition the walker cannot evaluate makes every later
// drop uncertain, so the first such place is kept.
struct Walk {
    const std::map<ChainKey, const Chain*>& byName;
    const Packet& packet;
    NftReport& report;
    NftPortResult& where;
    const Chain* uncertainChain = nullptr;
    long uncertainHandle = -1;
};

// Chains nest no deeper than this in any real ruleset; a loop of jumps
// must not exhaust the stack.
constexpr int kMaxJumpDepth = 16;

Outcome cannotTell(Walk& w, const Chain& c, long handle) {
    std::string note = "cannot tell: chain " + chainTitle(c) + " rule handle " +
                       std::to_string(handle) + " may affect port " + std::to_string(w.packet.port);
    std::vector<std::string>& notes = w.report.notes;
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) {
        notes.push_back(std::move(note)); // the same rule on every adapter is one note
    }
    fillPlace(w.where, c, handle);
    return Outcome::CannotTell;
}

// A drop, or "cannot tell" when an uncertain accept came before it.
Outcome dropAt(Walk& w, const Chain& c, long handle) {
    if (w.uncertainChain != nullptr) {
        return cannotTell(w, *w.uncertainChain, w.uncertainHandle);
    }
    fillPlace(w.where, c, handle);
    return Outcome::Drop;
}

void noteUncertainAccept(Walk& w, const Chain& c, long handle) {
    if (w.uncertainChain == nullptr) {
        w.uncertainChain = &c;
        w.uncertainHandle = handle;
    }
}

Outcome walkRules(const Chain& c, Walk& w, int depth);

// A jump or goto: the target chain's outcome. Under a condition the walker
// cannot evaluate, a target that accepts is an uncertain accept and one
// that passes the datagram back changes nothing for a jump; anything else
// cannot be told.
Outcome followTarget(const Chain& c, const RuleView& v, Walk& w, int depth, bool& done) {
    done = true;
    const auto it = w.byName.find({c.family, c.table, v.target});
    if (it == w.byName.end() || depth >= kMaxJumpDepth) {
        return cannotTell(w, c, v.handle);
    }
    if (v.condition == Truth::True) {
        const Outcome o = walkRules(*it->second, w, depth + 1);
        done = o != Outcome::Continue || v.verdict == Verdict::Goto;
        return o;
    }
    const size_t notes = w.report.notes.size();
    const Chain* uncertainBefore = w.uncertainChain;
    const Outcome o = walkRules(*it->second, w, depth + 1);
    if (o == Outcome::Continue && v.verdict == Verdict::Jump) {
        done = false;
        return o;
    }
    if (o == Outcome::Accept) {
        noteUncertainAccept(w, c, v.handle);
        done = false;
        return o;
    }
    w.report.notes.resize(notes);
    w.uncertainChain = uncertainBefore;
    return cannotTell(w, c, v.handle);
}

Outcome walkRules(const Chain& c, Walk& w, int depth) {
    for (const json* rule : c.rules) {
        const RuleView v = viewRule(*rule, w.packet);
        if (v.condition == Truth::False || v.verdict == Verdict::None) {
            continue;
        }
        if (v.verdict == Verdict::Elsewhere || v.condition == Truth::Opaque) {
            return cannotTell(w, c, v.handle);
        }
        if (v.verdict == Verdict::Jump || v.verdict == Verdict::Goto) {
            bool done = false;
            const Outcome o = followTarget(c, v, w, depth, done);
            if (done) {
                return o;
            }
            continue;
        }
        if (v.condition == Truth::Unknown) {
            if (v.verdict == Verdict::Drop) {
                return cannotTell(w, c, v.handle);
            }
            if (v.verdict == Verdict::Accept) {
                // It may accept the datagram or not; a later drop is then
                // no certain drop.
                noteUncertainAccept(w, c, v.handle);
            }
            continue; // an uncertain return: the rules after it may still run
        }
        switch (v.verdict) {
        case Verdict::Accept:
            return Outcome::Accept;
        case Verdict::Return:
            return Outcome::Continue;
        default:
            return dropAt(w, c, v.handle);
        }
    }
    return Outcome::Continue;
}

// The verdict of one base chain for one datagram.
NftVerdict walkBaseChain(const Chain& c, const std::map<ChainKey, const Chain*>& byName,
                         const Packet& packet, NftReport& report, NftPortResult& where) {
    Walk w{byName, packet, report, where};
    Outcome o = walkRules(c, w, 0);
    if (o == Outcome::Continue) {
        o = c.policyDrop ? dropAt(w, c, -1) : Outcome::Accept;
    }
    return o == Outcome::Accept ? NftVerdict::Accepted
           : o == Outcome::Drop ? NftVerdict::Dropped
                                : NftVerdict::CannotTell;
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
        if (sets && viewRule(rule, Packet{69, true, {}, {}}).condition != Truth::False) {
            return true;
        }
    }
    return false;
}

Hook hookOf(const json& c, const std::string& family) {
    if (family != "ip" && family != "inet") {
        return Hook::None;
    }
    const std::string hook = textAt(c, "hook");
    return hook == "prerouting" ? Hook::Prerouting
           : hook == "input"    ? Hook::Input
           : hook == "output"   ? Hook::Output
                                : Hook::None;
}

struct Ruleset {
    std::vector<Chain> chains;
    std::map<std::tuple<std::string, std::string>, std::vector<std::string>> tftpHelpers;
};

void readChainsAndHelpers(const json& items, Ruleset& set) {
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
            chain.hook = hookOf(c, chain.family);
            chain.prio = c.contains("prio") ? prioValue(c["prio"]) : 0;
            chain.policyDrop = textAt(c, "policy", "accept") == "drop";
            set.chains.push_back(std::move(chain));
        } else if (item.contains("ct helper") && item["ct helper"].is_object()) {
            const json& h = item["ct helper"];
            if (textAt(h, "type") == "tftp") {
                set.tftpHelpers[{textAt(h, "family"), textAt(h, "table")}].push_back(
                        textAt(h, "name"));
            }
        }
    }
}

void readRules(const json& items, Ruleset& set) {
    std::map<ChainKey, Chain*> byName;
    for (Chain& c : set.chains) {
        byName.emplace(ChainKey{c.family, c.table, c.name}, &c);
    }
    for (const json& item : items) {
        if (!item.is_object() || !item.contains("rule") || !item["rule"].is_object()) {
            continue;
        }
        const json& r = item["rule"];
        const auto it = byName.find({textAt(r, "family"), textAt(r, "table"), textAt(r, "chain")});
        if (it != byName.end()) {
            it->second->rules.push_back(&r);
        }
    }
}

// The worst of the verdicts: a drop over "cannot tell" over an accept.
int severityOf(NftVerdict v) {
    return v == NftVerdict::Dropped ? 2 : v == NftVerdict::CannotTell ? 1 : 0;
}

// Which kind of destination a reply to this port has: the broadcast
// replies come to P, the group's to P+6, the unicast ones to P+1 and the
// TFTP port.
std::string destinationType(uint16_t port, uint16_t basePort) {
    if (basePort != 0 && port == basePort) {
        return "broadcast";
    }
    if (basePort != 0 && port == static_cast<uint16_t>(basePort + 6)) {
        return "multicast";
    }
    return "local";
}

// One port through every base chain of its direction, on one adapter.
NftPortResult walkPort(const std::vector<const Chain*>& baseChains,
                       const std::map<ChainKey, const Chain*>& byName, const Packet& packet,
                       NftReport& report) {
    NftPortResult result;
    for (const Chain* c : baseChains) {
        if ((c->hook == Hook::Output) != packet.outbound) {
            continue;
        }
        NftPortResult where;
        const NftVerdict v = walkBaseChain(*c, byName, packet, report, where);
        if (severityOf(v) > severityOf(result.verdict)) {
            where.verdict = v;
            result = where;
        }
        if (v == NftVerdict::Dropped) {
            break; // a drop anywhere is final
        }
    }
    result.port = packet.port;
    result.outbound = packet.outbound;
    if (result.verdict != NftVerdict::Accepted) {
        result.adapter = packet.adapter;
    }
    return result;
}

} // namespace

int walkNftRuleset(std::string_view text, const NftQuery& query, NftReport& report) {
    report = NftReport{};
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("nftables") ||
        !doc["nftables"].is_array()) {
        return -1;
    }
    const json& items = doc["nftables"];
    Ruleset set;
    readChainsAndHelpers(items, set);
    readRules(items, set);
    std::map<ChainKey, const Chain*> byName;
    std::vector<const Chain*> baseChains;
    for (const Chain& c : set.chains) {
        report.ufw = report.ufw || c.name.rfind("ufw-", 0) == 0;
        report.firewalld = report.firewalld || c.table == "firewalld";
        byName.emplace(ChainKey{c.family, c.table, c.name}, &c);
        if (c.hook != Hook::None) {
            baseChains.push_back(&c);
        }
    }
    // Prerouting runs before input; within a hook, by priority.
    std::stable_sort(baseChains.begin(), baseChains.end(), [](const Chain* a, const Chain* b) {
        return std::tie(a->hook, a->prio) < std::tie(b->hook, b->prio);
    });
    std::vector<std::string> adapters = query.adapters;
    if (adapters.empty()) {
        adapters.emplace_back(); // one adapter of unknown name
    }
    auto walkAll = [&](uint16_t port, bool outbound) {
        NftPortResult worst;
        for (const std::string& adapter : adapters) {
            const Packet packet{port, outbound, adapter, destinationType(port, query.basePort)};
            NftPortResult r = walkPort(baseChains, byName, packet, report);
            if (severityOf(r.verdict) > severityOf(worst.verdict) || &adapter == &adapters[0]) {
                worst = std::move(r);
            }
        }
        report.ports.push_back(std::move(worst));
    };
    for (uint16_t port : query.inbound) {
        walkAll(port, false);
    }
    for (uint16_t port : query.outbound) {
        walkAll(port, true);
    }
    report.tftpHelper = findTftpHelper(items, set.tftpHelpers);
    return 0;
}

int walkNftRuleset(std::string_view text, const std::vector<uint16_t>& ports, NftReport& report) {
    NftQuery query;
    query.inbound = ports;
    return walkNftRuleset(text, query, report);
}

} // namespace corvane
