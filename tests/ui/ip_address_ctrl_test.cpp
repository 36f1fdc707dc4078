#include "dialogs/ui/ip_address_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <array>

using namespace corvane;

class IpAddressCtrlTest : public QObject {
    Q_OBJECT
private:
    CIPAddressCtrlExtend* input_ = nullptr;

    // Looks the focus widget up again for each character, because a dot or a third digit hands the
    // focus to the next field. Holding on to the first widget would type the whole address into
    // one field.
    void typeIntoFocus(const QString& keys) {
        for (QChar c : keys) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }

private slots:
    // One Tab stop: Tab and Shift+Tab enter at the first field and leave the
    // whole input from any field; '.' and the arrows at a field's edge move
    // between the fields.
    void isOneTabStopWalkedWithDotsAndArrows() {
        QWidget form;
        auto* before = new QLineEdit(&form);
        auto* input = new CIPAddressCtrlExtend(&form);
        auto* after = new QLineEdit(&form);
        input->setAccessibleName(QStringLiteral("Gateway"));
        input->move(0, 30);
        after->move(0, 60);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input->field(0)));
        QCOMPARE(input->field(2)->accessibleName(), QStringLiteral("Gateway octet 3"));
        typeIntoFocus(QStringLiteral("10.9"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input->field(2)));
        QTest::keyClicks(input->field(2), QStringLiteral("0"));
        QCOMPARE(input->field(2)->text(), QStringLiteral("0"));
        QTest::keyClick(input->field(2), Qt::Key_Left);
        QTest::keyClick(input->field(2), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input->field(1)));
        QTest::keyClick(input->field(1), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input->field(0)));
        input->field(3)->setFocus(Qt::MouseFocusReason); // a click still reaches any field
        QTest::keyClick(input->field(3), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(before));
        QCOMPARE(input->address(), (10u << 24) | (9u << 16));
    }

    void init() {
        input_ = new CIPAddressCtrlExtend;
        input_->resize(160, 22);
        input_->show();
        input_->activateWindow();
        // Keyboard focus exists only in the active window. Before activation
        // QApplication::focusWidget() can be null, and typeIntoFocus() would have nowhere to send
        // its keys.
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
        // The cut to three characters comes before the range check: 2555 as a whole is above 255
        // and would be refused, but its first three digits pass.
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
        // Reading the text back tells a clipboard that did not take the text apart from a filter
        // that gave the wrong result.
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
        // The popup may need some turns of the event loop before it is active, so this polls
        // instead of looking once.
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
        QVERIFY(paste != nullptr);
        paste->trigger();
        menu->close();
        // 999 is above 255, so nothing is inserted. The 99 pasted next into the same field proves
        // that it does accept text, and that the empty result came from the rule.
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

    // Typing starts in the first field with its text selected, as after a
    // click and Ctrl+A into a filled input.
    void typingMovesOnAtADotOrTheThirdDigit_data() {
        QTest::addColumn<uint>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<uint>("address");
        QTest::newRow("dots") << 0u << "10.0.1.20" << 0x0A000114u;
        QTest::newRow("third digits") << 0u << "192168100200" << 0xC0A864C8u;
        // The third digit has already moved the focus, so the dot after it must be swallowed. If
        // it moved on again, 168 would land in the third field.
        QTest::newRow("dot after three digits") << 0u << "192.168.1.2" << 0xC0A80102u;
        QTest::newRow("letters ignored") << 0u << "1x0.2.3.4" << 0x0A020304u;
        QTest::newRow("over a filled mask") << 0xFFFFFF00u << "255.0.255.0" << 0xFF00FF00u;
        QTest::newRow("all full over a filled one")
                << 0xFFFFFF00u << "255.255.255.255" << 0xFFFFFFFFu;
        QTest::newRow("short octets over a filled one")
                << 0xFFFFFF00u << "10.9.0.10" << 0x0A09000Au;
        // The start value is 192.168.1.1. The first dot leaves 10 for the second field, the second
        // dot leaves that field with its old 168, so the result is 10.168.7.8.
        QTest::newRow("two dots still move twice") << 0xC0A80101u << "10..7.8" << 0x0AA80708u;
    }
    void typingMovesOnAtADotOrTheThirdDigit() {
        QFETCH(uint, start);
        QFETCH(QString, keys);
        QFETCH(uint, address);
        // Rows that start at 0 type into the empty input from init(), with nothing to select.
        if (start != 0) {
            input_->setAddress(start);
            input_->field(0)->selectAll();
        }
        typeIntoFocus(keys);
        QCOMPARE(input_->address(), address);
    }

    // Only the input that holds the focus shows the focus frame: moving on
    // to another input takes it away from the first.
    void focusFrameFollowsTheFocus() {
        QWidget form;
        form.resize(170, 90);
        std::array<CIPAddressCtrlExtend*, 3> inputs{};
        for (int i = 0; i < 3; ++i) {
            inputs[static_cast<size_t>(i)] = new CIPAddressCtrlExtend(&form);
            inputs[static_cast<size_t>(i)]->setGeometry(0, 30 * i, 160, 22);
        }
        auto [left, focused, untouched] = inputs;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        left->field(2)->setFocus();
        QTRY_VERIFY(left->field(2)->hasFocus());
        focused->field(0)->setFocus();
        QTRY_VERIFY(focused->field(0)->hasFocus());
        // Samples one pixel on the left edge at half height, where the frame is drawn. The third
        // input is given no focus here, so its pixel is the reference for the unfocused look.
        auto frame = [](CIPAddressCtrlExtend* input) {
            return input->grab().toImage().pixel(0, input->height() / 2);
        };
        QCOMPARE(frame(left), frame(untouched));
        QVERIFY(frame(focused) != frame(untouched));
    }

    // Typing lets 300 in, unlike pasting. The third digit moves the focus on, and leaving the
    // field turns its text into 255.
    void fieldAboveAnOctetReadsAs255() {
        typeIntoFocus(QStringLiteral("300"));
        QCOMPARE(input_->field(0)->text(), QStringLiteral("255")); // shown so on leaving
        QCOMPARE(input_->address() >> 24, 255u);
    }

    // Placed narrower than it needs, every field still holds "255" whole.
    void everyFieldHoldsThreeDigits() {
        // 80 pixels are less than the input needs, so it must widen itself to at least its size
        // hint.
        input_->setGeometry(0, 0, 80, 22);
        input_->setAddress(0xFFFFFFFFu);
        QVERIFY(input_->width() >= input_->sizeHint().width());
        for (int i = 0; i < 4; ++i) {
            QLineEdit* f = input_->field(i);
            QVERIFY2(f->fontMetrics().horizontalAdvance(QStringLiteral("255")) + 4 <= f->width(),
                     qPrintable(QString::number(f->width())));
        }
    }

    void backspaceInAnEmptyFieldGoesBack() {
        typeIntoFocus(QStringLiteral("12."));
        QCOMPARE(QApplication::focusWidget(), input_->field(1));
        // The first Backspace only moves the focus back. If it also deleted, 12 would lose both
        // digits after the second one, instead of ending as 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), input_->field(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(input_->field(0)->text(), QStringLiteral("1"));
    }
};

QTEST_MAIN(IpAddressCtrlTest)
#include "ip_address_ctrl_test.moc"
