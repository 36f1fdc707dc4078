// corvane-utility: the window program. It takes no options; its files are in
// cfg/ beside the program file, else in the user's configuration folder, or
// in the folder that CORVANE_CFG names.

#include "app/ui/application.h"
#include "platform/net_helper_client.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include <thread>

int main(int argc, char** argv) {
    // Before anything else exists, and before Qt reads its options (which can
    // load plugins from a folder of the user's choosing): capabilities this
    // process was started with go to the network helper, none stay here.
    corvane::startNetHelperAndDropCapabilities();
    // Reading the font configuration takes a few milliseconds that the first
    // text of the window would wait for; it is read while Qt connects to the
    // display, which mostly waits for the server's answers.
    std::thread fonts([] { FcInit(); });
    QApplication app(argc, argv);
    fonts.join();
    corvane::CCorvane_newGUIApp theApp;
    return theApp.run();
}
