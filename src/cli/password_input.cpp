#include "cli/password_input.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// Reads up to and without the next line break, byte by byte so that nothing
// behind the line is consumed from a shared standard input. -1 at the end
// of the input before any byte of the line, or on a read error.
int readLine(int fd, std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return any ? 0 : -1;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return 0;
}

// Echo off for the answer only, restored also when the read fails.
bool askTerminal(int tty, const std::string& prompt, std::string& answer) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0) {
        return false;
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
    const int rc = readLine(tty, answer);
    tcsetattr(tty, TCSAFLUSH, &saved);
    return rc == 0;
}

bool readFromTerminal(const std::vector<std::string>& prompts, std::vector<std::string>& out) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        std::fprintf(stderr, "corvane-cli: no terminal to ask for the password; use "
                             "--password-stdin or --password-file\n");
        return false;
    }
    bool ok = true;
    for (const std::string& prompt : prompts) {
        std::string answer;
        if (!askTerminal(tty, prompt + ": ", answer)) {
            std::fprintf(stderr, "corvane-cli: no password entered\n");
            ok = false;
            break;
        }
        out.push_back(std::move(answer));
    }
    ::close(tty);
    return ok;
}

} // namespace

void addPasswordOptions(CLI::App& sub, PasswordSource& source) {
    CLI::Option* in = sub.add_flag(
            "--password-stdin", source.fromStdin,
            "Read the password from standard input, one line (password: three lines, the "
            "original, the new and the confirmation)");
    CLI::Option* file = sub.add_option("--password-file", source.file,
                                       "Read the password lines from this file instead")
                                ->check(CLI::ExistingFile);
    in->excludes(file);
}

bool readPasswordLines(int fd, size_t count, std::vector<std::string>& out) {
    for (size_t i = 0; i < count; ++i) {
        std::string line;
        if (readLine(fd, line) != 0) {
            std::fprintf(stderr, "corvane-cli: %zu password line%s expected, %zu read\n", count,
                         count == 1 ? "" : "s", i);
            return false;
        }
        out.push_back(std::move(line));
    }
    return true;
}

bool readPasswords(const PasswordSource& source, const std::vector<std::string>& prompts,
                   std::vector<std::string>& out) {
    out.clear();
    if (source.fromStdin) {
        return readPasswordLines(STDIN_FILENO, prompts.size(), out);
    }
    if (!source.file.empty()) {
        const int fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "corvane-cli: %s: %s\n", source.file.c_str(),
                         std::strerror(errno));
            return false;
        }
        const bool ok = readPasswordLines(fd, prompts.size(), out);
        ::close(fd);
        return ok;
    }
    return readFromTerminal(prompts, out);
}

} // namespace corvane
