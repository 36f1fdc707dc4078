#pragma once

// A value of the doctor's report as plain data: what the JSON writer prints
// under its key and what a text line of the report shows. A record keeps
// its keys in the order they were set, so that a text line can list them
// in that order (the JSON writer sorts them, as JSON objects have no order).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct ReportValue {
    enum class Kind { Null, Flag, Number, Text, List, Record };
    Kind kind = Kind::Null;
    bool flag = false;
    long long number = 0;
    std::string text;
    // A list's items; a record's values, keys[i] naming items[i].
    std::vector<ReportValue> items;
    std::vector<std::string> keys;

    // The value of a record under key; a null value when it has none.
    const ReportValue& operator[](std::string_view key) const;
    // Appends to a list.
    void add(ReportValue item);
    // Sets key of a record, after the keys set before.
    void set(std::string key, ReportValue value);
};

using ReportField = std::pair<std::string, ReportValue>;

ReportValue flagValue(bool flag);
ReportValue numberValue(long long number);
ReportValue textValue(std::string text);
ReportValue listValue(std::vector<ReportValue> items = {});
ReportValue recordValue(std::vector<ReportField> fields = {});

} // namespace corvane
