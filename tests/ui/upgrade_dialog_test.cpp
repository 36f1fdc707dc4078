// The firmware upgrade dialog on the offscreen platform, over an engine that
// was never started: no sockets, so nothing leaves the machine, and every
// trigger goes unanswered.

#include "firmware/ui/upgrade_dialog.h"

#include "app/engine/engine.h"
#include "base/settings.h"
#include "firmware/engine/firmware_run.h"
#include "firmware/upgrade_session.h"
#include "protocol/protocol_state.h"
#include "recording_operator.h"
#include "skin/min_title_bar.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Each copy stops one byte short of its array, and strncpy fills the space a shorter text leaves
// with zeros. The product name is the same for every target, so rows differ by address, MAC,
// version and mark.
UpgradeTarget target(const char* ip, const char* mac, const char* version, uint16_t mark) {
    UpgradeTarget t;
    std::strncpy(t.addressText, ip, sizeof t.addressText - 1);
    std::strncpy(t.macText, mac, sizeof t.macText - 1);
    std::strncpy(t.productName, "TQM-5360X", sizeof t.productName - 1);
    std::strncpy(t.firmwareVersion, version, sizeof t.firmwareVersion - 1);
    t.mark = mark;
    return t;
}

// Row 1 is the one with the red mark and row 2 the one with an empty version. Tests refer to these
// rows by position, so the order matters.
std::vector<UpgradeTarget> threeTargets() {
    return {target("10.1.0.11", "020000000011", "1.0.1", 0),
            target("10.1.0.12", "020000000012", "1.0.2", kRedMark),
            target("10.1.0.13", "020000000013", "", 0)};
}

// The row must exist: item() gives null outside the model, and the result is used unchecked.
QString cell(const MultiFwUpgrade& d, int row, int column) {
    return d.rows()->item(row, column)->text();
}

} // namespace

class MultiFwUpgradeTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // Records the messages that would otherwise be put to the user. The engine is given a pointer
    // to it, so it is declared before engine_ and is destroyed after it.
    test::RecordingOperator op_;
    std::unique_ptr<Engine> engine_;
    // Handed to each dialog as the last used firmware path. The dialog shows it in its path field
    // on opening, and browse() writes the chosen path back into it.
    std::string remembered_;

    // Builds the dialog directly instead of through MultiFwUpgrade::open, so the test owns it and
    // it stays hidden until show() is called. The returned pointer is local to the test and so is
    // gone before cleanup drops the engine.
    std::unique_ptr<MultiFwUpgrade> makeDialog(std::vector<UpgradeTarget> targets) {
        return std::make_unique<MultiFwUpgrade>(*engine_, std::move(targets), remembered_,
                                                Skin::forDisplayMode(0));
    }

    QString writeFile(const char* name, size_t bytes) {
        const QString path = folder_.filePath(QString::fromLatin1(name));
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so it has its full size before the path is returned.
        std::ofstream(path.toStdString(), std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

private slots:
    void init() {
        EngineSetup setup;
        setup.configFolder = folder_.path().toStdString();
        setup.op = &op_;
        setup.settings = Settings{};
        engine_ = std::make_unique<Engine>(std::move(setup));
        // Cleared after the engine is built, so that a message raised during construction cannot
        // count against a test.
        op_.clear();
        remembered_.clear();
    }

    void cleanup() { engine_.reset(); }

    void showsOneRowPerTargetWithTheColumnsAndRedMarks() {
        // Has to be set before the dialog is built, because the path field is expected to be
        // filled from it on opening.
        remembered_ = "/srv/fw/image.hex";
        auto d = makeDialog(threeTargets());
        const QStringList titles = {QStringLiteral("Index"),
                                    QStringLiteral("Product Name"),
                                    QStringLiteral("IP Address"),
                                    QStringLiteral("MAC Address"),
                                    QStringLiteral("Firmware Version"),
                                    QStringLiteral("State")};
        for (int c = 0; c < MultiFwUpgrade::ColumnCount; ++c) {
            QCOMPARE(d->rows()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        }
        QCOMPARE(d->rows()->rowCount(), 3);
        // The Index column counts from 1, so model row 1 shows "2". The State cell is empty until
        // an upgrade writes to it.
        const QStringList second = {QStringLiteral("2"),         QStringLiteral("TQM-5360X"),
                                    QStringLiteral("10.1.0.12"), QStringLiteral("020000000012"),
                                    QStringLiteral("1.0.2"),     QString()};
        for (int c = 0; c < MultiFwUpgrade::ColumnCount; ++c) {
            QCOMPARE(cell(*d, 1, c), second[c]);
            QCOMPARE(d->rows()->item(1, c)->textAlignment(), Qt::AlignCenter);
        }
        QVERIFY(!d->isRedRow(0));
        QVERIFY(d->isRedRow(1));
        QVERIFY(d->rows()->item(1, 0)->data(SkinListDelegate::kRedRowRole).toBool());
        QCOMPARE(d->list()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(d->list()->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(d->list()->showGrid());
        QCOMPARE(d->pathField()->text(), QStringLiteral("/srv/fw/image.hex"));
        QCOMPARE(d->passwordField()->maxLength(), 20);
        QCOMPARE(d->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(d->windowTitle(), QStringLiteral("Utility Settings"));
        // upgrade() has not been called here: building the dialog is already enough to set both
        // values in the engine's state.
        QCOMPARE(engine_->state().pendingOperation, pending::FirmwareUpgrade);
        QCOMPARE(engine_->state().currentCommand, command::MultiFirmwareUpgrade);

        // Removing the mark must reach the cells as well as isRedRow, because the list delegate
        // reads the colour from the item role. Column 0 was checked while red, column 3 is checked
        // afterwards.
        d->setRowBlack(1);
        QVERIFY(!d->isRedRow(1));
        QVERIFY(!d->rows()->item(1, 3)->data(SkinListDelegate::kRedRowRole).toBool());
    }

    void upgradeRefusesWithOneMessageAndStaysIdle_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status"); // the status line names the file's problem
        QTest::newRow("no file") << QString() << QStringLiteral("secret")
                                 << QStringLiteral("Firmware file does not find")
                                 << QStringLiteral("the file does not exist");
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("secret")
                                  << QStringLiteral("Firmware file does not find")
                                  << QStringLiteral("not a regular file (a folder)");
        QTest::newRow("empty password")
                << QStringLiteral("fw.hex") << QString()
                << QStringLiteral("Password must be 1-20 \n characters long.") << QString();
        QTest::newRow("file too large") << QStringLiteral("huge.bin") << QStringLiteral("secret")
                                        << QStringLiteral("The firmware file is too large.\n"
                                                          "It must be smaller than 33553920 bytes.")
                                        << QStringLiteral("too large (33553920 bytes); a firmware "
                                                          "file has at most 33553919 bytes");
    }

    void upgradeRefusesWithOneMessageAndStaysIdle() {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QString path = folder_.filePath(QStringLiteral("missing.hex"));
        if (file == QStringLiteral("folder")) {
            path = folder_.path();
        } else if (file == QStringLiteral("fw.hex")) {
            path = writeFile("fw.hex", 700);
        } else if (file == QStringLiteral("huge.bin")) {
            path = folder_.filePath(file);
            std::ofstream(path.toStdString()).close();
            QVERIFY(QFile::resize(path, 33553920)); // sparse: one byte past the last block
        }
        auto d = makeDialog(threeTargets());
        d->pathField()->setText(path);
        d->passwordField()->setText(password);
        d->upgrade();
        QCOMPARE(op_.texts(), std::vector<std::string>{message.toStdString()});
        QCOMPARE(op_.messages().front().caption, std::string("Error"));
        QCOMPARE(d->progressField()->text(), status);
        QVERIFY(!d->run().workerRunning());
        QVERIFY(d->browseButton()->isEnabled());
        QVERIFY(d->upgradeButton()->isEnabled());
    }

    void aPathTooLongForTheWriteRequestIsRefused() {
        // 504 bytes: one more than a write request can carry.
        QString dir = folder_.path();
        // The length is built from directories of 60 characters because common file systems limit
        // a single name to 255 bytes. From a 30 character folder, seven rounds of 61 give 457, and
        // the file name then gets 504 - 457 - 1 = 46 characters. The loop ends between 400 and
        // 460, so the name has 43 to 103 characters.
        while (dir.size() < 400) {
            dir += QStringLiteral("/") + QString(60, QLatin1Char('d'));
            QVERIFY(QDir().mkpath(dir));
        }
        const QString name = QString(504 - dir.size() - 1, QLatin1Char('f'));
        const QString path = dir + QStringLiteral("/") + name;
        // The limit is in bytes, while the sizes above count QString's UTF-16 units. The two agree
        // only if the temporary folder's path is plain ASCII, which this line confirms.
        QCOMPARE(path.toUtf8().size(), 504);
        // The file has to exist, or the refusal could come from the check for a missing file.
        std::ofstream(path.toStdString()) << "x";
        auto d = makeDialog(threeTargets());
        d->pathField()->setText(path);
        d->passwordField()->setText(QStringLiteral("secret"));
        d->upgrade();
        QCOMPARE(op_.texts(), std::vector<std::string>{"The firmware file's path is too long.\n"
                                                       "It may have at most 503 bytes."});
        QVERIFY(d->upgradeButton()->isEnabled());
    }

    void browseTakesTheChosenPathAndACancelEmptiesTheField() {
        auto d = makeDialog(threeTargets());
        const QString chosen = writeFile("chosen.bin", 10);
        QString answer = chosen;
        // The chooser replaces the file dialog and captures answer by reference, so assigning to
        // answer changes what the next browse() receives.
        d->setFileChooser([&answer](MultiFwUpgrade&) { return answer; });
        d->browse();
        QCOMPARE(d->pathField()->text(), chosen);
        QCOMPARE(remembered_, chosen.toStdString());

        // A path of 513 characters is refused with a message, and the field keeps the earlier
        // choice.
        answer = QString(513, QLatin1Char('p'));
        d->browse();
        QCOMPARE(op_.texts(),
                 std::vector<std::string>{"The length of file's path \n is too long!."});
        QCOMPARE(d->pathField()->text(), chosen);

        // An empty answer is what a cancelled chooser gives. It empties the field instead of
        // keeping the old path, so the upgrade below finds no file.
        answer.clear();
        d->browse();
        QCOMPARE(d->pathField()->text(), QString());
        // Drops the message about the long path, so that the list compared at the end holds only
        // what upgrade() reports.
        op_.clear();
        d->passwordField()->setText(QStringLiteral("secret"));
        d->upgrade();
        QCOMPARE(op_.texts(), std::vector<std::string>{"Firmware file does not find"});
    }

    void theFilterIsOfferedInQtsForm() {
        // Qt separates name filters with two semicolons and takes the patterns from the
        // parentheses.
        QCOMPARE(MultiFwUpgrade::qtFileFilter(),
                 QStringLiteral("hex File (*.hex);;binray File (*.bin);;All file (*.*)"));
    }

    // A QDialog normally rejects itself on Escape and presses its default button on Return.
    // Neither key may close this dialog or end its run.
    void enterAndEscapeDoNotClose() {
        auto d = makeDialog(threeTargets());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QTest::keyClick(d.get(), Qt::Key_Return);
        QVERIFY(d->isVisible());
        QVERIFY(!d->run().ended());
    }

    // The worker writes the cells from its own thread through queued calls;
    // an unanswered trigger fails three times and then shows its reason.
    void anUnansweredSwitchEndsWithItsReasonAndTheControlsComeBack() {
        auto d = makeDialog({target("10.1.0.11", "020000000011", "1.0.1", 0)});
        d->pathField()->setText(writeFile("fw.bin", 513));
        d->passwordField()->setText(QStringLiteral("secret"));
        d->upgrade();
        // No message means that the checks passed. The button is already disabled when upgrade()
        // returns, before any event has been processed, which blocks a second start.
        QVERIFY(op_.texts().empty());
        QVERIFY(!d->upgradeButton()->isEnabled());
        // The QTRY macros process events while they wait, and the queued cell updates need that to
        // arrive. A plain QCOMPARE would read the cell too early.
        QTRY_COMPARE_WITH_TIMEOUT(cell(*d, 0, MultiFwUpgrade::State), QStringLiteral("In Progress"),
                                  5000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(*d, 0, MultiFwUpgrade::State),
                                  QStringLiteral("FAIL--Trigger failed"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(d->upgradeButton()->isEnabled(), 5000);
        QVERIFY(d->browseButton()->isEnabled());
        // The row handled by the run is left selected in the list.
        QCOMPARE(d->list()->selectionModel()->selectedRows().size(), 1);
    }

    void cancelStopsTheWorkerWithoutWaitingForItsSwitch() {
        MultiFwUpgrade* d = MultiFwUpgrade::open(*engine_, threeTargets(), remembered_,
                                                 Skin::forDisplayMode(0));
        // A dialog from open() deletes itself when closed, so the raw pointer may dangle after
        // cancelUpgrade(). QPointer turns null at that moment and is the one to use from then on.
        QPointer<MultiFwUpgrade> alive(d);
        d->pathField()->setText(writeFile("fw.bin", 2000));
        d->passwordField()->setText(QStringLiteral("secret"));
        d->upgrade();
        QTRY_COMPARE_WITH_TIMEOUT(cell(*d, 0, MultiFwUpgrade::State), QStringLiteral("In Progress"),
                                  5000);
        QVERIFY(d->run().workerRunning());
        // A second command while it runs is refused: no rival run, and the
        // running queue keeps its rows.
        QCOMPARE(MultiFwUpgrade::open(*engine_, {target("10.1.0.99", "020000000099", "", 0)},
                                      remembered_, Skin::forDisplayMode(0)),
                 d);
        QCOMPARE(op_.texts(), std::vector<std::string>{kUpgradeRunningText});
        QCOMPARE(d->rows()->rowCount(), 3);
        QCOMPARE(cell(*d, 0, MultiFwUpgrade::IpAddress), QStringLiteral("10.1.0.11"));
        QVERIFY(d->run().workerRunning());
        d->cancelUpgrade();
        // Both outcomes are right: the dialog may already be deleted, or it is still there but its
        // worker must have stopped.
        QVERIFY(!alive.isNull() ? !alive->run().workerRunning() : true);
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000); // deleted on close
    }

    // An idle dialog gives way to one with the new selection, also when it
    // is minimised, so Upgrade can never flash the old switches again.
    void aSecondCommandWhileIdleOpensTheNewSelection() {
        for (bool minimised : {false, true}) {
            MultiFwUpgrade* first = MultiFwUpgrade::open(*engine_, threeTargets(), remembered_,
                                                         Skin::forDisplayMode(0));
            QPointer<MultiFwUpgrade> old(first);
            if (minimised) {
                first->minimise();
            }
            MultiFwUpgrade* second =
                    MultiFwUpgrade::open(*engine_, {target("10.1.0.99", "020000000099", "", 0)},
                                         remembered_, Skin::forDisplayMode(0));
            QVERIFY(second != first);
            // Unlike a command during a running upgrade, replacing an idle dialog raises no
            // message.
            QVERIFY(op_.texts().empty());
            QCOMPARE(second->rows()->rowCount(), 1);
            QCOMPARE(cell(*second, 0, MultiFwUpgrade::IpAddress), QStringLiteral("10.1.0.99"));
            QVERIFY(second->isVisible());
            // The old dialog may outlive the call to open(), so its deletion is awaited with
            // events being processed.
            QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
            // Checked after the old dialog is gone, because its ending must not reset the pending
            // operation that now belongs to the second one.
            QCOMPARE(engine_->state().pendingOperation, pending::FirmwareUpgrade);
            second->closeUpgrade();
            // Lets the closed windows go before the next pass opens its own, and before cleanup
            // destroys the engine they were built on.
            QTRY_VERIFY(QApplication::topLevelWidgets().size() <= 1);
        }
    }

    // After Upgrade the image's digest is shown; a failed row's tooltip says
    // why each attempt failed; once the run has ended its report can be
    // saved, the same JSON as the command line's.
    void aRunShowsItsDigestAndReasonsAndSavesItsReport() {
        auto d = makeDialog({target("10.1.0.11", "020000000011", "1.0.1", 0)});
        d->pathField()->setText(writeFile("fw.hex", 700));
        d->passwordField()->setText(QStringLiteral("secret"));
        QVERIFY(!d->saveReportButton()->isEnabled());
        d->upgrade();
        const QByteArray digest =
                QCryptographicHash::hash(QByteArray(700, 'x'), QCryptographicHash::Sha256).toHex();
        QCOMPARE(d->sha256Field()->text(), QString::fromLatin1(digest));
        QTRY_VERIFY_WITH_TIMEOUT(d->saveReportButton()->isEnabled(), 30000);
        const QString state = cell(*d, 0, MultiFwUpgrade::State);
        QVERIFY(state.startsWith(QStringLiteral("FAIL--")));
        const QStringList tip = d->rows()
                                        ->item(0, MultiFwUpgrade::State)
                                        ->data(Qt::ToolTipRole)
                                        .toString()
                                        .split(QLatin1Char('\n'));
        QCOMPARE(tip.size(), 4);
        QCOMPARE(tip[0], state);
        QCOMPARE(tip[3], QStringLiteral("Attempt 3 failed: ") + state.mid(6));

        const QString report = folder_.filePath(QStringLiteral("report.json"));
        d->setReportChooser([&report](MultiFwUpgrade&) { return report; });
        d->saveReport();
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json[QStringLiteral("image")][QStringLiteral("sha256")].toString(),
                 QString::fromLatin1(digest));
        QCOMPARE(json[QStringLiteral("campaign")][QStringLiteral("outcome")].toString(),
                 QStringLiteral("some failed"));
        QCOMPARE(json[QStringLiteral("switches")][0][QStringLiteral("attempts")].toArray().size(),
                 3);
        // A file that cannot be written is said, with the system's reason.
        const size_t shown = op_.texts().size();
        const QString nowhere = folder_.filePath(QStringLiteral("no/such/folder/report.json"));
        d->setReportChooser([&nowhere](MultiFwUpgrade&) { return nowhere; });
        d->saveReport();
        QCOMPARE(op_.texts().size(), shown + 1);
        QCOMPARE(op_.texts().back(),
                 std::string("The report cannot be saved.\nNo such file or directory"));
    }

    // State takes the free width; a cut cell carries its whole text; no
    // header title is cut.
    void theStateColumnTakesTheFreeWidthAndCutTextsCarryATooltip() {
        auto d = makeDialog(threeTargets());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QTableView* list = d->list();
        QHeaderView* header = list->horizontalHeader();
        // The right edge of the last column must meet the edge of the viewport, with neither a gap
        // nor an overhang that would need scrolling.
        QCOMPARE(header->sectionViewportPosition(MultiFwUpgrade::State) +
                         header->sectionSize(MultiFwUpgrade::State),
                 list->viewport()->width());
        for (int c = 0; c < MultiFwUpgrade::ColumnCount; ++c) {
            QCOMPARE(cutHeaderTitle(*list, c), QString());
        }
        const QString longText =
                QStringLiteral("FAIL--Firmware upgrade failed, translate 1234567/33553919 bytes");
        d->setStateCell(0, longText.toStdString());
        d->setStateCell(1, "OK");
        const QModelIndex cutCell = d->rows()->index(0, MultiFwUpgrade::State);
        // cutCellText gives the whole text when the column is too narrow for it, and an empty
        // string when it fits, as for the short "OK" in row 1.
        QCOMPARE(cutCellText(*list, cutCell), longText);
        QCOMPARE(list->textElideMode(), Qt::ElideRight);
        QCOMPARE(cutCellText(*list, d->rows()->index(1, MultiFwUpgrade::State)), QString());
        // Widened until it fits, the cell needs no tooltip any more.
        header->setStretchLastSection(false);
        header->resizeSection(MultiFwUpgrade::State, 900);
        QCOMPARE(cutCellText(*list, cutCell), QString());
    }

    // The byte count stays until the wait starts; then the seconds left,
    // with the bar showing the time passed.
    void theWaitsCountDownInTheProgressField() {
        auto d = makeDialog(threeTargets());
        d->setProgressText("Complete...700/700 bytes");
        QCOMPARE(d->progressField()->text(), QStringLiteral("Complete...700/700 bytes"));
        // The bar follows the numbers in the text: 700 of 700 bytes fills it.
        QCOMPARE(d->progressBar()->value(), d->progressBar()->maximum());
        d->showWait(UpgradeWait::Restarting, 10);
        QCOMPARE(d->progressField()->text(), QStringLiteral("Restarting... 10 s"));
        // The bar counts in milliseconds, so a wait of 10 s gives a maximum of 10000. Once the
        // field shows 9 s, at least 1000 of them have passed.
        QCOMPARE(d->progressBar()->maximum(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(d->progressField()->text(), QStringLiteral("Restarting... 9 s"),
                                  3000);
        QVERIFY(d->progressBar()->value() >= 1000);
        d->showWait(UpgradeWait::Searching, 100);
        QCOMPARE(d->progressField()->text(), QStringLiteral("Searching... 100 s"));
        // The bar stood at 1000 or more a moment ago, so a value below that shows that the second
        // wait restarted the clock.
        QVERIFY(d->progressBar()->value() < 1000);
        d->showWait(UpgradeWait::None, 0);
        QCOMPARE(d->progressField()->text(), QString());
        // A text written after the wait replaces the countdown for good.
        d->showWait(UpgradeWait::Searching, 5);
        d->setProgressText({});
        // Longer than one step of the countdown: if the wait were still running, it would have
        // written "Searching... 4 s" over the empty text by now.
        QTest::qWait(1300);
        QCOMPARE(d->progressField()->text(), QString());
    }

    void minimisingShowsTheBarAndClosingItEndsTheUpgrade() {
        MultiFwUpgrade* d = MultiFwUpgrade::open(*engine_, threeTargets(), remembered_,
                                                 Skin::forDisplayMode(0));
        QPointer<MultiFwUpgrade> alive(d);
        d->minimise();
        QVERIFY(!d->isVisible());
        QVERIFY(d->titleBar() != nullptr);
        QCOMPARE(d->titleBar()->caption(), QStringLiteral("Firmware Upgrade"));
        // Ending the title bar with a result code takes the place of a click on its restore or
        // close button.
        d->titleBar()->done(CMinTitleBar::kRestore);
        QVERIFY(d->isVisible());
        d->minimise();
        // The bar is fetched again after the second minimise(), so the test does not depend on the
        // first bar surviving the restore. Closing from the bar must delete the hidden dialog too,
        // not just the bar.
        d->titleBar()->done(CMinTitleBar::kClose);
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
    }
};

QTEST_MAIN(MultiFwUpgradeTest)
#include "upgrade_dialog_test.moc"
