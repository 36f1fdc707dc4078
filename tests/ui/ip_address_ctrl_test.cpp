#include "dialogs/ui/ip_address_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

using namespace corvane;

class IpAddressCtrlTest : public QObject {
    Q_OBJECT
private:
    CIPAddressCtrlExtend* input_ = nullptr;

    void typeIntoFocus(const QString& keys) {
        for (QChar c : keys) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }

private slots:
    void init() {
        input_ = new CIPAddressCtrlExtend;
        input_->resize(160, 22);
        input_->show();
        input_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(input_));
        input_->field(0)->setFocus();
    }
    void cleanup() { delete input_; }

    void pastesOnlyWhatCanBeginAnOctet_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("field");
        QTest::newRow("192") << "192"
                             << "192";
        QTest::newRow("256") << "256"
                             << "";
        QTest::newRow("300") << "300"
                             << "";
        QTest::newRow("255") << "255"
                             << "255";
        QTest::newRow("2555 cut by the field") << "2555"
                                               << "255";
        QTest::newRow("0255 cut by the field") << "0255"
                                               << "025";
        QTest::newRow("dotted address") << "1.2.3.4"
                                        << "";
        QTest::newRow("12a") << "12a"
                             << "";
        QTest::newRow("7") << "7"
                           << "7";
        QTest::newRow("42") << "42"
                            << "42";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pastesOnlyWhatCanBeginAnOctet() {
        QFETCH(QString, clipboard);
        QFETCH(QString, field);
        QApplication::clipboard()->setText(clipboard);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QTest::keyClick(input_->field(0), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(input_->field(0)->text(), field);
    }

    // The context menu's Paste goes through the same rule.
    void contextMenuPasteIsFiltered() {
        QApplication::clipboard()->setText(QStringLiteral("999"));
        CEditExtend* f = input_->field(1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                f->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f, &event);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
        QVERIFY(paste != nullptr);
        paste->trigger();
        menu->close();
        QCOMPARE(f->text(), QString());
        QApplication::clipboard()->setText(QStringLiteral("99"));
        f->filteredPaste();
        QCOMPARE(f->text(), QStringLiteral("99"));
    }

    void valueHasTheFirstFieldInTheTopByte() {
        input_->setAddress(0xC0A80A01u);
        QCOMPARE(input_->field(0)->text(), QStringLiteral("192"));
        QCOMPARE(input_->field(3)->text(), QStringLiteral("1"));
        QCOMPARE(input_->address(), 0xC0A80A01u);
        QCOMPARE(input_->filledFieldCount(), 4);
        input_->clearAddress();
        QCOMPARE(input_->filledFieldCount(), 0);
        QCOMPARE(input_->address(), 0u);
    }

    void typingMovesOnAtADotOrTheThirdDigit_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<uint>("address");
        QTest::newRow("dots") << "10.0.1.20" << 0x0A000114u;
        QTest::newRow("third digits") << "192168100200" << 0xC0A864C8u;
        QTest::newRow("dot after three digits") << "192.168.1.2" << 0xC0A80102u;
        QTest::newRow("letters ignored") << "1x0.2.3.4" << 0x0A020304u;
    }
    void typingMovesOnAtADotOrTheThirdDigit() {
        QFETCH(QString, keys);
        QFETCH(uint, address);
        typeIntoFocus(keys);
        QCOMPARE(input_->address(), address);
    }

    void fieldAboveAnOctetReadsAs255() {
        typeIntoFocus(QStringLiteral("300"));
        QCOMPARE(input_->field(0)->text(), QStringLiteral("255")); // shown so on leaving
        QCOMPARE(input_->address() >> 24, 255u);
    }

    void backspaceInAnEmptyFieldGoesBack() {
        typeIntoFocus(QStringLiteral("12."));
        QCOMPARE(QApplication::focusWidget(), input_->field(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), input_->field(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(input_->field(0)->text(), QStringLiteral("1"));
    }
};

QTEST_MAIN(IpAddressCtrlTest)
#include "ip_address_ctrl_test.moc"
