/*
 * Checks the message box on its own and through the operator that opens it for the rest of the
 * program. The layout, text and icon tests build a box and read its geometry, drawn lines or
 * pixels without running it. The answer tests block in a modal loop, so they queue a callback
 * first, which then presses a button or key from inside that loop. The operator tests call from a
 * worker thread, or swap the box for a runner that calls back into the operator to imitate
 * messages arriving while a box is open.
 */
#include "app/ui/qt_operator.h"
#include "dialogs/ui/message_box.h"
#include "skin/skin_button.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <thread>

using namespace corvane;

namespace {

// Runs action on the box once it is open, from inside its modal loop.
void whenBoxOpens(std::function<void(CMyMessageBox*)> action) {
    // The timer fires only when an event loop runs, so call this before the blocking call that
    // opens the box. An attempt that finds no box queues the next one, which lets the loop go on
    // opening it in between.
    QTimer::singleShot(0, qApp, [action] {
        auto* box = qobject_cast<CMyMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            whenBoxOpens(action); // not shown yet
            return;
        }
        action(box);
    });
}

QColor colourAt(QWidget& w, QPoint at) {
    // grab() gives an image in device pixels while the point is in widget coordinates. At a ratio
    // of 2 the point (21, 86) is read from pixel (42, 172).
    return w.grab().toImage().pixelColor(at * w.devicePixelRatioF());
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void placesItsPiecesAndCentresOnTheDesktop() {
        CMyMessageBox box(QStringLiteral("Confirm password fail"), QStringLiteral("Error"), 80);
        QCOMPARE(box.size(), QSize(304, 154));
        // The close button ends 9 pixels from the right edge (304 - 279 - 16). The OK button ends
        // 15 from the right (304 - 213 - 76) and 11 from the bottom (154 - 125 - 18).
        QCOMPARE(box.closeButton()->geometry(), QRect(279, 2, 16, 16));
        QCOMPARE(box.okButton()->geometry(), QRect(213, 125, 76, 18));
        const QRect desk = QGuiApplication::primaryScreen()->geometry();
        // The whole screen counts here, not the area left free by panels. On a 1920 by 1080 screen
        // the box lands at (808, 463).
        QCOMPARE(box.pos(), QPoint((desk.width() - 304) / 2, (desk.height() - 154) / 2));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    }

    void drawsLongLinesWithAnEllipsis() {
        CMyMessageBox single(QStringLiteral("Confirm password fail"), QStringLiteral("Error"), 80);
        QCOMPARE(single.drawnLines(), QStringList{QStringLiteral("Confirm password fail")});

        // A newline in the text starts a new drawn line, and both halves must come out uncut.
        CMyMessageBox two(QStringLiteral("Device IP can't same as\nGateway IP."),
                          QStringLiteral("Error"), 80);
        QCOMPARE(two.drawnLines(), (QStringList{QStringLiteral("Device IP can't same as"),
                                                QStringLiteral("Gateway IP.")}));

        const QString longLine =
                QStringLiteral("The switch did not answer within the time allowed");
        CMyMessageBox wide(longLine, QStringLiteral("Error"), 80);
        const QStringList lines = wide.drawnLines();
        QCOMPARE(lines.size(), 1);
        // The ellipsis is the single character U+2026, so chopped(1) removes exactly that and what
        // is left must be an unchanged start of the text.
        QVERIFY(lines[0].endsWith(QChar(0x2026)));
        QVERIFY(longLine.startsWith(lines[0].chopped(1)));
    }

    // The icon is drawn from the style: amber warning for 0 and 16, red stop for 80.
    void paintsTheIconOfTheStyle_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("warning");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("16") << 16 << true;
        QTest::newRow("80") << 80 << false;
    }
    void paintsTheIconOfTheStyle() {
        QFETCH(int, style);
        QFETCH(bool, warning);
        CMyMessageBox box(QStringLiteral("Delete entry?"), QStringLiteral("Warning"), style);
        const QColor c = colourAt(box, QPoint(12 + 9, 62 + 24)); // lower left inside both shapes
        if (warning) {
            // Ranges stand in for exact colours. Amber needs green above 140 and the red stop
            // needs it below 110, so no colour can satisfy both branches.
            QVERIFY2(c.red() > 200 && c.green() > 140 && c.blue() < 90, qPrintable(c.name()));
        } else {
            QVERIFY2(c.red() > 170 && c.green() < 110, qPrintable(c.name()));
        }
    }

    void endsWithOneForOkAndTwoForClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << QStringLiteral("ok") << 1;
        QTest::newRow("Enter") << QStringLiteral("enter") << 1;
        QTest::newRow("close button") << QStringLiteral("close") << 2;
        QTest::newRow("Escape") << QStringLiteral("escape") << 2;
    }
    void endsWithOneForOkAndTwoForClose() {
        QFETCH(QString, how);
        QFETCH(int, result);
        whenBoxOpens([how](CMyMessageBox* box) {
            if (how == QStringLiteral("ok")) {
                QTest::mouseClick(box->okButton(), Qt::LeftButton);
            } else if (how == QStringLiteral("close")) {
                QTest::mouseClick(box->closeButton(), Qt::LeftButton);
            } else {
                // The Enter row presses Key_Return, the key of the main block; Key_Enter would be
                // the one on the keypad.
                QTest::keyClick(box,
                                how == QStringLiteral("enter") ? Qt::Key_Return : Qt::Key_Escape);
            }
        });
        // A notice with only OK in view still answers 2 when closed.
        QCOMPARE(
                ShowMessageBox(QStringLiteral("Set successful"), QStringLiteral("Information"), 64),
                result);
    }

    void operatorShowsAWorkersMessageOnTheGuiThread() {
        QtOperator op;
        Qt::HANDLE shownOn = nullptr;
        QString shownText;
        // The locals are captured by reference, which holds because the test waits for the answer
        // before it leaves this scope.
        whenBoxOpens([&](CMyMessageBox* box) {
            shownOn = QThread::currentThreadId();
            shownText = box->text();
            QTest::mouseClick(box->closeButton(), Qt::LeftButton);
        });
        int result = 0;
        std::thread worker([&] {
            // The bytes c3 a9 are one accented e in UTF-8. The literal is split because the
            // following c is a hex digit and would otherwise be read as part of the escape.
            result = op.showMessageBox("Upload \xc3\xa9"
                                       "chou\xc3\xa9",
                                       "Error", 80);
        });
        // QTRY_VERIFY keeps this thread's event loop turning while it waits, and the box needs
        // that loop to open. Joining the worker first would block it.
        QTRY_VERIFY(result != 0);
        worker.join();
        QCOMPARE(result, 2);
        QCOMPARE(shownOn, QThread::currentThreadId());
        QCOMPARE(shownText, QStringLiteral("Upload \u00e9chou\u00e9"));
    }

    // Inside an open box, a burst of error replies may not open nested boxes:
    // they wait, without duplicates and up to a bound, and follow one by one.
    void operatorQueuesMessagesArrivingInsideABox() {
        QtOperator op;
        QStringList shown;
        int depth = 0;
        int deepest = 0;
        int queuedAnswers = 0;
        size_t waitingAfterFlood = 0;
        // The runner takes the place of the box and returns 2 at once. depth is raised on entry
        // and lowered on exit, so deepest would reach 2 if one message were run inside another.
        op.setBoxRunner([&](const QString& text, const QString&, int) {
            shown << text;
            deepest = std::max(deepest, ++depth);
            if (text == QStringLiteral("first")) {
                for (int i = 0; i < 100; ++i) {
                    // The 100 calls alternate between two texts, so they may leave just two
                    // entries waiting. The answers are added up: 100 times 1 gives the 100 checked
                    // below.
                    queuedAnswers += op.showMessageBox(i % 2 ? "odd" : "even", "Error", 80);
                    op.showMessageBox("first", "Error", 80); // the open one again
                }
                // These 40 texts all differ. With the two already waiting they would make 42,
                // enough to run into the bound.
                for (int i = 0; i < 40; ++i) {
                    op.showMessageBox("text " + std::to_string(i), "Error", 80);
                }
                waitingAfterFlood = op.waitingCount();
            }
            --depth;
            return 2;
        });
        QCOMPARE(op.showMessageBox("first", "Error", 80), 2);
        QCOMPARE(queuedAnswers, 100); // each answered kResultOk at once
        QCOMPARE(waitingAfterFlood, QtOperator::kQueueLimit);
        // The waiting messages run later, so the event loop has to turn until the queue is empty.
        QTRY_COMPARE(op.waitingCount(), size_t{0});
        QCOMPARE(deepest, 1);
        // One run for the first message and one for each queued entry. The repeats of the open
        // message must not have added any.
        QCOMPARE(shown.size(), 1 + static_cast<int>(QtOperator::kQueueLimit));
        QCOMPARE(shown.mid(0, 4), (QStringList{QStringLiteral("first"), QStringLiteral("even"),
                                               QStringLiteral("odd"), QStringLiteral("text 0")}));
    }
};

// QTEST_MAIN supplies main() with a QApplication, which widgets need. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
