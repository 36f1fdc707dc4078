#include "doctor/iptables_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace corvane {

namespace {

using nlohmann::json;

// The words of one line as the shell would split them: iptables-save puts
// a comment with blanks in double quotes and escapes quotes inside it.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) {
                out.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        out.push_back(word);
    }
    return out;
}

json match(json left, json right, bool negated) {
    return {{"match", {{"op", negated ? "!=" : "=="}, {"left", left}, {"right", right}}}};
}

json meta(const char* key) {
    return {{"meta", {{"key", key}}}};
}

json payload(const std::string& protocol, const char* field) {
    return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}

// "80", "1000:2000" or a multiport list "53,67:68" as a number, a range or
// a set; text when a part is no number.
json portValue(const std::string& text) {
    auto one = [](const std::string& part) -> json {
        const size_t colon = part.find(':');
        try {
            if (colon == std::string::npos) {
                return std::stol(part);
            }
            const long low = colon == 0 ? 0 : std::stol(part.substr(0, colon));
            const long high = colon + 1 == part.size() ? 65535 : std::stol(part.substr(colon + 1));
            return {{"range", {low, high}}};
        } catch (const std::exception&) {
            return part; // a service name: the walker cannot evaluate it
        }
    };
    if (text.find(',') == std::string::npos) {
        return one(text);
    }
    json set = json::array();
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(',', start), text.size());
        set.push_back(one(text.substr(start, end - start)));
        start = end + 1;
    }
    return {{"set", set}};
}

json lowercaseList(const std::string& text) {
    json list = json::array();
    std::string item;
    for (char c : text + ",") {
        if (c == ',') {
            list.push_back(item);
            item.clear();
        } else {
            item += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return list;
}

// An interface name; iptables writes the wildcard "eth+", nftables "eth*".
std::string interfaceName(std::string name) {
    if (!name.empty() && name.back() == '+') {
        name.back() = '*';
    }
    return name;
}

// The verdict of a target: a chain of the table is jumped or gone to; LOG,
// MARK, CT and the other targets that let the datagram go on give null.
json targetExpression(const std::string& target, bool go, const std::set<std::string>& chains) {
    if (target == "ACCEPT") {
        return {{"accept", nullptr}};
    }
    if (target == "DROP" || target == "REJECT") {
        return {{target == "DROP" ? "drop" : "reject", nullptr}};
    }
    if (target == "RETURN") {
        return {{"return", nullptr}};
    }
    if (chains.count(target) != 0) {
        return {{go ? "goto" : "jump", {{"target", target}}}};
    }
    if (target == "NFQUEUE" || target == "QUEUE") {
        return {{"queue", json::object()}};
    }
    return nullptr;
}

struct RuleText {
    std::string chain;
    std::vector<std::string> words; // after "-A CHAIN"
};

// The options of one rule as nftables expressions, its verdict last.
json ruleExpressions(const RuleText& r, const std::set<std::string>& chains) {
    json expr = json::array();
    std::string protocol = "th";
    bool negated = false, limited = false;
    const std::vector<std::string>& w = r.words;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& o = w[i];
        const bool hasValue = i + 1 < w.size();
        const std::string value = hasValue ? w[i + 1] : std::string();
        if (o == "!") {
            negated = true;
            continue;
        }
        if ((o == "-p" || o == "--protocol") && hasValue) {
            protocol = value == "17" ? "udp" : value == "6" ? "tcp" : value;
            if (protocol != "all" && protocol != "0") {
                expr.push_back(match(meta("l4proto"), protocol, negated));
            }
            ++i;
        } else if ((o == "--dport" || o == "--dports" || o == "--destination-port") && hasValue) {
            expr.push_back(match(payload(protocol, "dport"), portValue(value), negated));
            ++i;
        } else if ((o == "--sport" || o == "--sports" || o == "--source-port") && hasValue) {
            expr.push_back(match(payload(protocol, "sport"), portValue(value), negated));
            ++i;
        } else if ((o == "-i" || o == "-o") && hasValue) {
            expr.push_back(
                    match(meta(o == "-i" ? "iifname" : "oifname"), interfaceName(value), negated));
            ++i;
        } else if ((o == "-s" || o == "-d") && hasValue) {
            expr.push_back(match(payload("ip", o == "-s" ? "saddr" : "daddr"), value, negated));
            ++i;
        } else if ((o == "--state" || o == "--ctstate") && hasValue) {
            expr.push_back(match({{"ct", {{"key", "state"}}}}, lowercaseList(value), negated));
            ++i;
        } else if (o == "--dst-type" && hasValue) {
            expr.push_back(match({{"fib", {{"result", "type"}, {"flags", {"daddr"}}}}},
                                 lowercaseList(value), negated));
            ++i;
        } else if ((o == "-m" || o == "--match" || o == "--comment") && hasValue) {
            ++i; // a module's name, a comment: no condition of their own
        } else if ((o == "--limit" || o == "--limit-burst") && hasValue) {
            if (!limited) {
                expr.push_back({{"limit", json::object()}});
                limited = true;
            }
            ++i;
        } else if ((o == "-j" || o == "--jump" || o == "-g" || o == "--goto") && hasValue) {
            const json verdict = targetExpression(value, o == "-g" || o == "--goto", chains);
            if (!verdict.is_null()) {
                expr.push_back(verdict);
            }
            break; // what follows are the target's own options
        } else if (o.rfind("-", 0) == 0) {
            // An option this translation does not know, with its value.
            expr.push_back({{"xt", {{"name", o}}}});
            if (hasValue && value.rfind("-", 0) != 0 && value != "!") {
                ++i;
            }
        }
        negated = false;
    }
    return expr;
}

struct HookOf {
    const char* table;
    const char* chain;
    const char* hook;
    int prio;
};

// The base chains of the tables that filter, with the priorities nftables
// gives the same tables.
constexpr HookOf kBaseChains[] = {
        {"raw", "PREROUTING", "prerouting", -300},
        {"raw", "OUTPUT", "output", -300},
        {"mangle", "PREROUTING", "prerouting", -150},
        {"mangle", "INPUT", "input", -150},
        {"mangle", "OUTPUT", "output", -150},
        {"filter", "INPUT", "input", 0},
        {"filter", "OUTPUT", "output", 0},
};

struct TableText {
    std::string name;
    std::vector<std::pair<std::string, std::string>> chains; // name, policy ("-": none)
    std::vector<RuleText> rules;
};

std::vector<TableText> readTables(std::string_view text) {
    std::vector<TableText> tables;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '*') {
            tables.push_back({std::string(line.substr(1)), {}, {}});
            continue;
        }
        if (tables.empty() || line.empty()) {
            continue;
        }
        std::vector<std::string> w = words(line);
        if (line[0] == ':' && w.size() >= 2) {
            tables.back().chains.emplace_back(w[0].substr(1), w[1]);
        } else if (w.size() >= 2 && w[0] == "-A") {
            tables.back().rules.push_back({w[1], std::vector<std::string>(w.begin() + 2, w.end())});
        }
    }
    return tables;
}

void addTable(const TableText& t, json& items) {
    std::set<std::string> names;
    for (const auto& [name, policy] : t.chains) {
        names.insert(name);
    }
    for (const auto& [name, policy] : t.chains) {
        json chain = {{"family", "ip"}, {"table", t.name}, {"name", name}};
        for (const HookOf& h : kBaseChains) {
            if (t.name == h.table && name == h.chain) {
                chain["type"] = "filter";
                chain["hook"] = h.hook;
                chain["prio"] = h.prio;
                chain["policy"] = policy == "DROP" ? "drop" : "accept";
            }
        }
        items.push_back({{"chain", chain}});
    }
    std::map<std::string, long> numbers;
    for (const RuleText& r : t.rules) {
        items.push_back({{"rule",
                          {{"family", "ip"},
                           {"table", t.name},
                           {"chain", r.chain},
                           {"handle", ++numbers[r.chain]},
                           {"expr", ruleExpressions(r, names)}}}});
    }
}

} // namespace

std::string iptablesSaveAsNftJson(std::string_view saveText) {
    json items = json::array();
    for (const TableText& t : readTables(saveText)) {
        if (t.name == "raw" || t.name == "mangle" || t.name == "filter") {
            addTable(t, items);
        }
    }
    // A comment may hold any bytes; dump would throw on those that are not
    // UTF-8, so they become replacement characters.
    return json{{"nftables", items}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace corvane
