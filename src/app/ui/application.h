#pragma once

// CCorvane_newGUIApp: the application object: one utility per user and one
// per configuration folder, then the main window run modally until it
// closes. A second start asks the first to come to the front and ends with
// exit code 1 before it shows anything; a start on a configuration folder
// that another user's utility holds says so on standard error and ends with
// exit code 1, also without a window.

#include <QString>

namespace corvane {

class CCorvane_newGUIApp {
public:
    static constexpr int kAnotherInstance = 1;
    static constexpr int kStartFailed = 1;

    // instanceFolder: where the one-instance rule keeps its lock and server
    // (empty: the user's runtime folder); configFolder: empty for cfg beside
    // the program. Tests pass their own. A QApplication must exist.
    explicit CCorvane_newGUIApp(QString instanceFolder = {}, QString configFolder = {});

    // Start-up, the window's run and its end; the program's exit code.
    int run();

private:
    QString instanceFolder_;
    QString configFolder_;
};

} // namespace corvane
