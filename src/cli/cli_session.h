#pragma once

// What every subcommand of corvane-cli that binds the ports starts with: the
// one-instance rule shared with the window, the configuration folder held
// for as long as the command runs (no other utility may write its log or
// monitor files meanwhile), the engine over that folder, and an event loop
// that SIGINT and SIGTERM end in order (sockets closed, threads joined)
// instead of killing the process mid-way.

#include "base/folding_operator.h"
#include "cli/stderr_operator.h"

#include <functional>
#include <memory>
#include <string>

class QEventLoop;

namespace corvane {

class Engine;
class FolderLock;
class SingleInstance;

// Exit codes of corvane-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// Refused before anything was sent (a file with errors, a change that needs
// --force).
inline constexpr int kExitRefused = 3;
// Ended by SIGINT (Ctrl-C) or SIGTERM before the command was done: 128 + the
// signal's number, as a shell reports a program that the signal ended.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;
inline constexpr int kExitHungUp = 129; // SIGHUP, handled as SIGTERM

// The exit codes, for the end of every subcommand's --help.
inline constexpr const char* kExitCodesHelp =
        "Exit codes: 0 success, 1 failure (the reason on standard error), 2 usage error, "
        "130 interrupted (Ctrl-C), 143 terminated (SIGTERM), 129 hung up (SIGHUP).";

// The exit code for a stop signal (SIGINT, SIGTERM or SIGHUP).
int exitCodeForSignal(int signal);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts
// later; the session reads them from a signalfd. Call first thing in main.
void blockStopSignals();

class CliSession {
public:
    // cfgFolder: empty for the folder "cfg" beside the program.
    explicit CliSession(std::string cfgFolder);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Claims the instance, makes the engine, lets configure set it up (a
    // poll period must be set before the poll thread's first sleep) and
    // starts it. On failure the reason has been written to standard error;
    // returns the exit code to end with.
    int start(const std::function<void(Engine&)>& configure = {});
    Engine& engine() { return *engine_; }
    // Every message of the command; repeats within a few seconds are folded
    // and their number printed once when the session ends.
    FoldingOperator& op() { return op_; }

    // Runs the event loop for ms milliseconds (< 0: until a stop signal).
    // False when a stop signal ended it.
    bool run(long long ms);
    // After run() returned false: kExitInterrupted, kExitTerminated or kExitHungUp.
    int stopCode() const { return exitCodeForSignal(stopSignal_); }
    // Ends the running event loop as its time limit would (run returns true).
    void quit();
    // SIGHUP then calls onHangUp (on the loop's thread) instead of ending
    // the command: a service's reload.
    void setHangUpHandler(std::function<void()> onHangUp) { hangUp_ = std::move(onHangUp); }

private:
    std::string folder_;
    StderrOperator printer_;
    FoldingOperator op_{printer_};
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<FolderLock> folderLock_;
    std::unique_ptr<Engine> engine_;
    int signalFd_ = -1;
    QEventLoop* loop_ = nullptr; // while run() runs
    std::function<void()> hangUp_;
    bool stopped_ = false;
    int stopSignal_ = 0;
};

} // namespace corvane
