/*
 * Tests the operator that stands in front of another one and drops a message box equal to one that
 * is open or was closed less than 5 seconds ago. Equal means the same text and the same caption.
 * The tests move a fake clock, send boxes through the folding operator and compare what reached
 * the inner one with the counts of folded and asked boxes.
 */
#include "base/folding_operator.h"

#include "recording_operator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace corvane;
using corvane::test::RecordingOperator;
using corvane::test::ShownMessage;

namespace {

struct FakeClock : Clock {
    int64_t now = 1000000;
    int64_t nowMs() const override { return now; }
};

// An operator whose box stays open while `inside` runs, as the window's box
// runs a nested event loop in which more messages arrive.
struct OpenBox : Operator {
    std::vector<std::string> shown;
    std::function<void()> inside;
    int showMessageBox(const std::string& text, const std::string&, int) override {
        shown.push_back(text);
        // exchange empties inside before the call, so boxes opened by run() do not start it again
        // and the nesting stops at one level.
        if (auto run = std::exchange(inside, nullptr)) {
            run();
        }
        return kResultOk;
    }
};

struct Step {
    int64_t atMs;
    const char* caption;
    const char* text;
    bool shown;
};

TEST(FoldingOperator, EqualBoxesWithinTheWindowFold) {
    // A folded box does not extend the window: the one at 4999 is dropped, yet 5000 is shown,
    // counted from 0. That one starts a new window, so 9000, only 4 s later, folds. Four of the
    // seven are shown and three folded.
    const Step steps[] = {
            {0, "Error", "Password error", true},
            {1000, "Error", "Password error", false},
            {1000, "Error", "Acl error", true},        // another text
            {1000, "Warning", "Password error", true}, // another caption
            {4999, "Error", "Password error", false},
            {5000, "Error", "Password error", true}, // 5 s after it was shown
            {9000, "Error", "Password error", false},
    };
    FakeClock clock;
    RecordingOperator inner;
    FoldingOperator op(inner, clock);
    const int64_t start = clock.now;
    std::vector<ShownMessage> expected;
    for (const Step& s : steps) {
        clock.now = start + s.atMs;
        const int result = op.showMessageBox(s.text, s.caption, kStyleError);
        // A folded box never answers yes.
        EXPECT_EQ(result, s.shown ? kResultOk : kResultClosed) << s.atMs << " " << s.text;
        if (s.shown) {
            expected.push_back({s.text, s.caption, kStyleError});
        }
    }
    EXPECT_EQ(inner.messages(), expected);
    EXPECT_EQ(op.foldedCount(), 3);
    EXPECT_EQ(op.askedCount(), 7);
}

TEST(FoldingOperator, AnOpenBoxFoldsItsTextHoweverLongItStaysOpen) {
    FakeClock clock;
    OpenBox inner;
    FoldingOperator op(inner, clock);
    int listened = 0;
    op.setFoldListener([&] { ++listened; });
    // Runs while the first box is still open. After 60 s the 5 s window alone would let the equal
    // text through, so it is the open box that folds it.
    inner.inside = [&] {
        clock.now += 60000; // the operator reads the box for a minute
        op.showMessageBox("Unknow error", "Error", kStyleError);
        op.showMessageBox("Acl error", "Error", kStyleError); // another text still shows
    };
    op.showMessageBox("Unknow error", "Error", kStyleError);
    EXPECT_EQ(inner.shown, (std::vector<std::string>{"Unknow error", "Acl error"}));
    // The window counts from the box's closing.
    clock.now += 4000;
    // The first box closed at 60 s. This one comes 4 s later and folds, while the next, 5 s after
    // the closing, is shown. Counted from the opening, both would be shown.
    op.showMessageBox("Unknow error", "Error", kStyleError);
    clock.now += 1000;
    op.showMessageBox("Unknow error", "Error", kStyleError);
    EXPECT_EQ(inner.shown.size(), 3u);
    EXPECT_EQ(op.foldedCount(), 2);
    EXPECT_EQ(listened, 2);
    // Raises the count and calls the listener just as a fold made here does, though no box was
    // asked for.
    op.noteFolded(); // the operator behind dropped one on its own
    EXPECT_EQ(op.foldedCount(), 3);
    EXPECT_EQ(listened, 3);
}

TEST(FoldingOperator, ResetWindowShowsEveryTextOnceMoreButNeverASecondOpenBox) {
    FakeClock clock;
    OpenBox inner;
    FoldingOperator op(inner, clock);
    const std::string full = "Cannot add device.\nMaximum of 256 devices reached.";
    op.showMessageBox(full, "Error", kStyleError);
    op.showMessageBox(full, "Error", kStyleError);
    op.resetWindow(); // the next Discovery press
    op.showMessageBox(full, "Error", kStyleError);
    EXPECT_EQ(inner.shown.size(), 2u);

    // The reset comes while the box is open. It forgets the boxes already closed but not the open
    // one, so the second question folds and the inner operator sees three boxes in all.
    inner.inside = [&] {
        op.resetWindow();
        op.showMessageBox("Delete entry?", "Warning", kStyleWarning);
    };
    clock.now += 10000;
    op.showMessageBox("Delete entry?", "Warning", kStyleWarning);
    EXPECT_EQ(inner.shown.size(), 3u);
    EXPECT_EQ(op.foldedCount(), 2);
}

} // namespace
