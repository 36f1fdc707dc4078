#pragma once

// The event loop of the engine tests: one QCoreApplication for the test
// program, and a wait that serves events until a condition holds. Kept in a
// header because each test program here is a single source file.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <functional>

namespace corvane::test {

inline void ensureApp() {
    static int argc = 1;
    static char name[] = "engine_unit_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Runs the event loop until pred holds; false after limitMs.
inline bool runUntil(const std::function<bool()>& pred, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(1000);
    }
    return true;
}

} // namespace corvane::test
