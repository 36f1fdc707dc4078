#pragma once

// CCorvane_newGUIApp: the application object: one utility per user, then the main window run
// modally until it closes. A second start asks the first to come to the
// front and ends with exit code 1 before it shows anything.

#include <QString>

namespace corvane {

class CCorvane_newGUIApp {
public:
    static constexpr int kAnotherInstance = 1;
    static constexpr int kStartFailed = 1;

    // instanceName: the per-user name of the single-instance rule; tests
    // pass their own. A QApplication must exist.
    explicit CCorvane_newGUIApp(QString instanceName = {});

    // Start-up, the window's run and its end; the program's exit code.
    int run();

private:
    QString instanceName_;
};

} // namespace corvane
