/*
 * Drives the about dialog with simulated clicks and keys in both display modes. It checks that
 * minimising swaps the dialog for a modal title bar whose caption does not depend on the mode, and
 * that the dialog can be restored or closed from there.
 */
#include "log/ui/about_dialog.h"
#include "skin/min_title_bar.h"
#include "skin/skin_button.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace corvane;

class DlgHelpTest : public QObject {
    Q_OBJECT
private:
    // Minimises d and answers the title bar; returns the bar's caption.
    static QString minimiseAndAnswer(SkinnedDialog& d, bool restore) {
        QString caption;
        // Queued before the click because the bar is modal: the click below returns only after the
        // bar is answered, so this runs inside it, while caption is still alive.
        QTimer::singleShot(0, qApp, [&] {
            auto* bar = qobject_cast<CMinTitleBar*>(QApplication::activeModalWidget());
            if (bar == nullptr) {
                // Without a bar the caption stays empty and the caller's comparison fails.
                return;
            }
            caption = bar->caption();
            QTest::mouseClick(restore ? bar->restoreButton() : bar->closeButton(), Qt::LeftButton);
        });
        QTest::mouseClick(d.minimiseButton(), Qt::LeftButton);
        return caption;
    }

private slots:
    void minimisedCaptionIsTheSameInBothEditions_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::newRow("mode 0") << 0 << QStringLiteral("About Ostrel Corvane Utility");
        QTest::newRow("mode 1") << 1 << QStringLiteral("About Corvane Industrial Utility");
    }
    void minimisedCaptionIsTheSameInBothEditions() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        CDlgHelp d(Skin::forDisplayMode(mode));
        d.show();
        QCOMPARE(d.size(), QSize(410, 171));
        QCOMPARE(d.caption(), title);
        QCOMPARE(minimiseAndAnswer(d, true), QStringLiteral("About Ostrel Corvane Utility"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.caption(), title); // the title band reads as before
        QCOMPARE(minimiseAndAnswer(d, false), QStringLiteral("About Ostrel Corvane Utility"));
        QVERIFY(!d.isVisible());
    }

    void enterEscapeAndOkClose() {
        // 0 is Return, 1 is Escape, 2 is the OK button.
        for (int how = 0; how < 3; ++how) {
            CDlgHelp d(Skin::forDisplayMode(0));
            d.show();
            if (how == 2) {
                QTest::mouseClick(d.okButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(&d, how == 0 ? Qt::Key_Return : Qt::Key_Escape);
            }
            QVERIFY(!d.isVisible());
        }
    }
};

QTEST_MAIN(DlgHelpTest)
#include "about_dialog_test.moc"
