#include "doctor/report_value.h"

namespace corvane {

const ReportValue& ReportValue::operator[](std::string_view key) const {
    static const ReportValue kNone;
    for (size_t i = 0; i < keys.size() && i < items.size(); ++i) {
        if (keys[i] == key) {
            return items[i];
        }
    }
    return kNone;
}

void ReportValue::add(ReportValue item) {
    items.push_back(std::move(item));
}

void ReportValue::set(std::string key, ReportValue value) {
    keys.push_back(std::move(key));
    items.push_back(std::move(value));
}

ReportValue flagValue(bool flag) {
    ReportValue v;
    v.kind = ReportValue::Kind::Flag;
    v.flag = flag;
    return v;
}

ReportValue numberValue(long long number) {
    ReportValue v;
    v.kind = ReportValue::Kind::Number;
    v.number = number;
    return v;
}

ReportValue textValue(std::string text) {
    ReportValue v;
    v.kind = ReportValue::Kind::Text;
    v.text = std::move(text);
    return v;
}

ReportValue listValue(std::vector<ReportValue> items) {
    ReportValue v;
    v.kind = ReportValue::Kind::List;
    v.items = std::move(items);
    return v;
}

ReportValue recordValue(std::vector<ReportField> fields) {
    ReportValue v;
    v.kind = ReportValue::Kind::Record;
    for (ReportField& f : fields) {
        v.set(std::move(f.first), std::move(f.second));
    }
    return v;
}

} // namespace corvane
