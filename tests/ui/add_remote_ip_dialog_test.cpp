/*
 * Tests the dialog that turns a typed address into a device record in a slot owned by the caller.
 * The slot starts out filled with a marker pattern, so the tests can tell an untouched slot from a
 * filled one. Refused input and each way of cancelling must leave it as it was; only an accepted
 * address may write to it.
 */
#include "dialogs/address_checks.h"
#include "dialogs/ui/add_remote_ip_dialog.h"
#include "dialogs/ui/ip_address_ctrl.h"
#include "protocol/device_record.h"
#include "recording_operator.h"
#include "skin/skin_button.h"

#include <QTest>

#include <cstring>

using namespace corvane;

class AddRemoteIpDialogTest : public QObject {
    Q_OBJECT
private:
    // Every byte is 0x5A, so a field the dialog clears differs from one it never wrote.
    static DeviceRecord marked() {
        DeviceRecord r{};
        std::memset(&r, 0x5A, sizeof r);
        return r;
    }
    // Compares raw bytes, padding included, so a write anywhere in the record shows.
    static bool same(const DeviceRecord& a, const DeviceRecord& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

private slots:
    void enterRefusesThenFillsTheSlot() {
        DeviceRecord slot = marked();
        test::RecordingOperator op;
        Add_remoteIP d(slot, op, Skin::forDisplayMode(0));
        d.show();
        QCOMPARE(d.address()->filledFieldCount(), 0);
        QTest::keyClick(d.address()->field(0), Qt::Key_Return);
        QVERIFY(d.isVisible());
        d.address()->setAddress(parseDottedAddress("192.0.0.1"));
        QTest::keyClick(d.address()->field(3), Qt::Key_Enter);
        QVERIFY(d.isVisible());
        // One message for Return on the empty control and one for keypad Enter on 192.0.0.1.
        QCOMPARE(op.messages(),
                 (std::vector<test::ShownMessage>(2, {"Invalid IP address.", "Error", 80})));
        QVERIFY(same(slot, marked()));
        d.address()->setAddress(parseDottedAddress("10.0.0.1"));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(std::string(fieldText(slot.ipText)), std::string("10.0.0.1"));
        QCOMPARE(slot.ipAddress, 0x0A000001u);
        QCOMPARE(slot.protocolId, 0x01945AE0u);
        QCOMPARE(slot.listState, int(Monitored));
        QCOMPARE(slot.knownMarker, 0);
        QCOMPARE(slot.macText[0], '\0');
    }

    void cancelEscapeAndCloseLeaveTheSlot() {
        // 0 is the Cancel button, 1 is Escape inside an address field, 2 is the title bar's close
        // button.
        for (int how = 0; how < 3; ++how) {
            DeviceRecord slot = marked();
            test::RecordingOperator op;
            Add_remoteIP d(slot, op, Skin::forDisplayMode(1));
            d.show();
            d.address()->setAddress(parseDottedAddress("10.0.0.1"));
            if (how == 0) {
                QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
            } else if (how == 1) {
                QTest::keyClick(d.address()->field(1), Qt::Key_Escape);
            } else {
                QTest::mouseClick(d.closeButton(), Qt::LeftButton);
            }
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QVERIFY(same(slot, marked()));
        }
    }
};

QTEST_MAIN(AddRemoteIpDialogTest)
#include "add_remote_ip_dialog_test.moc"
