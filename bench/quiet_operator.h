#pragma once

// The discovery benches' operator: it counts the messages instead of showing
// them. The answers to the multicast copy of the request find the Discovery
// List full and are refused with a message each, whose showing is not what
// is measured.

#include "base/operator.h"

#include <cstdio>
#include <string>

class QuietOperator : public corvane::Operator {
public:
    ~QuietOperator() override {
        if (shown_ > 0) {
            std::fprintf(stderr, "%d messages, the last: %s\n", shown_, last_.c_str());
        }
    }
    int showMessageBox(const std::string& text, const std::string&, int) override {
        ++shown_;
        last_ = text;
        return corvane::kResultOk;
    }

private:
    int shown_ = 0;
    std::string last_;
};
