#include "dialogs/message_box_layout.h"

namespace corvane {

namespace {

constexpr size_t kLongText = 33; // from here on the text keeps its own breaks

// A short text is drawn as one line whatever breaks it holds; the breaks
// become blanks rather than boxes or vanishing, so words stay apart.
std::u16string joinedLine(std::u16string_view text) {
    std::u16string line(text);
    for (char16_t& c : line) {
        if (c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    return line;
}

// Breaks only at the caller's "\n"; a "\r" before it belongs to the break.
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::u16string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

} // namespace

MessageIcon messageIconForStyle(int style) {
    switch (style & 0xF0) {
    case 0x50:
        return MessageIcon::Error;
    case 0x40:
        return MessageIcon::Information;
    case 0x20:
        return MessageIcon::Question;
    default:
        return MessageIcon::Warning;
    }
}

MessageBoxLayout layoutMessageBox(std::u16string_view text, int style) {
    constexpr int w = MessageBoxLayout::kWidth;
    constexpr int h = MessageBoxLayout::kHeight;
    MessageBoxLayout layout;
    layout.icon = messageIconForStyle(style);
    if (text.size() < kLongText) {
        layout.singleLine = true;
        layout.textRect = {50, 35, w - 20, h - 35};
        layout.lines.push_back(joinedLine(text));
        return layout;
    }
    layout.singleLine = false;
    layout.textRect = {55, MessageBoxLayout::kLongTextTop, w - 14, h - 20};
    if (text.size() <= 63) {
        layout.textRect.top += 30;
    } else if (text.size() <= 95) {
        layout.textRect.top += 19;
    }
    layout.lines = splitLines(text);
    return layout;
}

} // namespace corvane
