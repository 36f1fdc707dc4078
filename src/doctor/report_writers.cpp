#include "doctor/report_writers.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using nlohmann::json;

json toJson(const ReportValue& v) {
    switch (v.kind) {
    case ReportValue::Kind::Null:
        return nullptr;
    case ReportValue::Kind::Flag:
        return v.flag;
    case ReportValue::Kind::Number:
        return v.number;
    case ReportValue::Kind::Text:
        return v.text;
    case ReportValue::Kind::List: {
        json list = json::array();
        for (const ReportValue& item : v.items) {
            list.push_back(toJson(item));
        }
        return list;
    }
    case ReportValue::Kind::Record: {
        json record = json::object();
        for (size_t i = 0; i < v.keys.size() && i < v.items.size(); ++i) {
            record[v.keys[i]] = toJson(v.items[i]);
        }
        return record;
    }
    }
    return nullptr;
}

} // namespace

std::string reportText(const DoctorReport& report) {
    std::string out;
    for (const DoctorReport::Part& part : report.parts) {
        const ReportSection& s = *part.section;
        if (s.title.empty() || s.lines == nullptr) {
            continue;
        }
        out += std::string(s.title) + "\n";
        std::vector<std::string> lines;
        s.lines(part.value, lines);
        for (const std::string& line : lines) {
            out += "  " + line + "\n";
        }
    }
    return out;
}

std::string reportJson(const DoctorReport& report) {
    json all = json::object();
    for (const DoctorReport::Part& part : report.parts) {
        all[std::string(part.section->key)] = toJson(part.value);
    }
    return all.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace corvane
