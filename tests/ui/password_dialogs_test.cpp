#include "app/device_table.h"
#include "app/set_dialog_links.h"
#include "base/settings.h"
#include "dialogs/ui/dhcp_password_dialog.h"
#include "dialogs/ui/password_manager_dialog.h"
#include "dialogs/ui/secret_field.h"
#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"
#include "recording_operator.h"
#include "skin/skin_button.h"

#include <QLineEdit>
#include <QTest>

#include <sys/prctl.h>

using namespace corvane;

namespace {

struct Rig {
    test::RecordingOperator op;
    test::FakeSocketApi sockets;
    Settings settings;
    DeviceTable table{settings, op};
    InterfaceTable interfaces{0xBE46, 0xEFC064C8, sockets, op};
    Senders senders{interfaces, op};
    ProtocolState state;

    Rig() {
        DeviceRecord r = makeReplyRecord();
        setText(r.macText, "001122aabbcc");
        setText(r.ipText, "192.168.1.20");
        r.ipAddress = 0xC0A80114;
        r.dhcpState = kStateOn;
        r.interfaceVersion = 4;
        r.listState = Monitored;
        auto access = table.access();
        access.slot(0) = r;
        access.refreshRow(0);
        state.currentList = 1;
    }
    SetDialogLinks host{table, senders, state, op};
    SetDialogLinks& links() { return host; }
    bool sent() const { return state.pendingMac[0] != 0; }
};

} // namespace

class PasswordDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // First, while no password field has been shown in this process.
    void aShownPasswordFieldMakesTheProcessNotDumpable() {
        QCOMPARE(prctl(PR_GET_DUMPABLE), 1);
        Rig rig;
        CDlgPassword d(rig.links(), Skin::forDisplayMode(0));
        QCOMPARE(prctl(PR_GET_DUMPABLE), 1);
        d.show();
        QCOMPARE(prctl(PR_GET_DUMPABLE), 0);
        d.close();
        QCOMPARE(prctl(PR_GET_DUMPABLE), 0);
    }

    void wipeOverwritesTheTypedCharactersWhereTheyAre() {
        SecretField field;
        field.show();
        QTest::keyClicks(&field, QStringLiteral("admin"));
        const QString seen = field.text(); // shares the field's own buffer
        field.wipe();
        QVERIFY(field.text().isEmpty());
        QCOMPARE(seen, QString(5, QChar(0)));
    }

    void passwordManagerEnterChecksAndSends() {
        Rig rig;
        DlgDevicePasswordManager d(rig.links(), Skin::forDisplayMode(0));
        d.show();
        for (QLineEdit* e : {d.originalPassword(), d.newPassword(), d.confirmPassword()}) {
            QCOMPARE(e->echoMode(), QLineEdit::Password);
        }
        QTest::keyClick(d.newPassword(), Qt::Key_Return);
        QVERIFY(d.isVisible());
        QCOMPARE(rig.op.texts(),
                 std::vector<std::string>{"New password must be 1-20 \n characters long."});
        rig.op.clear();
        d.newPassword()->setText(QStringLiteral("Secret1"));
        d.confirmPassword()->setText(QStringLiteral("secret1"));
        QTest::keyClick(d.confirmPassword(), Qt::Key_Enter);
        QCOMPARE(rig.op.texts(), std::vector<std::string>{"Confirm password fail"});
        QVERIFY(!rig.sent());
        rig.op.clear();
        d.confirmPassword()->setText(QStringLiteral("Secret1"));
        d.originalPassword()->setText(QStringLiteral("admin"));
        QTest::keyClick(d.originalPassword(), Qt::Key_Return);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(rig.sent());
        // Sent: the fields no longer hold the passwords.
        for (QLineEdit* e : {d.originalPassword(), d.newPassword(), d.confirmPassword()}) {
            QVERIFY(e->text().isEmpty());
        }
    }

    void dhcpPromptSendsEvenAnEmptyPassword() {
        Rig rig;
        CDlgPassword d(rig.links(), Skin::forDisplayMode(1));
        d.show();
        QCOMPARE(d.password()->echoMode(), QLineEdit::Password);
        QCOMPARE(d.password()->maxLength(), 20);
        QTest::keyClick(d.password(), Qt::Key_Return);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(rig.sent());
    }

    void escapeAndCancelSendNothing() {
        Rig rig;
        for (int how = 0; how < 2; ++how) {
            DlgDevicePasswordManager pm(rig.links(), Skin::forDisplayMode(0));
            CDlgPassword prompt(rig.links(), Skin::forDisplayMode(0));
            pm.show();
            prompt.show();
            prompt.password()->setText(QStringLiteral("admin"));
            if (how == 0) {
                QTest::keyClick(pm.newPassword(), Qt::Key_Escape);
                QTest::keyClick(prompt.password(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(pm.cancelButton(), Qt::LeftButton);
                QTest::mouseClick(prompt.closeButton(), Qt::LeftButton);
            }
            QCOMPARE(pm.result(), int(QDialog::Rejected));
            QCOMPARE(prompt.result(), int(QDialog::Rejected));
        }
        QVERIFY(!rig.sent());
        QVERIFY(rig.op.messages().empty());
    }
};

QTEST_MAIN(PasswordDialogsTest)
#include "password_dialogs_test.moc"
