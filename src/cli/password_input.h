#pragma once

// Where corvane-cli reads passwords from: the terminal without echo, one line
// each from standard input (--password-stdin) or from a file
// (--password-file). Never from the command line, where every user of the
// machine can read them in the process list.
//
// While a command holds a password the process is not dumpable (no core
// file, no ptrace by the same user), and the lines are wiped as soon as the
// request is built. Ctrl-C or SIGTERM while a line is awaited ends the wait:
// the terminal is restored and the command ends without sending anything.

#include "platform/secret_memory.h" // wipeSecret, holdSecrets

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

// The longest password line accepted, in bytes; every field takes far less.
inline constexpr size_t kPasswordLineMax = 255;

// The lines read, in buffers that are never reallocated (so no copy is left
// behind in freed memory), locked in memory where allowed, and wiped on
// wipe() and at the end.
class PasswordLines {
public:
    PasswordLines() = default;
    ~PasswordLines();
    PasswordLines(const PasswordLines&) = delete;
    PasswordLines& operator=(const PasswordLines&) = delete;

    size_t size() const { return lines_.size(); }
    const std::string& operator[](size_t i) const { return lines_[i]; }
    // An empty line with room for kPasswordLineMax bytes.
    std::string& add();
    void wipe();

private:
    std::vector<std::string> lines_;
};

// Adds --password-stdin and --password-file to a subcommand; they exclude
// each other.
void addPasswordOptions(CLI::App& sub, PasswordSource& source);

// One password per prompt, in order, appended to out (empty at the call). From the terminal each
// prompt is shown on it and the answer read with echo off; from standard input or a file one line
// each (a CR before the line break is dropped). UTF-8 text. Returns kExitOk; kExitFailure with the
// reason on standard error when a line is missing or no terminal is there to ask; kExitInterrupted
// or kExitTerminated when SIGINT or SIGTERM came while waiting (those two must be blocked, as
// corvane-cli's main does).
int readPasswords(const PasswordSource& source, const std::vector<std::string>& prompts,
                  PasswordLines& out);

} // namespace corvane
