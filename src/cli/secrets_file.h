#pragma once

// `corvane-cli apply --secrets FILE`: a password per switch, kept apart from
// the fleet file and never in an inventory. One line per switch,
//   02c0f2000043=its password
// the MAC in any of the table's forms, the password everything after the
// first "=" (a CR before the line break dropped); blank lines and lines
// starting with "#" are skipped. Only its owner may read it (as ssh asks of
// a key): a file that its group or others may read is refused. The
// passwords are held as the prompted ones are (locked, wiped at the end).

#include "cli/password_input.h"

#include <map>
#include <string>

namespace corvane {

class SecretsFile {
public:
    // 0, or -1 with the reason (which names the line).
    int read(const std::string& path, std::string& error);
    // The password of this MAC text, or nullptr.
    const std::string* passwordOf(const std::string& mac) const;

private:
    PasswordLines lines_;
    std::map<std::string, size_t> byMac_;
};

} // namespace corvane
