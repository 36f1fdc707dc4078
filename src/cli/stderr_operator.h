#pragma once

// The command-line front end's operator: every message the window would show
// in its message box goes to standard error as "caption: text". Callable
// from any thread; the answer is always OK. Repeats are folded in front of
// it (FoldingOperator), as the window's boxes are.

#include "base/operator.h"

#include <mutex>

namespace corvane {

class StderrOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

private:
    std::mutex lock_; // one whole line at a time
};

} // namespace corvane
