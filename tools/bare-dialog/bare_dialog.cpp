// corvane-bare-dialog: an empty QDialog titled "Bare Dialog", 781 x 541, run
// modally until closed. What a Qt dialog costs before any of the utility's
// own work: the benchmarks measure the window program beside it.
//
//   corvane-bare-dialog            the empty dialog
//   corvane-bare-dialog --label    the same with one text label, so that
//                                  fonts are found and a text is shaped

#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare Dialog"));
    dialog.setFixedSize(781, 541);
    if (QApplication::arguments().contains(QStringLiteral("--label"))) {
        auto* label = new QLabel(QStringLiteral("Monitor List  256 / 256"), &dialog);
        label->move(10, 508);
    }
    dialog.exec();
    return 0;
}
