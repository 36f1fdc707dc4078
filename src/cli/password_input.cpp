#include "cli/password_input.h"

#include "cli/cli_session.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvane {

namespace {

constexpr int kLineEnd = -1;
constexpr int kLineTooLong = -2;
constexpr int kTimedOut = -3;
// How long a FIFO given as --password-file may stay without a writer: a
// FIFO that nobody ever opens for writing is never readable, and the read
// would wait for ever.
constexpr int kFifoWriterWaitMs = 2000;

// The stop signals as a descriptor, so that a wait for a line can end on
// them. They are blocked (main does it), so this descriptor gets them.
class StopSignals {
public:
    StopSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    ~StopSignals() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until fd can be read: 0, a stop signal's number, -1, or
    // kTimedOut after timeoutMs (< 0: no limit).
    int waitReadable(int fd, int timeoutMs = -1) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, fd_ >= 0 ? 2 : 1, timeoutMs);
            if (n == 0) {
                return kTimedOut;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
                signalfd_siginfo info{};
                if (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    return static_cast<int>(info.ssi_signo);
                }
            }
            if (fds[0].revents != 0) {
                return 0;
            }
        }
    }

private:
    int fd_ = -1;
};

// Reads up to and without the next line break, byte by byte so that nothing
// behind the line is consumed from a shared standard input. 0; kLineEnd at
// the end of the input before any byte of the line or on a read error;
// kLineTooLong; or the number of the stop signal that came first.
int readLine(int fd, std::string& line, const StopSignals& stop) {
    bool any = false;
    for (;;) {
        if (const int r = stop.waitReadable(fd); r != 0) {
            return r > 0 ? r : kLineEnd;
        }
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return any ? 0 : kLineEnd;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() == kPasswordLineMax) {
            return kLineTooLong;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return 0;
}

// The exit code of a failed readLine, after its message.
int lineFailure(int rc, size_t count, size_t read) {
    if (rc > 0) {
        return exitCodeForSignal(rc);
    }
    if (rc == kLineTooLong) {
        std::fprintf(stderr, "corvane-cli: password line longer than %zu bytes\n",
                     kPasswordLineMax);
    } else {
        std::fprintf(stderr, "corvane-cli: %zu password line%s expected, %zu read\n", count,
                     count == 1 ? "" : "s", read);
    }
    return kExitFailure;
}

// Echo off for the answer only; the terminal is restored also when the
// read fails or a stop signal ends it (and then what was typed is dropped).
int askTerminal(int tty, const std::string& prompt, std::string& answer, const StopSignals& stop) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0) {
        return kLineEnd;
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
    const int rc = readLine(tty, answer, stop);
    tcsetattr(tty, TCSAFLUSH, &saved);
    if (rc > 0) {
        (void)!::write(tty, "\n", 1);
    }
    return rc;
}

int readFromTerminal(const std::vector<std::string>& prompts, PasswordLines& out,
                     const StopSignals& stop) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        std::fprintf(stderr, "corvane-cli: no terminal to ask for the password; use "
                             "--password-stdin or --password-file\n");
        return kExitFailure;
    }
    int result = kExitOk;
    for (const std::string& prompt : prompts) {
        const int rc = askTerminal(tty, prompt + ": ", out.add(), stop);
        if (rc > 0) {
            result = exitCodeForSignal(rc);
            break;
        }
        if (rc != 0) {
            if (rc == kLineTooLong) {
                lineFailure(rc, prompts.size(), out.size() - 1);
            } else {
                std::fprintf(stderr, "corvane-cli: no password entered\n");
            }
            result = kExitFailure;
            break;
        }
    }
    ::close(tty);
    return result;
}

int readLines(int fd, size_t count, PasswordLines& out, const StopSignals& stop) {
    for (size_t i = 0; i < count; ++i) {
        if (const int rc = readLine(fd, out.add(), stop); rc != 0) {
            return lineFailure(rc, count, i);
        }
    }
    return kExitOk;
}

// A FIFO gets a short while for its writer to come; anything else is read
// at once. kExitOk, or the exit code after the reason.
int waitForFifoWriter(int fd, const std::string& name, const StopSignals& stop) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        return kExitOk;
    }
    const int rc = stop.waitReadable(fd, kFifoWriterWaitMs);
    if (rc > 0) {
        return exitCodeForSignal(rc);
    }
    if (rc == kTimedOut) {
        std::fprintf(stderr, "corvane-cli: %s: no program writes to this FIFO\n", name.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

PasswordLines::~PasswordLines() {
    wipe();
}

std::string& PasswordLines::add() {
    std::string& line = lines_.emplace_back();
    line.reserve(kPasswordLineMax + 1);
    lockSecret(line.data(), line.capacity());
    return line;
}

void PasswordLines::wipe() {
    for (std::string& line : lines_) {
        const size_t bytes = line.capacity();
        wipeSecret(line);
        unlockSecret(line.data(), bytes);
    }
}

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

int readPasswords(const PasswordSource& source, const std::vector<std::string>& prompts,
                  PasswordLines& out) {
    holdSecrets();
    const StopSignals stop;
    if (source.fromStdin) {
        return readLines(STDIN_FILENO, prompts.size(), out, stop);
    }
    if (!source.file.empty()) {
        const int fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            std::fprintf(stderr, "corvane-cli: %s: %s\n", source.file.c_str(), strerror(errno));
            return kExitFailure;
        }
        const int rc = waitForFifoWriter(fd, source.file, stop);
        const int result = rc == kExitOk ? readLines(fd, prompts.size(), out, stop) : rc;
        ::close(fd);
        return result;
    }
    return readFromTerminal(prompts, out, stop);
}

} // namespace corvane
