#include "cli/apply_report.h"

#include "cli/table_output.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

std::string label(const SwitchResult& r) {
    return printable(switchLabel(r.mac, r.ip));
}

} // namespace

std::string planLines(const SwitchResult& r) {
    std::string out;
    for (const FieldChange& f : r.fields) {
        out += label(r) + " " + f.key + ": " + quotedPrintable(f.from) + " -> " +
               quotedPrintable(f.to) + "\n";
    }
    return out;
}

std::string resultLine(const SwitchResult& r) {
    std::string state;
    if (r.skipped) {
        state = "skipped: " + r.reason;
    } else if (r.verified) {
        state = r.sent ? "changed and verified" : "as the file says";
    } else if (!r.sent) {
        state = "not sent: " + r.reason;
    } else if (!r.acknowledged) {
        state = "not acknowledged: " + r.reason;
    } else {
        state = "not verified: " + r.reason;
    }
    return label(r) + ": " + printable(state) + "\n";
}

std::string reportJson(const std::vector<SwitchResult>& results) {
    using Json = nlohmann::ordered_json;
    Json list = Json::array();
    for (const SwitchResult& r : results) {
        Json fields = Json::array();
        for (const FieldChange& f : r.fields) {
            fields.push_back({{"key", f.key}, {"from", f.from}, {"to", f.to}});
        }
        list.push_back({{"mac", r.mac},
                        {"ip", r.ip},
                        {"fields", std::move(fields)},
                        {"sent", r.sent},
                        {"acknowledged", r.acknowledged},
                        {"verified", r.verified},
                        {"reason", r.reason}});
    }
    const Json doc{{"switches", std::move(list)}};
    return escapeHiddenControls(doc.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
}

} // namespace corvane
