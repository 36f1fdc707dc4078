#pragma once

// An operator that records every message box and answers from a script
// (kResultOk when the script is empty).

#include "base/operator.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    int style = 0;
    bool operator==(const ShownMessage&) const = default;
};

class RecordingOperator : public Operator {
public:
    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

    void scriptAnswer(int result);
    std::vector<ShownMessage> messages() const;
    std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<ShownMessage> shown_;
    std::deque<int> answers_;
};

} // namespace corvane::test
