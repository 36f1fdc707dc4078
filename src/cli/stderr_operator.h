#pragma once

// The command-line front end's operator: every message the window would show
// in its message box goes to standard error as "caption: text". Callable
// from any thread; the answer is always OK.

#include "app/operator.h"

#include <mutex>

namespace corvane {

class StderrOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int style) override;
    int shownCount() const;

private:
    mutable std::mutex lock_;
    int shown_ = 0;
};

} // namespace corvane
