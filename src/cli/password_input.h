#pragma once

// Where corvane-cli reads passwords from: the terminal without echo, one line
// each from standard input (--password-stdin) or from a file
// (--password-file). Never from the command line, where every user of the
// machine can read them in the process list.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane {

struct PasswordSource {
    bool fromStdin = false;
    std::string file; // empty: not from a file
};

// Adds --password-stdin and --password-file to a subcommand; they exclude
// each other.
void addPasswordOptions(CLI::App& sub, PasswordSource& source);

// One password per prompt, in order. From the terminal each prompt is shown
// on it and the answer read with echo off; from standard input or a file one
// line each (a CR before the line break is dropped). UTF-8 text. False,
// with the reason on standard error, when a line is missing or no terminal
// is there to ask.
bool readPasswords(const PasswordSource& source, const std::vector<std::string>& prompts,
                   std::vector<std::string>& out);

// The same from any readable stream descriptor: lines only, no prompts.
bool readPasswordLines(int fd, size_t count, std::vector<std::string>& out);

} // namespace corvane
