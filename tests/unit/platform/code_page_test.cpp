/*
 * Checks conversions between single-byte code page text, UTF-16 and UTF-8. There are two UTF-8
 * decoders with different rules: switchUtf8ToUtf16 takes the sequence length from the lead byte
 * and ends at a zero byte or a cut sequence, while utf8ToUtf16 puts U+FFFD in place of invalid
 * input. The tests share no state; the table-driven ones print the case name or byte when a check
 * fails.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    std::string all;
    // Zero is left out, so the string holds the 255 bytes 0x01 to 0xFF.
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    std::u16string wide = ansiToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(utf16ToAnsi(wide), all);
}

TEST(CodePage, HighBytesFollowTheWindows1252Table) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    const Case cases[] = {
            {0x80, u'\u20AC'}, // euro sign
            {0x8A, u'\u0160'}, {0x92, u'\u2019'}, {0x9F, u'\u0178'},
            {0x81, u'\u0081'}, // undefined: keeps its C1 code
            {0x9D, u'\u009D'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'},
    };
    for (const Case& c : cases) {
        std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(ansiToUtf16(byte), std::u16string(1, c.unit)) << int(c.byte);
        EXPECT_EQ(utf16ToAnsi(std::u16string(1, c.unit)), byte) << int(c.byte);
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
    // U+0080 has no byte (0x80 is the euro sign); a pair is one character; a
    // lone surrogate is not a character at all.
    const std::u16string text = u"A\u0080B\u4E2DC\U0001F600D\xD800"
                                u"E";
    // Four characters have no byte here, so four question marks come out, the surrogate pair
    // giving one and not two. The literal is split before its last E because a hex escape takes in
    // every hex digit that follows it.
    EXPECT_EQ(utf16ToAnsi(text), "A?B?C?D?E");
}

TEST(CodePage, SwitchUtf8DecodingFollowsTheLeadByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // In the five-byte case the payload bits are all zero but the last, so one unit 0x0001 comes
    // out and x follows normally. The zero-byte case passes a length of 5, as the string would
    // otherwise end at the zero by itself.
    const Case cases[] = {
            {"ascii", "Core-1", u"Core-1"},
            {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
            {"three bytes", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
            // U+1F600: only the low 16 bits are kept.
            {"four bytes keep low bits", "\xF0\x9F\x98\x80", u"\xF600"},
            {"stray continuation is one unit", "a\x80z", u"a\x0080z"},
            {"stops at zero", std::string("ab\0cd", 5), u"ab"},
            {"cut sequence ends the text", "ab\xE4\xB8", u"ab"},
            {"five-byte lead", "\xF8\x80\x80\x80\x81x", u"\x0001x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(switchUtf8ToUtf16(c.bytes), c.expected) << c.name;
    }
}

TEST(CodePage, StandardUtf8RoundTripsAndReplacesInvalidInput) {
    const std::u16string text = u"Gr\u00FC\u00DF \u4E2D \U0001F600";
    EXPECT_EQ(utf16ToUtf8(text), "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text);

    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // Each bad sequence as a whole gives one U+FFFD, not one per byte: F4 90 80 80 would decode to
    // 0x110000, just past the limit, and its four bytes become a single unit.
    const Case invalid[] = {
            {"overlong", "a\xC0\xAFz", u"a\uFFFDz"},
            {"surrogate", "a\xED\xA0\x80z", u"a\uFFFDz"},
            {"above U+10FFFF", "a\xF4\x90\x80\x80z", u"a\uFFFDz"},
            {"cut short", "a\xE4\xB8", u"a\uFFFD"},
            {"stray continuation", "a\x80z", u"a\uFFFDz"},
    };
    for (const Case& c : invalid) {
        EXPECT_EQ(utf8ToUtf16(c.bytes), c.expected) << c.name;
    }
    EXPECT_EQ(utf16ToUtf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");
}
