// corvane-utility: the window program. It takes no options; everything it
// needs is in cfg/ beside the program file.

#include "app/ui/application.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    corvane::CCorvane_newGUIApp theApp;
    return theApp.run();
}
