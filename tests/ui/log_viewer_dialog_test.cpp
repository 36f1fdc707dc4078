#include "log/ui/log_viewer_dialog.h"
#include "platform/file_lock.h"
#include "recording_operator.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>

using namespace corvane;

class DlgLogTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    test::RecordingOperator op_;

    QString logPath() const { return dir_.filePath(QStringLiteral("syslog.log")); }
    // Replaces the whole log. The file closes when f goes out of scope, so the bytes are on their
    // way to the file before a dialog opens it.
    void writeLog(const QByteArray& bytes) {
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    std::unique_ptr<DlgLog> open() {
        auto d = std::make_unique<DlgLog>(dir_.path().toStdString(), op_, Skin::forDisplayMode(1));
        d->show();
        return d;
    }
    // Presses View Log and waits for the rows.
    static void viewLog(DlgLog& d) {
        QSignalSpy loaded(&d, &DlgLog::logLoaded);
        QTest::mouseClick(d.viewLogButton(), Qt::LeftButton);
        // wait() runs the event loop until the signal comes, for at most ten seconds.
        QVERIFY(loaded.wait(10000));
    }
    // Joins the cells of a row with a bar, so that empty cells stay visible in a comparison: a
    // lone word in the first of four columns gives "short|||".
    static QStringList rows(const DlgLog& d) {
        QStringList out;
        const QAbstractItemModel* m = d.table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c) {
                cells << m->index(r, c).data().toString();
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QFile::remove(logPath());
        QFile::remove(logPath() + QStringLiteral(".1"));
        op_.clear();
    }

    void columnsAndOpeningState() {
        auto d = open();
        const QAbstractItemModel* m = d->table()->model();
        const char* names[] = {"Date", "Time", "IP", "Status"};
        const int widths[] = {96, 96, 96, 97};
        // The widths are the least each column gets; Status takes the rest.
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(names[c]));
            QVERIFY(d->table()->columnWidth(c) >= widths[c]);
            QCOMPARE(cutHeaderTitle(*d->table(), c), QString());
        }
        QVERIFY(d->table()->horizontalHeader()->stretchLastSection());
        QCOMPARE(m->rowCount(), 0); // nothing is read before View Log
        QCOMPARE(d->windowTitle(), QStringLiteral("Utility Settings"));
    }

    void viewLogShowsTheParsedLines() {
        // Covers runs of spaces, tabs, a line with too few parts and a last line without a line
        // end. That last one is not expected in the table, hence three rows from four lines. Each
        // word of the status comes out followed by one space, so "link\tdown" becomes "link down
        // ".
        writeLog("03/05/2010  14:07:09 192.168.1.20 Not alive \r\n"
                 "03/05/2010\t14:07:10\t10.0.0.1 Trap :link\tdown\r\n"
                 "short\r\n"
                 "03/05/2010 14:07:11 10.0.0.2 Not alive");
        auto d = open();
        viewLog(*d);
        const QStringList expected = {
                QStringLiteral("03/05/2010|14:07:09|192.168.1.20|Not alive "),
                QStringLiteral("03/05/2010|14:07:10|10.0.0.1|Trap :link down "),
                QStringLiteral("short|||"),
        };
        QCOMPARE(rows(*d), expected);
        viewLog(*d); // a second press reloads, it does not add
        QCOMPARE(rows(*d), expected);
        QVERIFY(op_.messages().empty());
    }

    void codePageBytesAndControlBytesArePlainText() {
        // 0xE9 and 0x80 must decode as in Windows-1252, to e acute and the euro sign; Latin-1
        // would make 0x80 a control character. The tags must stay literal text.
        writeLog("03/05/2010 14:07:09 10.0.0.1 Trap :<b>caf\xE9</b> \x80\r\n");
        auto d = open();
        viewLog(*d);
        QCOMPARE(rows(*d), QStringList{QStringLiteral("03/05/2010|14:07:09|10.0.0.1|Trap "
                                                      ":<b>caf\u00E9</b> \u20AC ")});
    }

    void anEmptyLogGivesAnEmptyTableWithoutMessage() {
        writeLog("");
        auto d = open();
        // An existing file of zero bytes still counts as a finished load, so logLoaded must arrive
        // here too.
        viewLog(*d);
        QCOMPARE(d->table()->model()->rowCount(), 0);
        QVERIFY(op_.messages().empty());
    }

    void missingOrLockedLogLeavesTheTable() {
        writeLog("a b c d\r\n");
        auto d = open();
        viewLog(*d);
        {
            // The block keeps the lock for the first press only. The second press then meets a
            // missing file, and both cases give the same message, which is why two equal ones are
            // expected below.
            FileLock held(logPath().toStdString(), O_RDWR);
            QVERIFY(held.isOpen());
            QTest::mouseClick(d->viewLogButton(), Qt::LeftButton);
        }
        QFile::remove(logPath());
        QTest::mouseClick(d->viewLogButton(), Qt::LeftButton);
        // A refused load ends within the click itself, with no signal to wait for.
        QVERIFY(!d->isLoading());
        QCOMPARE(op_.messages(),
                 (std::vector<test::ShownMessage>(2, {"Syslog.log does not exist.", "Error", 80})));
        // The rows of the earlier successful load survive both failures.
        QCOMPARE(rows(*d), QStringList{QStringLiteral("a|b|c|d ")});
    }

    void everyGenerationIsShownOldestFirstAndClearLogEmptiesThemAll() {
        QFile oldest(logPath() + QStringLiteral(".2"));
        QVERIFY(oldest.open(QIODevice::WriteOnly));
        oldest.write("03/03/2010 09:00:00 192.168.1.18 Not alive \r\n");
        oldest.close();
        QFile older(logPath() + QStringLiteral(".1"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("03/04/2010 10:00:00 192.168.1.19 Not alive \r\n");
        older.close();
        writeLog("03/05/2010 14:07:09 192.168.1.20 Not alive \r\n");
        auto d = open();
        viewLog(*d);
        QCOMPARE(rows(*d),
                 (QStringList{QStringLiteral("03/03/2010|09:00:00|192.168.1.18|Not alive "),
                              QStringLiteral("03/04/2010|10:00:00|192.168.1.19|Not alive "),
                              QStringLiteral("03/05/2010|14:07:09|192.168.1.20|Not alive ")}));
        QTest::mouseClick(d->clearLogButton(), Qt::LeftButton);
        QCOMPARE(d->table()->model()->rowCount(), 0);
        QVERIFY(!older.exists());
        QVERIFY(!oldest.exists());
        QVERIFY(QFile::exists(logPath()));
        QCOMPARE(QFile(logPath()).size(), 0);
        viewLog(*d);
        QCOMPARE(d->table()->model()->rowCount(), 0);
        QVERIFY(op_.messages().empty());
    }

    void clearWhileLoadingWinsAndClosingMidLoadIsSafe() {
        QByteArray big;
        // 200000 lines of 45 bytes make 9,000,000 bytes, enough that the load is likely still
        // running when the next click comes.
        for (int i = 0; i < 200000; ++i) {
            big += "03/05/2010 14:07:09 192.168.1.20 Not alive \r\n";
        }
        writeLog(big);
        auto d = open();
        QTest::mouseClick(d->viewLogButton(), Qt::LeftButton);
        QTest::mouseClick(d->clearLogButton(), Qt::LeftButton);
        QVERIFY(!d->isLoading());
        QTest::qWait(50); // a result still queued must not refill the table
        QCOMPARE(d->table()->model()->rowCount(), 0);
        // Clear Log has emptied the file, so it is filled again to give the closing dialog a long
        // load to interrupt.
        writeLog(big);
        QTest::mouseClick(d->viewLogButton(), Qt::LeftButton);
        d.reset(); // the worker is stopped and joined, nothing arrives later
        QTest::qWait(20);
    }

    void enterAndEscapeClose_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscapeClose() {
        QFETCH(int, key);
        QFETCH(int, result);
        auto d = open();
        QTest::keyClick(d.get(), static_cast<Qt::Key>(key));
        // Closing only hides the dialog; the pointer still owns it, so its result can be read
        // afterwards.
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), result);
    }
};

QTEST_MAIN(DlgLogTest)
#include "log_viewer_dialog_test.moc"
