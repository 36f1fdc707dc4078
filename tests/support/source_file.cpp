#include "source_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane::test {

std::string sourceFile(const std::string& relativePath) {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace corvane::test
