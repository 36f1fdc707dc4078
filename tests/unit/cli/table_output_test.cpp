// Switch texts on the way to a terminal, a spreadsheet or a JSON reader:
// nothing in a name may move the cursor, start a terminal command, reorder
// what is shown or run as a formula.

#include "cli/table_csv.h"
#include "cli/table_output.h"

#include "app/device_table.h"
#include "base/settings.h"
#include "platform/code_page.h"
#include "recording_operator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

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

// The three outputs show the columns of the display mode in the switch-field
// table's order: the text table under the titles, JSON and CSV under the keys.
TEST(TableOutput, ColumnsTitlesAndKeysFollowTheSwitchFieldTable) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Settings settings;
        settings.displayMode = mode;
        test::RecordingOperator op;
        DeviceTable table(settings, op);
        DeviceRecord r = makeReplyRecord();
        setText(r.ipText, "10.9.0.10");
        setText(r.macText, "02000a09000a");
        r.listState = NotAlive;
        {
            DeviceTable::Access a = table.access();
            a.slot(0) = r;
            a.refreshRow(0);
        }
        std::vector<std::string> titles;
        std::vector<std::string> keys;
        for (const SwitchField& f : switchFields()) {
            if (const char16_t* title = f.columns[static_cast<size_t>(mode)].title) {
                titles.push_back(utf16ToUtf8(title));
                keys.push_back(f.key);
            }
        }

        const auto rows = nlohmann::ordered_json::parse(tableJson(table));
        ASSERT_EQ(rows.size(), 1u);
        std::vector<std::string> jsonKeys;
        for (const auto& item : rows[0].items()) {
            jsonKeys.push_back(item.key());
        }
        EXPECT_EQ(jsonKeys, keys);
        // The window shows the list state as an icon; the outputs name it.
        EXPECT_EQ(rows[0]["Monitor"], "NotAlive");
        EXPECT_EQ(rows[0]["IP Address"], "10.9.0.10");

        const std::string csv = tableCsv(table);
        std::string head;
        for (const std::string& k : keys) {
            head += (head.empty() ? "" : ",") + k;
        }
        EXPECT_EQ(csv.substr(0, csv.find("\r\n")), head);
        EXPECT_EQ(tableGrid(table).front(), titles);
        EXPECT_EQ(tableGrid(table)[1][0], "NotAlive");
    }
}
