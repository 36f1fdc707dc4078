#pragma once

// The operator, as the core sees it: every message of the utility and every
// "ask the operator" step goes through this interface. The window implements
// it with the skinned message box (marshalled to the GUI thread); tests use a
// recorder with scripted answers; the command-line front end prints to
// standard error. Texts are UTF-8 and may carry "\n" line breaks.

#include <string>

namespace corvane {

// Style values of the message box: only (style & 0xF0) selects the icon.
inline constexpr int kStyleError = 80;       // 0x50, stop sign
inline constexpr int kStyleInformation = 64; // 0x40
inline constexpr int kStyleWarning = 16;     // 0x10 and any other value: exclamation

// Results of the message box.
inline constexpr int kResultOk = 1;
inline constexpr int kResultClosed = 2;

class Operator {
public:
    virtual ~Operator() = default;
    // Shows one message and returns kResultOk or kResultClosed. May be called
    // from any thread; the caller must hold no lock while it waits.
    virtual int showMessageBox(const std::string& text, const std::string& caption, int style) = 0;
};

} // namespace corvane
