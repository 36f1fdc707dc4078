/*
 * Checks how log bytes become table rows of date, time, address and status, first from strings in
 * memory and then from open descriptors. A row is made for a line that ends in LF and has at least
 * one word; the first three words fill the first three columns and the rest form the status. Lines
 * with fewer than three words are kept, but below the complete ones.
 */
#include "log/log_parser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

using Row = std::array<std::string, 4>;

// Copies the table into plain string arrays, so a whole table can be compared at once and a
// failure prints its contents.
std::vector<Row> rowsOf(const LogTable& t) {
    std::vector<Row> rows;
    for (size_t r = 0; r < t.rowCount(); ++r) {
        Row row;
        for (int c = 0; c < kLogColumnCount; ++c) {
            row[static_cast<size_t>(c)] = std::string(t.cell(r, static_cast<LogColumn>(c)));
        }
        rows.push_back(row);
    }
    return rows;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Row> rows;
};

TEST(LogParser, LinesToRows) {
    // The status is rebuilt from its words with one blank after each, so it ends in a blank even
    // where the line has none.
    const Row trap{"03/05/2010", "14:07:09", "192.168.1.20", "Trap :link down "};
    // In the case with short rows, "A B C D" and "E F G" are complete and keep their order. "one",
    // "two words" and "three" go below them in reverse, so the one read last comes first.
    const Case cases[] = {
            {"empty file", "", {}},
            {"trap line with CR LF",
             "03/05/2010 14:07:09 192.168.1.20 Trap :link down\r\n",
             {trap}},
            {"not-alive line keeps one blank after each status word",
             "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n",
             {{"03/05/2010", "14:07:09", "192.168.1.20", "Not alive "}}},
            {"two blanks and a tab are one separator",
             "03/05/2010  14:07:09\t192.168.1.20 \t Trap  :link\t\tdown\r\n",
             {trap}},
            {"blanks and CR around the line",
             "  \t03/05/2010 14:07:09 192.168.1.20 Trap :link down \t\r\n",
             {trap}},
            {"bare LF ends a line too",
             "03/05/2010 14:07:09 192.168.1.20 Trap :link down\n",
             {trap}},
            {"three words: empty status", "a b c\r\n", {{"a", "b", "c", ""}}},
            {"last line without LF is not shown",
             "03/05/2010 14:07:09 192.168.1.20 Trap :link down\r\n03/06/2010 01:02:03 10.0.0.1 Not",
             {trap}},
            {"a lone CR LF is no row", "\r\n\n \t\r\n", {}},
            {"CR inside a word stays; CR after a separator goes",
             "a\rb c \rd e\r\n",
             {{"a\rb", "c", "d", "e "}}},
            {"short rows stay below later complete rows, the latest first",
             "one\r\nA B C D\r\ntwo words\r\nE F G\r\nthree\r\n",
             {{"A", "B", "C", "D "},
              {"E", "F", "G", ""},
              {"three", "", "", ""},
              {"two", "words", "", ""},
              {"one", "", "", ""}}},
            {"8-bit bytes pass through",
             "d\xE9 t ip \x80\x9F\r\n",
             {{"d\xE9", "t", "ip", "\x80\x9F "}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowsOf(parseLog(c.bytes)), c.rows) << c.name;
    }
}

TEST(LogParser, ZeroBytesAreOrdinaryWordBytes) {
    // The length has to be given, because a string made from the bare literal would end at the
    // zero byte after "a".
    const std::string bytes("a\0b c d\r\n", 9);
    const LogTable t = parseLog(bytes);
    ASSERT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.cell(0, LogColumn::Date), std::string_view("a\0b", 3));
}

// How many rows are there when the walk stops isn't fixed, so the test asks only for fewer than
// all. The second parse, without a flag, shows that the input does give 100000.
TEST(LogParser, AStopFlagSetBeforehandEndsTheWalkEarly) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n";
    }
    const std::atomic<bool> stop{true};
    const LogTable t = parseLog(bytes, &stop);
    EXPECT_LT(t.rowCount(), 100000u);
    EXPECT_EQ(parseLog(bytes).rowCount(), 100000u);
}

TEST(LogParser, CellsOutsideTheTableAreEmpty) {
    LogTable t = parseLog("d t ip s\n");
    EXPECT_EQ(t.cell(0, LogColumn::Status), "s ");
    // Row 1 is one past the end; asking for it gives an empty text, not an error.
    EXPECT_TRUE(t.cell(1, LogColumn::Date).empty());
    t.clear();
    EXPECT_TRUE(t.empty());
}

// The viewer's path: descriptors opened elsewhere, each read to its end, the
// newer one in pieces that need the buffer to grow (a pipe reports no size).
TEST(LogParser, ReadLogTakesOpenDescriptorsOldestFirst) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes;
    // 3000 lines of 50 bytes plus the short one make 150006 bytes, more than a Linux pipe holds by
    // default. The write therefore blocks until readLog drains it and needs a thread of its own.
    for (int i = 0; i < 3000; ++i) {
        bytes += "03/05/2010 14:07:09 192.168.1.20 Trap :link down\r\n";
    }
    bytes += "short\n";
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
    });
    // The older generation first; its last line without LF is dropped.
    char older[] = "/tmp/corvane_log_parser_older_XXXXXX";
    const int olderFd = ::mkstemp(older);
    ASSERT_GE(olderFd, 0);
    // The unfinished "cut off" must not run into the first line of the newer log, which would
    // spoil that row's date.
    const std::string olderBytes = "01/01/2010 00:00:01 10.0.0.9 Not alive \r\ncut off";
    ASSERT_EQ(::write(olderFd, olderBytes.data(), olderBytes.size()),
              static_cast<ssize_t>(olderBytes.size()));
    // The write left the offset at the end of the file, where a reader would find nothing.
    ASSERT_EQ(::lseek(olderFd, 0, SEEK_SET), 0);
    ::unlink(older);
    LogTable t;
    const int both[] = {olderFd, fds[0]};
    EXPECT_EQ(readLog(both, t), 0);
    writer.join();
    ::close(fds[0]);
    ::close(olderFd);
    // One row from the older file, 3000 trap rows and the short one.
    ASSERT_EQ(t.rowCount(), 3002u);
    EXPECT_EQ(t.cell(0, LogColumn::Ip), "10.0.0.9");
    EXPECT_EQ(t.cell(1, LogColumn::Date), "03/05/2010");
    EXPECT_EQ(t.cell(3000, LogColumn::Status), "Trap :link down ");
    // "short" has a single word, so it stands below all complete rows.
    EXPECT_EQ(t.cell(3001, LogColumn::Date), "short");
    const int bad[] = {-1};
    // A bad descriptor fails the read and also empties the table, so rows from the earlier read
    // don't remain.
    EXPECT_EQ(readLog(bad, t), -1);
    EXPECT_TRUE(t.empty());
}

} // namespace
