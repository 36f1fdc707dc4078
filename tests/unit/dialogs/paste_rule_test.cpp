#include "dialogs/paste_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

struct PasteCase {
    const char16_t* clipboard;
    bool allowed;
};

class PasteRuleTest : public testing::TestWithParam<PasteCase> {};

TEST_P(PasteRuleTest, DecidesOnTheFirstThreeCharacters) {
    const PasteCase& c = GetParam();
    EXPECT_EQ(pasteAllowed(std::u16string_view(c.clipboard)), c.allowed)
            << std::string(c.clipboard, c.clipboard + std::u16string_view(c.clipboard).size());
}

INSTANTIATE_TEST_SUITE_P(
        Cases, PasteRuleTest,
        testing::Values(PasteCase{u"192", true}, PasteCase{u"255", true}, PasteCase{u"256", false},
                        PasteCase{u"300", false}, PasteCase{u"999", false},
                        PasteCase{u"2555", true},  // the field keeps 255
                        PasteCase{u"0255", true},  // the field keeps 025
                        PasteCase{u"2560", false}, // the head 256 is too big
                        PasteCase{u"1.2.3.4", false}, PasteCase{u"12a", false},
                        PasteCase{u" 12", false}, PasteCase{u"7", true}, PasteCase{u"42", true},
                        PasteCase{u"99", true},      // two digits always fit an octet
                        PasteCase{u"\uFF11", false}, // a full-width digit is no 0-9
                        PasteCase{u"", true}));

TEST(PasteRule, UnreadableClipboardLetsThePasteThrough) {
    EXPECT_TRUE(pasteAllowed(std::nullopt));
}

} // namespace
} // namespace corvane
