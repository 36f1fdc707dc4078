#include "app/ui/application.h"

#include "app/engine/single_instance.h"
#include "app/ui/main_window.h"
#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/program_folder.h"

#include <QApplication>

#include <cstdio>

namespace corvane {

CCorvane_newGUIApp::CCorvane_newGUIApp(QString instanceFolder, QString configFolder)
        : instanceFolder_(std::move(instanceFolder)), configFolder_(std::move(configFolder)) {}

int CCorvane_newGUIApp::run() {
    // The registry key of the original: QSettings files go under this name.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel Corvane Utility"));
    // The desktop entry's name: Wayland shells match the running window to
    // its launcher and icon by it (the window's app id), X11 ones by the
    // window class.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ostrel.CorvaneUtility"));
    SingleInstance instance(instanceFolder_);
    switch (instance.claim(true)) {
    case SingleInstance::Claim::Running:
        return kAnotherInstance;
    case SingleInstance::Claim::Failed:
        std::fprintf(stderr, "corvane-utility: %s\n", qPrintable(instance.failure()));
        return kStartFailed;
    case SingleInstance::Claim::Claimed:
        break;
    }

    EngineSetup setup;
    setup.configFolder = configFolder_.isEmpty() ? configFolder() : configFolder_.toStdString();
    // Two utilities on one folder would tear each other's log lines and
    // monitor saves: the folder stays ours until the window has closed.
    FolderLock folderLock;
    pid_t holder = 0;
    if (takeFolderInUse(folderLock, setup.configFolder, holder) != 0) {
        std::fprintf(stderr, "corvane-utility: configuration folder %s is in use by %s\n",
                     setup.configFolder.c_str(), describeHolder(holder).c_str());
        return kAnotherInstance;
    }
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
