#include "base/folding_operator.h"

#include <utility>

namespace corvane {

namespace {

// Kept before expired entries are looked for; the utility's own texts are
// far fewer, so this only bounds texts that carry a switch's words.
constexpr size_t kRememberedTexts = 64;

} // namespace

FoldingOperator::FoldingOperator(Operator& inner, const Clock& clock)
        : inner_(inner), clock_(clock) {}

int FoldingOperator::showMessageBox(const std::string& text, const std::string& caption,
                                    int style) {
    // The caption cannot hold a zero byte, so the key is unambiguous.
    std::string key = caption;
    key += '\0';
    key += text;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++asked_;
        lastAsked_ = text;
        if (!foldLocked(key, clock_.nowMs())) {
            Shown& s = shown_[key];
            s.lastMs = clock_.nowMs();
            ++s.open;
        } else {
            ++folded_;
            key.clear();
        }
    }
    if (key.empty()) {
        folded();
        return kResultClosed;
    }
    const int result = inner_.showMessageBox(text, caption, style);
    std::lock_guard<std::mutex> guard(lock_);
    Shown& s = shown_[key];
    --s.open;
    s.lastMs = clock_.nowMs();
    return result;
}

bool FoldingOperator::foldLocked(const std::string& key, int64_t now) {
    if (shown_.size() >= kRememberedTexts) {
        forgetExpiredLocked(now);
    }
    auto it = shown_.find(key);
    if (it == shown_.end()) {
        return false;
    }
    // For a box closed at 10000 ms, a repeat at 14999 folds and one at 15000 is shown.
    return it->second.open > 0 || now - it->second.lastMs < kWindowMs;
}

void FoldingOperator::forgetExpiredLocked(int64_t now) {
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->second.open == 0 && now - it->second.lastMs >= kWindowMs) {
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
}

void FoldingOperator::resetWindow() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = shown_.begin(); it != shown_.end();) {
        // Erasing an open entry would let a second equal box appear and would make the first one's
        // return count down from a fresh 0.
        if (it->second.open == 0) {
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
}

void FoldingOperator::noteFolded() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++folded_;
    }
    folded();
}

void FoldingOperator::folded() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied so that the listener runs unlocked and may itself call back into this object, for
        // instance to read foldedCount.
        listener = listener_;
    }
    if (listener) {
        listener();
    }
}

void FoldingOperator::setFoldListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(lock_);
    listener_ = std::move(listener);
}

long FoldingOperator::foldedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return folded_;
}

long FoldingOperator::askedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return asked_;
}

std::string FoldingOperator::lastAskedText() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastAsked_;
}

} // namespace corvane
