#include "app/device_table.h"
#include "app/set_dialog_links.h"
#include "app/switch_requests.h"
#include "base/settings.h"
#include "dialogs/address_checks.h"
#include "dialogs/ui/dhcp_password_dialog.h"
#include "dialogs/ui/password_manager_dialog.h"
#include "dialogs/ui/secret_field.h"
#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"
#include "recording_operator.h"
#include "skin/skin_button.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <sys/prctl.h>

#include <optional>

using namespace corvane;

namespace {

DeviceRecord switchAt(const char* mac, const char* ip, ListState list) {
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, mac);
    setText(r.ipText, ip);
    r.ipAddress = parseDottedAddress(ip);
    r.dhcpState = kStateOn;
    r.interfaceVersion = 4;
    r.listState = list;
    return r;
}

struct Rig {
    test::RecordingOperator op;
    test::FakeSocketApi sockets;
    Settings settings;
    DeviceTable table{settings, op};
    InterfaceTable interfaces{0xBE46, 0xEFC064C8, sockets, op};
    Senders senders{interfaces, op};
    ProtocolState state;
    SwitchRequests requests{table, senders, state};

    // The switches in their slots; the dialogs are for the one in `chosen`.
    explicit Rig(const std::vector<DeviceRecord>& switches = {switchAt("001122aabbcc",
                                                                       "192.168.1.20", Monitored)},
                 int chosen = 0) {
        auto access = table.access();
        for (size_t i = 0; i < switches.size(); ++i) {
            access.slot(static_cast<int>(i)) = switches[i];
            access.refreshRow(static_cast<int>(i));
        }
        state.currentSwitch = table.idOf(chosen);
        host.emplace(table, requests, state.currentSwitch, op);
    }
    std::optional<SetDialogLinks> host; // once the switch is in its slot
    SetDialogLinks& links() { return *host; }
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

    // Unlike the password manager, this prompt has no minimum length. The upper limit of 20 is
    // kept by the field itself through maxLength.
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

    // The operator types the passwords, Tabs to Cancel and presses Enter:
    // Cancel is pressed, nothing is sent. Space presses the focused button
    // too; Enter in a field still presses OK.
    void enterOrSpaceOnCancelPressesCancelAndSendsNothing() {
        Rig rig;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            DlgDevicePasswordManager d(rig.links(), Skin::forDisplayMode(0));
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.originalPassword()));
            for (const char* text : {"admin", "Secret1", "Secret1"}) {
                QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.okButton()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.cancelButton()));
            QTest::keyClick(d.cancelButton(), key);
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
        QVERIFY(!rig.sent());
        QVERIFY(rig.op.messages().empty());
    }

    // Every dialog speaks its caption, not the window text they all share,
    // and every field its painted label.
    void screenReadersHearTheCaptionAndTheLabels() {
        Rig rig;
        DlgDevicePasswordManager pm(rig.links(), Skin::forDisplayMode(0));
        CDlgPassword prompt(rig.links(), Skin::forDisplayMode(1));
        QCOMPARE(pm.windowTitle(), QStringLiteral("Utility Settings"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&pm)->text(QAccessible::Name),
                 QStringLiteral("Device Password Manager"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&prompt)->text(QAccessible::Name),
                 QStringLiteral("Dhcp Refresh"));
        QCOMPARE(pm.confirmPassword()->accessibleName(), QStringLiteral("Confirm Password"));
        QCOMPARE(prompt.password()->accessibleName(), QStringLiteral("Password"));
        QCOMPARE(pm.closeButton()->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(pm.minimiseButton()->accessibleName(), QStringLiteral("Minimise"));
    }

    void escapeAndCancelSendNothing() {
        Rig rig;
        // The first pass leaves by Escape, the second by the buttons. Both share one Rig, so the
        // checks after the loop catch a request or message from either pass.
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

    // The search step of a running upgrade empties the Discovery List and
    // compacts the slots while a dialog is open; OK must still go to the
    // switch the dialog was opened for, or to none.
    void listsRebuiltWhileADialogIsOpenNeverRedirectItsRequest() {
        const std::vector<DeviceRecord> lan = {switchAt("00c0f2000001", "10.9.0.1", Discovered),
                                               switchAt("00c0f20000aa", "10.9.0.10", Monitored),
                                               switchAt("00c0f20000bb", "10.9.0.11", Monitored)};
        {
            Rig rig(lan, 1);
            DlgDevicePasswordManager pm(rig.links(), Skin::forDisplayMode(0));
            pm.show();
            pm.originalPassword()->setText(QStringLiteral("admin"));
            pm.newPassword()->setText(QStringLiteral("Secret1"));
            pm.confirmPassword()->setText(QStringLiteral("Secret1"));
            rig.table.clearDiscovered();
            QTest::keyClick(pm.originalPassword(), Qt::Key_Return);
            QCOMPARE(std::string(rig.state.pendingMac), std::string("00c0f20000aa"));
        }
        {
            Rig rig(lan, 1);
            CDlgPassword prompt(rig.links(), Skin::forDisplayMode(0));
            prompt.show();
            rig.table.clearDiscovered();
            QTest::keyClick(prompt.password(), Qt::Key_Return);
            QCOMPARE(std::string(rig.state.pendingMac), std::string("00c0f20000aa"));
        }
        {
            // The dialog's own switch went with the Discovery List.
            Rig rig(lan, 0);
            CDlgPassword prompt(rig.links(), Skin::forDisplayMode(0));
            prompt.show();
            rig.table.clearDiscovered();
            QTest::keyClick(prompt.password(), Qt::Key_Return);
            QVERIFY(!rig.sent());
            QVERIFY(prompt.isVisible());
            QCOMPARE(rig.op.texts(),
                     std::vector<std::string>{"The switch is no longer in the list."});
        }
    }
};

QTEST_MAIN(PasswordDialogsTest)
#include "password_dialogs_test.moc"
