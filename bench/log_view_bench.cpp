// View Log on a syslog.log of 1,000,000 lines, beside awk splitting the same
// file into the same four fields (Date, Time, IP, Status with one blank after
// each status word) in the same run. The last benchmark runs the viewer's
// load pattern (parse on a worker, rows back through a queued call) under
// a Qt event loop with a 5 ms timer standing in for the operator's input,
// and reports the longest gap between two ticks while the log loaded.
// BM_ViewLogWindow does the same with the real log viewer (offscreen): the
// longest stall of its event loop from the View Log press until the rows are
// painted, and the growth of the process's resident memory over that time,
// beside the file's size (bench/log_view_figures.py takes these as ratios).
//
//   build/bench/log_view_bench [--benchmark_filter=...]
#include "base/operator.h"
#include "log/log_parser.h"
#include "log/ui/log_viewer_dialog.h"
#include "skin/skin.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

using namespace corvane;

namespace {

constexpr int kLines = 1000000;

// The four kinds of lines the utility writes, with addresses and texts that vary.
std::string makeLog() {
    std::string log;
    log.reserve(static_cast<size_t>(kLines) * 64);
    char line[160];
    for (int i = 0; i < kLines; ++i) {
        const int a = i % 250 + 1;
        const int s = i % 60;
        int n = 0;
        switch (i % 4) {
        case 0:
            n = std::snprintf(line, sizeof line,
                              "03/05/2010 14:07:%02d 192.168.1.%d Not alive \r\n", s, a);
            break;
        case 1:
            n = std::snprintf(line, sizeof line,
                              "03/05/2010 14:07:%02d 192.168.1.%d Trap :port %d link down\r\n", s,
                              a, i % 28);
            break;
        case 2:
            n = std::snprintf(line, sizeof line,
                              "03/05/2010 14:08:%02d 10.0.%d.%d Firmware upgrade failed, translate "
                              "%d/1048576 bytes \r\n",
                              s, i % 200, a, i % 4096 * 256);
            break;
        default:
            n = std::snprintf(line, sizeof line,
                              "03/05/2010 14:09:%02d 10.1.0.%d File not found \r\n", s, a);
            break;
        }
        log.append(line, static_cast<size_t>(n));
    }
    return log;
}

const std::string& logPath() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("corvane_log_view_bench_" + std::to_string(::getpid()) + ".log");
        std::ofstream(p, std::ios::binary) << makeLog();
        return p.string();
    }();
    return path;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove(logPath(), ignored);
    }
} cleanup;

void BM_ViewLog(benchmark::State& state) {
    const std::string& path = logPath();
    size_t rows = 0;
    for (auto _ : state) {
        std::string bytes;
        if (readLogFile(path, bytes) != 0) {
            state.SkipWithError("cannot read the log");
            return;
        }
        LogTable table = parseLog(bytes);
        rows = table.rowCount();
        benchmark::DoNotOptimize(table);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ViewLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: awk started with an argument list (no shell), its output to /dev/null.
void BM_AwkSplit(benchmark::State& state) {
    const char* program = "{ s = \"\"; for (i = 4; i <= NF; i++) s = s $i \" \";"
                          " print $1 \"\\t\" $2 \"\\t\" $3 \"\\t\" s }";
    std::string file = logPath();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("awk"), const_cast<char*>(program), file.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "awk", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("awk failed");
            return;
        }
    }
}
BENCHMARK(BM_AwkSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

// One application for the process, on the offscreen platform unless a
// display was chosen.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "log_view_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

struct QuietOperator : Operator {
    int showMessageBox(const std::string&, const std::string&, int) override { return kResultOk; }
};

// The viewer's folder with the bench's log as its syslog.log.
const std::string& viewerFolder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("corvane_log_view_window_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(logPath(), dir / "syslog.log",
                                   std::filesystem::copy_options::overwrite_existing);
        return dir.string();
    }();
    return folder;
}

struct FolderCleanup {
    ~FolderCleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(
                std::filesystem::temp_directory_path() /
                        ("corvane_log_view_window_" + std::to_string(::getpid())),
                ignored);
    }
} folderCleanup;

// From the press to the first rows painted, with a 5 ms timer standing in
// for the operator. One iteration: the memory figure is the growth of a
// process that has shown the dialog once, empty.
void BM_ViewLogWindow(benchmark::State& state) {
    ensureApplication();
    QuietOperator op;
    const std::string& folder = viewerFolder();
    double worstGapMs = 0;
    double growthMib = 0;
    for (auto _ : state) {
        DlgLog dialog(folder, op, Skin::forDisplayMode(0));
        dialog.show();
        QApplication::processEvents();
        const long before = residentKib();
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QTimer input;
        input.setInterval(5);
        input.setTimerType(Qt::PreciseTimer);
        QObject::connect(&input, &QTimer::timeout, &loop, [&] {
            worstGapMs = std::max(worstGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        // The rows are in; the loop runs on until the view has painted them.
        QObject::connect(&dialog, &DlgLog::logLoaded, &loop, [&] {
            dialog.table()->viewport()->update();
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
        });
        sinceTick.start();
        input.start();
        dialog.viewLog();
        loop.exec();
        growthMib = static_cast<double>(residentKib() - before) / 1024.0;
        benchmark::DoNotOptimize(dialog.table()->model()->rowCount());
    }
    state.counters["worst_stall_ms"] = worstGapMs;
    state.counters["rss_growth_mib"] = growthMib;
    state.counters["file_mib"] =
            static_cast<double>(std::filesystem::file_size(logPath())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ViewLogWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EventLoopWhileLoading(benchmark::State& state) {
    ensureApplication();
    const std::string& path = logPath();
    double worstGapMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QTimer input;
        input.setInterval(5);
        input.setTimerType(Qt::PreciseTimer);
        QObject::connect(&input, &QTimer::timeout, &loop, [&] {
            worstGapMs = std::max(worstGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        LogTable table;
        std::thread worker([&] {
            std::string bytes;
            readLogFile(path, bytes);
            LogTable parsed = parseLog(bytes);
            QMetaObject::invokeMethod(
                    &loop,
                    [&, t = std::make_shared<LogTable>(std::move(parsed))]() mutable {
                        table = std::move(*t);
                        loop.quit();
                    },
                    Qt::QueuedConnection);
        });
        sinceTick.start();
        input.start();
        loop.exec();
        worker.join();
        benchmark::DoNotOptimize(table);
    }
    state.counters["worst_tick_gap_ms"] = worstGapMs;
}
BENCHMARK(BM_EventLoopWhileLoading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
