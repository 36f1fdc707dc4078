#include "dialogs/paste_rule.h"

#include <algorithm>

namespace corvane {

bool pasteAllowed(std::optional<std::u16string_view> clipboardText) {
    if (!clipboardText) {
        return true;
    }
    const std::u16string_view head = clipboardText->substr(0, 3);
    if (!std::all_of(head.begin(), head.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    // Three digits compared as text: "256".."999" come after "255". Shorter
    // heads never can exceed an octet, so "99" passes although it sorts after.
    return head.size() != 3 || head <= u"255";
}

} // namespace corvane
