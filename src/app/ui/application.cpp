#include "app/ui/application.h"

#include "app/engine/single_instance.h"
#include "app/ui/main_window.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"

#include <QApplication>

namespace corvane {

CCorvane_newGUIApp::CCorvane_newGUIApp(QString instanceName)
        : instanceName_(instanceName.isEmpty() ? SingleInstance::defaultName()
                                               : std::move(instanceName)) {}

int CCorvane_newGUIApp::run() {
    // The registry key of the original: QSettings files go under this name.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel Corvane Utility"));
    SingleInstance instance(instanceName_);
    if (!instance.claim()) {
        return kAnotherInstance;
    }

    EngineSetup setup;
    setup.configFolder = configFolder();
    // Temporaries of saves that were killed mid-way.
    sweepStaleTemporaries(setup.configFolder);
    CCorvane_newGUIDlg window(std::move(setup));
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                     &CCorvane_newGUIDlg::bringToFront);
    if (window.startEngine() != 0) {
        return kStartFailed; // the sockets' message has been shown
    }
    window.exec();
    return 0;
}

} // namespace corvane
