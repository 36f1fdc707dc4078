#pragma once

// Where the message box puts its pieces. The box is 304 x 154 pixels; the
// text is placed by its length in UTF-16 units: a short text is one line
// centred in the middle of the box, a longer one is drawn line by line at the
// caller's own breaks, and the longer it is the higher it starts, so that two
// or three lines sit in the middle. A line too wide for the box is wrapped
// by the box's widget, which alone knows the font (CMyMessageBox).

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct BoxRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive, as the edges of a window rectangle
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const BoxRect&) const = default;
};

enum class MessageIcon { Error, Information, Warning, Question };

struct MessageBoxLayout {
    static constexpr int kWidth = 304;
    static constexpr int kHeight = 154;
    static constexpr BoxRect kCloseButton{279, 2, 295, 18};
    static constexpr BoxRect kOkButton{213, 125, 289, 143};
    static constexpr int kIconX = 12;
    static constexpr int kIconY = 62;
    static constexpr int kCaptionX = 35;
    static constexpr int kCaptionY = 3;
    // The highest top of a long text's rectangle (a text of 96 units or more).
    static constexpr int kLongTextTop = 28;

    MessageIcon icon = MessageIcon::Warning;
    // true: lines holds one line, centred horizontally and vertically in
    // textRect. false: each line is centred horizontally, stacked from the
    // top of textRect, and ends in an ellipsis where it is too wide.
    bool singleLine = true;
    BoxRect textRect;
    std::vector<std::u16string> lines;
};

// Only style & 0xF0 counts: 0x50 error, 0x40 information, 0x20 question,
// everything else (0, 0x10, 0x30, ...) warning.
MessageIcon messageIconForStyle(int style);

MessageBoxLayout layoutMessageBox(std::u16string_view text, int style);

} // namespace corvane
