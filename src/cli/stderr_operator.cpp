#include "cli/stderr_operator.h"

#include <cstdio>

namespace corvane {

StderrOperator::~StderrOperator() {
    flush();
}

int StderrOperator::showMessageBox(const std::string& text, const std::string& caption, int) {
    std::lock_guard<std::mutex> guard(lock_);
    ++shown_;
    std::string line = caption + ": " + text;
    if (line == last_) {
        ++repeats_;
        return kResultOk;
    }
    flushLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    last_ = std::move(line);
    return kResultOk;
}

void StderrOperator::flush() {
    std::lock_guard<std::mutex> guard(lock_);
    flushLocked();
}

int StderrOperator::shownCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

void StderrOperator::flushLocked() {
    if (repeats_ > 0) {
        std::fprintf(stderr, "%s (repeated %ld more times)\n", last_.c_str(), repeats_);
        std::fflush(stderr);
    }
    repeats_ = 0;
}

} // namespace corvane
