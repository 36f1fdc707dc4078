#pragma once

// The command-line front end's operator: every message the window would show
// in its message box goes to standard error as "caption: text". Callable
// from any thread; the answer is always OK.
//
// A message equal to the one before it is not printed again; the number of
// such repeats is printed once another message comes or the operator ends
// ("caption: text (repeated N more times)"). A flood of equal error replies
// thus neither fills the terminal nor blocks the engine on a full pipe, as
// the window's box drops a message equal to the one already open.

#include "base/operator.h"

#include <mutex>
#include <string>

namespace corvane {

class StderrOperator : public Operator {
public:
    ~StderrOperator() override;
    int showMessageBox(const std::string& text, const std::string& caption, int style) override;
    // Prints the pending repeat count, if any.
    void flush();
    // Messages asked for so far, repeats included.
    int shownCount() const;

private:
    void flushLocked();

    mutable std::mutex lock_;
    int shown_ = 0;
    std::string last_;
    long repeats_ = 0;
};

} // namespace corvane
