// Switch texts on the way to a terminal, a spreadsheet or a JSON reader:
// nothing in a name may move the cursor, start a terminal command, reorder
// what is shown or run as a formula.

#include "cli/table_csv.h"
#include "cli/table_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

using namespace corvane;

namespace {

struct Case {
    const char* name;
    std::string text;      // UTF-8 as decoded from a switch
    std::string plain;     // the text table's and the CSV's cell
    std::string jsonValue; // the value as it appears in the JSON text
};

const Case kCases[] = {
        {"plain", "core-1 \xC3\xA9", "core-1 \xC3\xA9", "\"core-1 \xC3\xA9\""},
        {"C0", "a\x1b[2Jb\n", "a?[2Jb?", "\"a\\u001b[2Jb\\n\""},
        {"DEL", "a\x7f", "a?", "\"a\\u007f\""},
        {"C1",
         "a\xC2\x9D"
         "0;x\xC2\x9C",
         "a?0;x?", "\"a\\u009d0;x\\u009c\""},
        {"C1 start and end", "\xC2\x80\xC2\x9F", "??", "\"\\u0080\\u009f\""},
        {"not C1", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9", "\"\xC2\xA0\xC2\xA9\""},
        {"embedding and override",
         "\xE2\x80\xAA"
         "x\xE2\x80\xAE",
         "?x?", "\"\\u202ax\\u202e\""},
        {"isolates",
         "\xE2\x81\xA6"
         "x\xE2\x81\xA9",
         "?x?", "\"\\u2066x\\u2069\""},
        {"separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a?b?", "\"a\\u2028b\\u2029\""},
        {"neighbours kept", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\""},
};

// As the table prints it: an indented object, one key per line.
std::string jsonOf(const std::string& text) {
    nlohmann::ordered_json row = {{"System Name", text}};
    return escapeHiddenControls(
            row.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

TEST(TableOutput, HiddenControlsAreFoldedInTextAndEscapedInJson) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.text), c.plain);
        const std::string json = jsonOf(c.text);
        EXPECT_EQ(json, "{\n  \"System Name\": " + c.jsonValue + "\n}");
        // Still JSON, and it reads back as the text.
        EXPECT_EQ(nlohmann::json::parse(json).at("System Name").get<std::string>(), c.text);
    }
}

TEST(TableCsv, FormulaStartsAreNeutralisedAndFieldsQuoted) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
            {"=1+2", "'=1+2"},
            {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
            {"-2", "'-2"},
            {"@SUM(A1)", "'@SUM(A1)"},
            {"=a,b", "\"'=a,b\""},
            {"a=b", "a=b"},
            {"", ""},
            {"say \"hi\", all", "\"say \"\"hi\"\", all\""},
            // A control character in front is folded first and protects
            // nothing: the formula start behind it is not at the start.
            {"\x1b=1", "?=1"},
            {"\xE2\x80\xAE=1", "?=1"},
            {"line\r\nbreak", "line??break"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvField(c.text), c.field) << c.text;
    }
}
