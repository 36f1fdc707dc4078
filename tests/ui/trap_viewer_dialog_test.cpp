#include "protocol/trap_store.h"
#include "protocol/ui/trap_viewer_dialog.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace corvane;

class DlgTrapTest : public QObject {
    Q_OBJECT
private:
    // Joins columns 1 to 3 of each row with a bar. Column 0 is left out because it holds an icon
    // and no text. An empty event still gives its bar, as in "time|ip|".
    static QStringList rows(const DlgTrap& d) {
        QStringList out;
        const QAbstractItemModel* m = d.table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            out << QStringList{m->index(r, 1).data().toString(), m->index(r, 2).data().toString(),
                               m->index(r, 3).data().toString()}
                            .join(QLatin1Char('|'));
        }
        return out;
    }

private slots:
    void opensEmptyAtItsPlaceAndSize() {
        TrapStore store;
        // The store holds a trap before the dialog opens, so the zero rows checked below show that
        // opening alone loads nothing.
        store.add("03/05/2010 14:07:09", "10.0.0.1", "link down");
        QWidget parent;
        parent.setGeometry(100, 100, 900, 700);
        parent.show();
        // A bare dialog of the same size and parent gives the reference position. The viewer is
        // then expected 223 right of it and 125 below, which keeps the check free of absolute
        // screen coordinates.
        SkinnedDialog plain(QStringLiteral("x"), QSize(DlgTrap::kWidth, DlgTrap::kHeight), &parent);
        plain.show();
        DlgTrap d(store, {}, Skin::forDisplayMode(0), &parent);
        d.show();
        QCOMPARE(d.size(), QSize(410, 366));
        QCOMPARE(d.pos(), plain.pos() + QPoint(223, 125));
        QCOMPARE(d.table()->model()->rowCount(), 0);
        const char* names[] = {"Monitor", "Time", "IP", "Event"};
        const int widths[] = {50, 96, 97, 142};
        // The widths are the least a column gets; Event takes the rest.
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(d.table()->model()->headerData(c, Qt::Horizontal).toString(),
                     QString::fromLatin1(names[c]));
            QVERIFY(d.table()->columnWidth(c) >= widths[c]);
            QCOMPARE(cutHeaderTitle(*d.table(), c), QString());
        }
        QVERIFY(d.table()->horizontalHeader()->stretchLastSection());
        QCOMPARE(d.table()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(d.table()->iconSize(), QSize(19, 19));
    }

    // The viewer may grow: the table and its Event column take the room,
    // the buttons keep to the bottom, OK to the right.
    void growsIntoItsEventColumn() {
        TrapStore store;
        DlgTrap d(store, {}, Skin::forDisplayMode(1));
        d.show();
        QCOMPARE(d.minimumSize(), QSize(410, 366));
        const QRect table = d.table()->geometry();
        const QPoint ok = d.okButton()->pos();
        d.resize(710, 466);
        QCOMPARE(d.table()->geometry(), table.adjusted(0, 0, 300, 100));
        QCOMPARE(d.okButton()->pos(), ok + QPoint(300, 100));
        QTableView& t = *d.table();
        QTRY_COMPARE(t.columnViewportPosition(3) + t.columnWidth(3), t.viewport()->width());
    }

    void viewTrapListsEveryTrapEmptyTextsAsEmptyCells() {
        TrapStore store;
        store.add("03/05/2010 14:07:09", "10.0.0.1", "link <b>down</b>");
        store.add("03/05/2010 14:07:10", "10.0.0.2", "");
        // The byte E9 alone is not valid UTF-8. The cell must show U+00E9, so the stored text has
        // to be decoded as a one-byte Latin character set.
        store.add("03/05/2010 14:07:11", "10.0.0.3", "caf\xE9");
        store.add("03/05/2010 14:07:12", "10.0.0.4", "");
        int restored = 0;
        DlgTrap d(
                store, [&] { ++restored; }, Skin::forDisplayMode(1));
        d.show();
        // The second press must give the same four rows: the list is rebuilt at each press, not
        // appended to, and the callback runs once per press.
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(d.viewTrapButton(), Qt::LeftButton);
            QCOMPARE(restored, press);
            QCOMPARE(rows(d),
                     (QStringList{QStringLiteral("03/05/2010 14:07:09|10.0.0.1|link <b>down</b>"),
                                  QStringLiteral("03/05/2010 14:07:10|10.0.0.2|"),
                                  QStringLiteral("03/05/2010 14:07:11|10.0.0.3|caf\u00E9"),
                                  QStringLiteral("03/05/2010 14:07:12|10.0.0.4|")}));
        }
        const QAbstractItemModel* m = d.table()->model();
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(cutCellText(*d.table(), m->index(r, 1)), QString()); // a whole time stamp
            const QModelIndex icon = m->index(r, 0);
            QCOMPARE(icon.data(DlgTrap::kSlotRole).toInt(), r);
            QVERIFY(icon.data().toString().isEmpty());
            QVERIFY(!icon.data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        // Traps arriving while the viewer is open show at the next press.
        store.clear();
        store.add("03/05/2010 15:00:00", "10.0.0.9", "late");
        // The store now holds one trap but the model still has four rows, so the table keeps its
        // own copy between presses.
        QCOMPARE(m->rowCount(), 4);
        QTest::mouseClick(d.viewTrapButton(), Qt::LeftButton);
        QCOMPARE(rows(d), QStringList{QStringLiteral("03/05/2010 15:00:00|10.0.0.9|late")});
    }

    void clearTrapEmptiesListAndStore() {
        TrapStore store;
        store.add("03/05/2010 14:07:09", "10.0.0.1", "link down");
        DlgTrap d(store, {}, Skin::forDisplayMode(0));
        d.show();
        QTest::mouseClick(d.viewTrapButton(), Qt::LeftButton);
        QCOMPARE(d.table()->model()->rowCount(), 1);
        QTest::mouseClick(d.clearTrapButton(), Qt::LeftButton);
        QCOMPARE(d.table()->model()->rowCount(), 0);
        QCOMPARE(store.count(), uint64_t{0});
        QCOMPARE(store.visibleCount(), 0);
        QTest::mouseClick(d.viewTrapButton(), Qt::LeftButton);
        QCOMPARE(d.table()->model()->rowCount(), 0);
        store.add("03/05/2010 14:07:10", "10.0.0.1", "again");
        QCOMPARE(store.count(), uint64_t{1}); // the count starts again at 0
    }

    void okAndCloseEnd() {
        TrapStore store;
        // Pass 0 presses OK and pass 1 the close button. Each pass needs a new dialog, since the
        // first one ends hidden.
        for (int how = 0; how < 2; ++how) {
            DlgTrap d(store, {}, Skin::forDisplayMode(0));
            d.show();
            QTest::mouseClick(how == 0 ? d.okButton() : d.closeButton(), Qt::LeftButton);
            QVERIFY(!d.isVisible());
        }
    }
};

QTEST_MAIN(DlgTrapTest)
#include "trap_viewer_dialog_test.moc"
