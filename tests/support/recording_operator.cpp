/*
 * Logs every message box and answers it at once from a first-in, first-out queue of scripted
 * results; one mutex guards log and queue together.
 */
#include "recording_operator.h"

namespace corvane::test {

int RecordingOperator::showMessageBox(const std::string& text, const std::string& caption,
                                      int style) {
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back({text, caption, style});
    if (answers_.empty()) {
        return kResultOk;
    }
    int r = answers_.front();
    answers_.pop_front();
    return r;
}

void RecordingOperator::scriptAnswer(int result) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_.push_back(result);
}

// Returns a copy made under the lock, so a caller can read it while further boxes are being
// recorded.
std::vector<ShownMessage> RecordingOperator::messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

std::vector<std::string> RecordingOperator::texts() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    for (const auto& m : shown_) {
        out.push_back(m.text);
    }
    return out;
}

void RecordingOperator::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    shown_.clear();
    answers_.clear();
}

} // namespace corvane::test
