// corvane-bare-dialog: an empty QDialog titled "Bare Dialog", 781 x 541, run
// modally until closed. What a Qt dialog costs before any of the utility's
// own work: the benchmarks measure the window program beside it.

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare Dialog"));
    dialog.setFixedSize(781, 541);
    dialog.exec();
    return 0;
}
