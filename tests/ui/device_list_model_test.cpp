#include "app/device_table.h"
#include "app/list_controller.h"
#include "app/list_operator.h"
#include "app/ui/device_list_model.h"
#include "app/ui/device_list_view.h"
#include "base/settings.h"
#include "protocol/protocol_state.h"
#include "recording_operator.h"
#include "skin/skin.h"
#include "skin/skin_list_delegate.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QElapsedTimer>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

DeviceRecord reply(int n, const char* name = "edge") {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A000000u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    const uint8_t mac[6] = {
            0x00, 0x60, 0xe9, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    macTextFromBytes(mac, r.macText);
    r.replyCommand = 2;
    r.protocolVersion = 2;
    r.productFamily = 1;
    r.interfaceVersion = 4;
    setText(r.systemName, name);
    return r;
}

// Builds the table and the model on top of it, in that order, since the model refers to the table.
// The display mode is written to the settings before the table is made.
struct Fixture {
    // checked: every signal is checked against the model's own answers,
    // which costs seconds over a full table.
    explicit Fixture(int displayMode = 0, bool checked = true) {
        settings.displayMode = displayMode;
        table = std::make_unique<DeviceTable>(settings, op);
        model = std::make_unique<DeviceListModel>(*table);
        if (!checked) {
            return;
        }
        tester = std::make_unique<QAbstractItemModelTester>(
                model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // Looks the column up by field, because the columns differ between display modes.
    QString cell(int row, Field f) const {
        return model->index(row, table->rows().columnOf(f)).data().toString();
    }

    // Declaration order matters: members are destroyed from the bottom up, so the tester goes
    // before the model, the model before the table, and the table before the settings and operator
    // it was given.
    Settings settings;
    test::RecordingOperator op;
    std::unique_ptr<DeviceTable> table;
    std::unique_ptr<DeviceListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The list on the screen, over a fixture's model.
struct ShownList {
    explicit ShownList(Fixture& f)
            : controller(*f.table, state, f.op, launcher),
              view(*f.model, controller, Skin::forDisplayMode(0)) {
        view.resize(700, 300);
        view.show();
    }
    ListOperator launcher;
    ProtocolState state;
    ListController controller;
    DeviceListView view;
};

// Runs the event loop for ms milliseconds in small steps (QTest::qWait
// sleeps in steps of 10 ms, longer than a timer of the view's burst).
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(1);
    }
}

} // namespace

class DeviceListModelTest : public QObject {
    Q_OBJECT
private slots:
    // A burst of replies, each handled in a turn of the event loop of its
    // own as the notifications bring them, is painted at most once a frame
    // while it goes on, and the whole list is painted once it pauses.
    void aBurstIsPaintedOncePerFrameAndAtItsEnd() {
        Fixture f(0, false);
        ShownList shown(f);
        DeviceListView& view = shown.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                paints += e->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        view.viewport()->installEventFilter(&counter);
        QElapsedTimer burst;
        burst.start();
        for (int n = 0; n < 200; ++n) {
            f.table->applyReply(reply(n));
            QCoreApplication::processEvents();
        }
        const qint64 took = burst.elapsed();
        QVERIFY2(counter.paints <= 1 + took / DeviceListView::kFrameMs,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(took)));
        const int during = counter.paints;
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > during, 200);
        QCOMPARE(f.model->rowCount(), 200);
    }

    // A Discovery empties the Discovery List just before the answers come:
    // the emptied list is not painted while they are on their way, only
    // the list with the first answers in it; and when none comes, the empty
    // list is painted a frame later.
    void aDiscoveryPaintsNoEmptiedListWhileTheFirstRepliesAreOnTheirWay() {
        Fixture f(0, false);
        ShownList shown(f);
        DeviceListView& view = shown.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        struct PaintCounter : QObject {
            const DeviceListModel* model = nullptr;
            std::vector<int> rowsPainted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    rowsPainted.push_back(model->rowCount());
                }
                return false;
            }
        } counter;
        counter.model = f.model.get();
        for (int n = 0; n < 3; ++n) {
            f.table->applyReply(reply(n));
        }
        QTRY_VERIFY(!view.paintHeld());
        QTest::qWait(DeviceListView::kFrameMs);
        view.viewport()->installEventFilter(&counter);

        view.holdForReplies();
        f.table->clearDiscovered();
        spin(10); // the first answers' way, less than a frame
        QVERIFY(counter.rowsPainted.empty());
        f.table->applyReply(reply(7));
        QTRY_VERIFY(!counter.rowsPainted.empty());
        QCOMPARE(counter.rowsPainted.front(), 1);

        counter.rowsPainted.clear();
        view.holdForReplies();
        f.table->clearDiscovered();
        QTRY_VERIFY_WITH_TIMEOUT(!counter.rowsPainted.empty(), 500);
        QCOMPARE(counter.rowsPainted.front(), 0);
    }

    void followsInsertReplaceAndRemove() {
        Fixture f;
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(f.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);

        f.table->applyReply(reply(1));
        f.table->applyReply(reply(2));
        QCOMPARE(inserted.count(), 2);
        // The arguments of rowsInserted are parent, first row and last row, so this is the first
        // row of the second insertion.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(f.model->rowCount(), 2);
        QCOMPARE(f.cell(1, Field::IpAddress), QStringLiteral("10.0.0.2"));

        // A second reply from a listed switch replaces its row in place.
        changed.clear();
        f.table->applyReply(reply(1, "renamed"));
        QCOMPARE(inserted.count(), 2);
        QVERIFY(!changed.isEmpty());
        // Arguments 0 and 1 of dataChanged are the top left and bottom right corners. Both must
        // lie in row 0, or the refresh would have touched the other switch too.
        for (const auto& args : changed) {
            QCOMPARE(args.at(0).toModelIndex().row(), 0);
            QCOMPARE(args.at(1).toModelIndex().row(), 0);
        }
        QCOMPARE(f.cell(0, Field::SystemName), QStringLiteral("renamed"));

        f.table->clearDiscovered();
        // A single signal has to cover both rows.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(f.model->rowCount(), 0);
    }

    // A refresh in a full table repaints its own row only.
    void aRefreshInAFullTableChangesOneRow() {
        Fixture f(0, false);
        // Fills every slot directly instead of through replies, alternating the two list states,
        // so row numbers equal slot numbers in the check below. A fresh access is taken for each
        // slot and given up at the end of the pass.
        for (int n = 0; n < DeviceTable::kSlots; ++n) {
            auto access = f.table->access();
            access.slot(n) = reply(n);
            access.slot(n).listState = n % 2 == 0 ? Monitored : Discovered;
            access.refreshRow(n);
        }
        QCOMPARE(f.model->rowCount(), DeviceTable::kSlots);
        // Attached only after the filling, so it counts just the one refresh.
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        {
            // The block ends the access before the signals and cells are read.
            auto access = f.table->access();
            setText(access.slot(200).systemName, "again");
            access.refreshRow(200);
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 200);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 200);
        QCOMPARE(changed.at(0).at(1).toModelIndex().column(), f.model->columnCount() - 1);
        QCOMPARE(f.cell(200, Field::SystemName), QStringLiteral("again"));
    }

    void redRowsAreRedUnlessSelected() {
        Fixture f;
        f.table->applyDiscoveryReply(reply(1)); // command 12 marks the record red
        f.table->applyReply(reply(2));
        const QModelIndex red = f.model->index(0, 4);
        const QModelIndex plain = f.model->index(1, 4);
        QCOMPARE(red.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
        QVERIFY(red.data(SkinListDelegate::kRedRowRole).toBool());
        QVERIFY(!plain.data(Qt::ForegroundRole).isValid());
        QVERIFY(!plain.data(SkinListDelegate::kRedRowRole).toBool());

        // A later reply without the mark takes the red away.
        f.table->applyReply(reply(1));
        QVERIFY(!f.model->index(0, 4).data(Qt::ForegroundRole).isValid());
    }

    void iconInTheMonitorColumnOnly() {
        Fixture f;
        f.table->applyReply(reply(1));
        // Column 0 carries an icon and no text; its neighbour must carry no icon.
        const QModelIndex monitor = f.model->index(0, 0);
        QVERIFY(!monitor.data(Qt::DisplayRole).isValid());
        QVERIFY(!monitor.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!f.model->index(0, 1).data(Qt::DecorationRole).isValid());
        QCOMPARE(f.model->index(0, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        QVERIFY(!(f.model->flags(monitor) & Qt::ItemIsEditable));
    }

    // A screen reader hears the Monitor cell as its state and every cell of
    // a red row as red; on screen the Monitor cell stays an icon alone.
    void screenReadersHearTheStateAndTheRedMark() {
        Fixture f;
        f.table->applyDiscoveryReply(reply(1)); // red
        f.table->applyReply(reply(2));
        QCOMPARE(f.model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Discovered"));
        QVERIFY(!f.model->index(0, 0).data(Qt::DisplayRole).isValid());
        QCOMPARE(f.model->index(0, 1).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("10.0.0.1"));
        QCOMPARE(f.model->index(0, 5).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Red: Switch cannot be configured."));
        QVERIFY(!f.model->index(1, 5).data(Qt::AccessibleDescriptionRole).isValid());
        f.table->moveToList(1, MoveRule::Toggle);
        QCOMPARE(f.model->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Monitored"));
    }

    void headersFollowTheDisplayMode() {
        for (int mode : {0, 1}) {
            Fixture f(mode);
            const auto columns = listColumns(mode);
            QCOMPARE(f.model->columnCount(), static_cast<int>(columns.size()));
            for (size_t c = 0; c < columns.size(); ++c) {
                QCOMPARE(f.model->headerData(static_cast<int>(c), Qt::Horizontal).toString(),
                         QString::fromUtf16(columns[c].title));
            }
            QVERIFY(!f.model->headerData(f.model->columnCount(), Qt::Horizontal).isValid());
        }
    }
};

QTEST_MAIN(DeviceListModelTest)
#include "device_list_model_test.moc"
