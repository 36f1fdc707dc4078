// Discovery in the real main window, one round per run:
//
//   window_discovery_bench [N]
//
// Presses the window's Discovery button and takes the time until the list
// has been painted with all 256 rows in it; prints the median of N presses
// (default 5) in milliseconds. Runs on the platform Qt is given (offscreen
// or an X server) in the workstation namespace of bench/discovery_bench.py,
// from a folder with cfg/define.ecf beside it.

#include "app/device_table.h"
#include "app/engine/engine.h"
#include "app/ui/device_list_model.h"
#include "app/ui/device_list_view.h"
#include "app/ui/main_window.h"
#include "base/operator.h"
#include "platform/program_folder.h"
#include "quiet_operator.h"
#include "skin/skin_button.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int kSwitches = 256;
constexpr int kLimitMs = 10000;

// Ends the loop once a paint of the list's viewport with every row in the
// model has finished (the quit is queued behind the paint).
class LastPaint : public QObject {
public:
    LastPaint(DeviceListModel& model, QEventLoop& loop) : model_(model), loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && model_.rowCount() == kSwitches) {
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        }
        return false;
    }

private:
    DeviceListModel& model_;
    QEventLoop& loop_;
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);
    QuietOperator op;
    EngineSetup setup;
    setup.configFolder = configFolder();
    setup.op = &op;
    CCorvane_newGUIDlg window(setup);
    if (window.startEngine() != 0) {
        return 1;
    }
    window.show();
    settle(500); // the first paint of everything
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        LastPaint last(*window.listModel(), loop);
        window.listView()->viewport()->installEventFilter(&last);
        QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
        const auto start = std::chrono::steady_clock::now();
        window.button(CCorvane_newGUIDlg::kDiscovery)->click();

        loop.exec();
        const double took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
        window.listView()->viewport()->removeEventFilter(&last);
        if (window.listModel()->rowCount() < kSwitches) {
            std::fprintf(stderr, "not every switch answered\n");
            return 1;
        }
        times.push_back(took);
        settle(300);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2]);
    window.engine().close();
    return 0;
}
