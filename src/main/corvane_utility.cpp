// corvane-utility: the window program. It takes no options; its files are in
// cfg/ beside the program file, else in the user's configuration folder, or
// in the folder that CORVANE_CFG names.

#include "app/ui/application.h"
#include "platform/net_helper_client.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Before anything else exists, and before Qt reads its options (which can
    // load plugins from a folder of the user's choosing): capabilities this
    // process was started with go to the network helper, none stay here.
    corvane::startNetHelperAndDropCapabilities();
    QApplication app(argc, argv);
    corvane::CCorvane_newGUIApp theApp;
    return theApp.run();
}
