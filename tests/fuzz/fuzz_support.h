#pragma once

// What every fuzz target needs: a broken invariant aborts, which libFuzzer
// (and the replayer, as a failed test) reports with the input; and an
// operator that answers every message box at once.

#include "base/operator.h"

#include <cstdlib>
#include <string>

namespace corvane::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct SilentOperator : Operator {
    int showMessageBox(const std::string&, const std::string&, int) override { return kResultOk; }
};

} // namespace corvane::fuzz
