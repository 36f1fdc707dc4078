#pragma once

// The text of a file of the source tree (fixtures), found through
// CORVANE_SOURCE_DIR, which ctest sets; "" when it cannot be read.

#include <string>

namespace corvane::test {

std::string sourceFile(const std::string& relativePath);

} // namespace corvane::test
