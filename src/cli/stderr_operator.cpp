/*
 * Prints each message as one flushed line on standard error while holding a mutex, then answers
 * kResultOk at once.
 */
#include "cli/stderr_operator.h"

#include <cstdio>

namespace corvane {

int StderrOperator::showMessageBox(const std::string& text, const std::string& caption, int) {
    std::lock_guard<std::mutex> guard(lock_);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return kResultOk;
}

} // namespace corvane
