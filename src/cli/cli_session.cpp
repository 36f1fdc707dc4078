#include "cli/cli_session.h"

#include "app/engine/engine.h"
#include "app/engine/single_instance.h"
#include "base/settings.h"
#include "cli/setup_check.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

namespace corvane {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP); // a closed terminal or ssh session, handled as SIGTERM
    return set;
}

} // namespace

int exitCodeForSignal(int signal) {
    if (signal == SIGHUP) {
        return kExitHungUp;
    }
    return signal == SIGTERM ? kExitTerminated : kExitInterrupted;
}

void blockStopSignals() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CliSession::CliSession(std::string cfgFolder) : folder_(std::move(cfgFolder)) {
    if (folder_.empty()) {
        folder_ = configFolder();
    }
    sigset_t set = stopSignals();
    // Non-blocking, so that the read loop in run can drain the descriptor and stop; close-on-exec
    // keeps it out of programs started from here.
    signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

CliSession::~CliSession() {
    engine_.reset(); // closes and joins before the folder and the instance are given up
    folderLock_.reset();
    instance_.reset();
    // Read after the engine is gone, so that messages folded during its shutdown are counted too.
    if (const long folded = op_.foldedCount(); folded > 0) {
        std::fprintf(stderr, "corvane-cli: %ld repeated %s folded\n", folded,
                     folded == 1 ? "message" : "messages");
    }
    if (signalFd_ >= 0) {
        ::close(signalFd_);
    }
}

int CliSession::start(const std::function<void(Engine&)>& configure) {
    if (checkConfigFolder(folder_, true) != kExitOk) {
        return kExitFailure;
    }
    instance_ = std::make_unique<SingleInstance>();
    // Never the raise message: a script must not pull the window to the
    // front over whatever the operator is doing in it.
    switch (instance_->claim(false)) {
    case SingleInstance::Claim::Running:
        std::fprintf(stderr, "corvane-cli: Corvane Utility is already running\n");
        return kExitFailure;
    case SingleInstance::Claim::Failed:
        std::fprintf(stderr, "corvane-cli: %s\n", instance_->failure().toLocal8Bit().constData());
        return kExitFailure;
    case SingleInstance::Claim::Claimed:
        break;
    }
    folderLock_ = std::make_unique<FolderLock>();
    pid_t holder = 0;
    if (takeFolderInUse(*folderLock_, folder_, holder) != 0) {
        std::fprintf(stderr,
                     "corvane-cli: Corvane Utility is already running\n"
                     "corvane-cli: configuration folder %s is in use by %s\n",
                     folder_.c_str(), describeHolder(holder).c_str());
        return kExitFailure;
    }
    EngineSetup setup;
    setup.configFolder = folder_;
    setup.op = &op_;
    // Where the window goes on with zero settings, a command would bind
    // ports nobody chose and report nothing found: it ends here instead.
    Settings settings;
    if (readSetupFiles(folder_, settings, op_) != kExitOk) {
        return kExitFailure;
    }
    setup.settings = settings;
    engine_ = std::make_unique<Engine>(std::move(setup));
    if (configure) {
        configure(*engine_);
    }
    if (engine_->start() != 0) {
        return kExitFailure;
    }
    return kExitOk;
}

bool CliSession::run(long long ms) {
    if (stopped_) {
        return false;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (ms >= 0) {
        limit.start(static_cast<int>(ms));
    }
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (signalFd_ >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(signalFd_, QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &loop, [this, &loop] {
            signalfd_siginfo info;
            bool stop = false;
            bool hungUp = false;
            while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                const int signal = static_cast<int>(info.ssi_signo);
                if (signal == SIGHUP && hangUp_) {
                    hungUp = true;
                    continue;
                }
                stopSignal_ = signal;
                stop = true;
            }
            if (hungUp) {
                hangUp_();
            }
            if (stop) {
                stopped_ = true;
                loop.quit();
            }
        });
    }
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    return !stopped_;
}

void CliSession::quit() {
    if (loop_ != nullptr) {
        loop_->quit();
    }
}

} // namespace corvane
