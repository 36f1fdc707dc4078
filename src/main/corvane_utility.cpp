// corvane-utility: the window program. It takes no options; its files are in
// cfg/ beside the program file, else in the user's configuration folder, or
// in the folder that CORVANE_CFG names.

#include "app/ui/application.h"
#include "platform/capable_copy.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Before anything else exists: an operator's start becomes the copy that
    // holds the network capabilities.
    corvane::runCapableCopyIfPermitted(argv);
    QApplication app(argc, argv);
    corvane::CCorvane_newGUIApp theApp;
    return theApp.run();
}
