#pragma once

// An operator in front of another that folds repeated boxes: a box whose
// caption and text equal one that is open, or that was shown in the last
// kWindowMs, is not shown again but counted. A stream of equal error
// replies thus brings one box, not one per reply, and at most one box of
// each text is ever open or waiting. Texts are never changed; the count is
// for the front end's status (the window's status line, corvane-cli's last
// words), never for the event log.
//
// A folded box answers kResultClosed, so that a folded question is never
// taken for the operator's yes. The front end starts a new window with
// resetWindow() wherever the operator acts (the window's commands, and every
// button pressed in a dialog), so that a box that answers the operator's
// own action is always shown: a mistyped password twice brings its
// "Password error" twice.
//
// Callable from any thread; the lock is never held while the box is open.

#include "base/clock.h"
#include "base/operator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvane {

class FoldingOperator : public Operator {
public:
    static constexpr int64_t kWindowMs = 5000;

    explicit FoldingOperator(Operator& inner, const Clock& clock = steadyClock());

    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

    // Every text may show once more from now on (a box still open stays
    // the only one of its text).
    void resetWindow();
    // Counts a box that the operator behind dropped on its own as equal to
    // one already waiting.
    void noteFolded();
    // Called after every fold, on the folding thread, without the lock.
    void setFoldListener(std::function<void()> listener);

    // Boxes folded since the start.
    long foldedCount() const;
    // Boxes asked for since the start, folded ones included.
    long askedCount() const;
    // The text of the last box asked for, folded or not ("" before any).
    std::string lastAskedText() const;

private:
    struct Shown {
        int64_t lastMs = 0; // when it was last shown or closed
        int open = 0;       // calls still inside the operator behind
    };

    bool foldLocked(const std::string& key, int64_t now);
    void forgetExpiredLocked(int64_t now);
    void folded();

    Operator& inner_;
    const Clock& clock_;
    mutable std::mutex lock_;
    std::map<std::string, Shown> shown_;
    std::function<void()> listener_;
    long folded_ = 0;
    long asked_ = 0;
    std::string lastAsked_;
};

} // namespace corvane
