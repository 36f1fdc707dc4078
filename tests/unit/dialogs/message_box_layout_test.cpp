/*
 * Tests how a message box places its text and picks its icon from the text and a style number.
 * Text of up to 32 UTF-16 units becomes one centred line; longer text is split at its own breaks
 * and starts higher the longer it is. The icon depends on the style alone.
 */
#include "dialogs/message_box_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using Lines = std::vector<std::u16string>;

TEST(MessageBoxLayout, ShortTextIsOneCentredLineEvenWithBreaks) {
    MessageBoxLayout a = layoutMessageBox(u"Confirm password fail", 80);
    EXPECT_TRUE(a.singleLine);
    EXPECT_EQ(a.textRect, (BoxRect{50, 35, 284, 119}));
    EXPECT_EQ(a.lines, (Lines{u"Confirm password fail"}));

    // 32 units is still short: its break is not honoured.
    MessageBoxLayout b = layoutMessageBox(u"0123456789012345\n012345678901234", 80);
    EXPECT_TRUE(b.singleLine);
    EXPECT_EQ(b.lines, (Lines{u"0123456789012345 012345678901234"}));
}

struct TopCase {
    size_t length;
    int top;
};

class LongTextTop : public testing::TestWithParam<TopCase> {};

TEST_P(LongTextTop, MovesDownByLength) {
    const std::u16string text(GetParam().length, u'x');
    MessageBoxLayout layout = layoutMessageBox(text, 80);
    EXPECT_FALSE(layout.singleLine);
    EXPECT_EQ(layout.textRect, (BoxRect{55, GetParam().top, 290, 134}));
    EXPECT_EQ(layout.lines, (Lines{text})); // no wrapping of its own
}

// The pairs sit on both sides of each limit: 33 to 63 units give top 58, 64 to 95 give 47, and
// from 96 on it is 28.
INSTANTIATE_TEST_SUITE_P(Bounds, LongTextTop,
                         testing::Values(TopCase{33, 58}, TopCase{63, 58}, TopCase{64, 47},
                                         TopCase{95, 47}, TopCase{96, 28}, TopCase{300, 28}));

TEST(MessageBoxLayout, LongTextBreaksOnlyAtItsOwnBreaks) {
    // 23 units, the break and 11 more make 35, just long enough for the break to count.
    MessageBoxLayout a = layoutMessageBox(u"Device IP can't same as\nGateway IP.", 80);
    EXPECT_FALSE(a.singleLine);
    EXPECT_EQ(a.textRect.top, 58);
    EXPECT_EQ(a.lines, (Lines{u"Device IP can't same as", u"Gateway IP."}));

    // The utility's own texts start or end with a break and pad with blanks;
    // those lines are kept so the text sits where its author put it.
    MessageBoxLayout b = layoutMessageBox(u"It will cause the application \nfail\n ", 80);
    EXPECT_EQ(b.lines, (Lines{u"It will cause the application ", u"fail", u" "}));

    // A carriage return with its line feed is one break, and the blanks around it stay.
    MessageBoxLayout c = layoutMessageBox(u"Duplicate MAC address in \r\n Discovery State.", 16);
    EXPECT_EQ(c.lines, (Lines{u"Duplicate MAC address in ", u" Discovery State."}));
}

TEST(MessageBoxLayout, CountsUtf16Units) {
    // 16 characters outside the BMP are 32 units: still one line. One more is 34.
    std::u16string text;
    for (int i = 0; i < 16; ++i) {
        text += u"\U0001F600";
    }
    EXPECT_TRUE(layoutMessageBox(text, 80).singleLine);
    EXPECT_FALSE(layoutMessageBox(text + u"ab", 80).singleLine);
}

TEST(MessageBoxLayout, IconFollowsTheHighNibbleOfTheLowByte) {
    // 80 is 0x50 and 64 is 0x40. 0x5F and 0x150 give the same icon as 0x50, so the low nibble and
    // the higher bytes are ignored. Nibbles without an icon of their own fall back to Warning.
    struct {
        int style;
        MessageIcon icon;
    } const cases[] = {
            {80, MessageIcon::Error},     {0x50 | 0x0F, MessageIcon::Error},
            {0x150, MessageIcon::Error},  {64, MessageIcon::Information},
            {0x30, MessageIcon::Warning}, {0x20, MessageIcon::Question},
            {0, MessageIcon::Warning},    {16, MessageIcon::Warning},
            {0x60, MessageIcon::Warning}, {0xF0, MessageIcon::Warning},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageIconForStyle(c.style), c.icon) << c.style;
        // The layout must report the same icon as the function called directly.
        EXPECT_EQ(layoutMessageBox(u"x", c.style).icon, c.icon) << c.style;
    }
}

} // namespace
} // namespace corvane
