#include "app/address_change.h"
#include "app/device_table.h"
#include "app/set_dialog_links.h"
#include "app/switch_requests.h"
#include "base/settings.h"
#include "dialogs/address_checks.h"
#include "dialogs/ui/device_setting_dialog.h"
#include "dialogs/ui/ip_address_ctrl.h"
#include "fake_socket_api.h"
#include "protocol/interface_table.h"
#include "protocol/protocol_state.h"
#include "protocol/senders.h"
#include "recording_operator.h"
#include "skin/skin_button.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <optional>

using namespace corvane;

namespace {

// Bits 23, 24 and 25 together, 0x03800000. The cases below leave some of them out to see which
// fields go.
constexpr uint32_t kLldpKeySnmp = 0x00800000 | 0x01000000 | 0x02000000;
constexpr uint32_t kTrapEditable = 0x40;

// A monitored switch with every editable text filled in, DHCP and SNMP off and LLDP on. Tests
// change single fields of it before handing it to the rig, so each expectation can be traced to
// one difference.
DeviceRecord sampleSwitch(uint32_t caps) {
    DeviceRecord r = makeReplyRecord();
    setText(r.macText, "001122aabbcc");
    setText(r.productName, "GS-2210");
    setText(r.systemName, "core-sw");
    setText(r.location, "rack 4");
    setText(r.ipText, "192.168.1.20");
    r.ipAddress = parseDottedAddress("192.168.1.20");
    setText(r.maskText, "255.255.255.0");
    setText(r.gatewayText, "192.168.1.1");
    setText(r.trapText, "192.168.1.5");
    setText(r.systemKey, "key1");
    r.groupInterval = 300;
    r.dhcpState = kStateOff;
    r.lldpState = kStateOn;
    r.snmpState = kStateOff;
    r.interfaceVersion = 2;
    r.capabilities[0] = caps;
    r.listState = Monitored;
    return r;
}

// What the running utility says of an address change, scripted; and what
// the dialog handed it to follow.
struct FakeGuard : AddressChangeGuard {
    AddressChange says;
    int followed = 0;
    uint32_t revertTo = 0;
    AddressChange check(const SwitchId&, const SetRequest& request) override {
        AddressChange c = says;
        c.to = request.record.ipAddress;
        return c;
    }
    void follow(const SwitchId&, const AddressChange&, SetOutcome revert) override {
        ++followed;
        revertTo = revert.request.record.ipAddress;
    }
};

// The running parts a dialog reaches: a table with the switch in slot 0, no
// adapters (a send finds no address and says so), the protocol state.
struct Rig {
    test::RecordingOperator op;
    test::FakeSocketApi sockets;
    Settings settings;
    DeviceTable table{settings, op};
    InterfaceTable interfaces{0xBE46, 0xEFC064C8, sockets, op};
    Senders senders{interfaces, op};
    ProtocolState state;

    // The dialog's list is the one the record is in.
    explicit Rig(const DeviceRecord& r, AddressChangeGuard* guard = nullptr) {
        auto access = table.access();
        access.slot(0) = r;
        access.refreshRow(0);
        state.currentSwitch = table.idOf(0);
        host.emplace(table, requests, state.currentSwitch, op, guard);
    }
    SwitchRequests requests{table, senders, state};
    std::optional<SetDialogLinks> host; // once the switch is in its slot
    SetDialogLinks& links() { return *host; }
};

} // namespace

class DeviceSettingDialogTest : public QObject {
    Q_OBJECT
private slots:
    void layoutsHideTheirFields_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("caps");
        QTest::addColumn<QStringList>("labels");
        // The six labels that every layout starts with. Each row adds its own, in the order the
        // dialog must show them.
        const QString common = QStringLiteral("Product Name,IP Address,MAC Address,Gateway,"
                                              "Subnet Mask,System Name");
        // Display mode 0 leaves out LLDP, System Key and SNMP even though bits 23 to 25 are all
        // set.
        QTest::newRow("display mode 0")
                << 0 << uint(kLldpKeySnmp | kTrapEditable)
                << (common + QStringLiteral(",Location,Trap IP,Group Interval,DHCP,Password"))
                           .split(QLatin1Char(','));
        // Trap IP is expected here although kTrapEditable is not set: that bit does not decide
        // whether the field is shown.
        QTest::newRow("display mode 1, bits 23-25")
                << 1 << uint(kLldpKeySnmp)
                << (common + QStringLiteral(",Trap IP,Group Interval,DHCP,LLDP,System Key,SNMP,"
                                            "Password"))
                           .split(QLatin1Char(','));
        // Bits 23 and 25 without bit 24. Losing that one bit removes Trap IP, LLDP, System Key and
        // SNMP together, so the full layout needs all three.
        QTest::newRow("display mode 1, other switch")
                << 1 << uint(0x00800000 | 0x02000000)
                << (common + QStringLiteral(",Group Interval,DHCP,Password"))
                           .split(QLatin1Char(','));
    }
    void layoutsHideTheirFields() {
        QFETCH(int, mode);
        QFETCH(uint, caps);
        QFETCH(QStringList, labels);
        // Declared before the dialog so that it outlives it; the dialog works on the rig's links.
        Rig rig(sampleSwitch(caps));
        CDlgDeviceSetting d(rig.links(), mode, Skin::forDisplayMode(mode));
        d.show();
        QStringList shown;
        for (const SkinField& f : d.fields()) {
            shown << f.label;
            QVERIFY(f.widget && f.widget->isVisible());
            // Every label sits on its field's row, left of it.
            QCOMPARE(f.labelRect().center().y(), f.field.center().y());
            QVERIFY(f.labelRect().right() < f.field.left());
        }
        QCOMPARE(shown, labels);
        // A hidden field keeps its value for the request.
        QCOMPARE(d.location()->text(), QStringLiteral("rack 4"));
        QCOMPARE(d.location()->isVisible(), labels.contains(QStringLiteral("Location")));
        QCOMPARE(d.systemKey()->isVisible(), labels.contains(QStringLiteral("System Key")));
        QVERIFY(d.height() > d.fields().back().field.bottom() + 30); // room for the buttons
    }

    void openingEnablesFromRecordAndCapabilities() {
        // Bit 6 makes the trap address editable and bit 23 is set without 24 and 25, so LLDP and
        // System Key can be told apart below.
        DeviceRecord r = sampleSwitch(kTrapEditable | 0x00800000);
        // An interval of -1 must give an empty, disabled field, not the text "-1".
        r.groupInterval = -1;
        r.snmpState = kStateNotReported;
        r.mark = kRedMark;
        Rig rig(r);
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        QVERIFY(d.ipAddress()->isEnabled());
        QCOMPARE(d.ipAddress()->address(), parseDottedAddress("192.168.1.20"));
        QCOMPARE(d.subnetMask()->address(), parseDottedAddress("255.255.255.0"));
        QVERIFY(d.trapIp()->isEnabled());
        QVERIFY(!d.groupInterval()->isEnabled());
        QVERIFY(d.groupInterval()->text().isEmpty());
        QVERIFY(!d.systemName()->isEnabled()); // red mark
        QVERIFY(!d.location()->isEnabled());
        QVERIFY(d.dhcpOff()->isChecked() && !d.dhcpOn()->isChecked());
        // A state the switch did not report leaves both buttons unchecked, so the dialog does not
        // pass off a guess as the current setting.
        QVERIFY(!d.snmpOn()->isEnabled() && !d.snmpOn()->isChecked() && !d.snmpOff()->isChecked());
        QVERIFY(d.lldpOn()->isEnabled() && d.lldpOn()->isChecked());
        QVERIFY(!d.systemKey()->isEnabled()); // no bit 24
        QVERIFY(d.productName()->isReadOnly() && d.macAddress()->isReadOnly());
        QCOMPARE(d.macAddress()->text(), QStringLiteral("001122aabbcc"));
        QCOMPARE(d.systemName()->maxLength(), 20);
        QCOMPARE(d.password()->maxLength(), 20);
        QCOMPARE(d.systemKey()->maxLength(), 20);
        QCOMPARE(d.password()->echoMode(), QLineEdit::Password);
        QCOMPARE(d.systemKey()->echoMode(), QLineEdit::Password);
        // The password starts empty; the record's values never fill it in.
        QVERIFY(d.password()->text().isEmpty());
    }

    // Read-only values read like labels and take no focus; the dialog opens
    // with the focus in Password, the one field every change needs.
    void valuesReadLikeLabelsAndTheFocusStartsInPassword() {
        Rig rig(sampleSwitch(kLldpKeySnmp));
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        d.activateWindow();
        // focusWidget() is null until the window is active, so the checks have to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(QApplication::focusWidget(), d.password());
        for (QLineEdit* value : {d.productName(), d.macAddress()}) {
            QVERIFY(value->isReadOnly());
            QCOMPARE(value->focusPolicy(), Qt::NoFocus);
            QVERIFY(!value->hasFrame());
            // A fully transparent base lets the dialog's background show through, as it does
            // behind a label.
            QCOMPARE(value->palette().color(QPalette::Base).alpha(), 0);
        }
        for (int i = 0; i < 20; ++i) {
            // Each Tab goes to whichever widget has the focus at that moment, so the walk follows
            // the dialog's own tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != d.productName());
            QVERIFY(QApplication::focusWidget() != d.macAddress());
        }
    }

    void dhcpOnInTheDiscoveryListGreysNameAndMac() {
        DeviceRecord r = sampleSwitch(kLldpKeySnmp);
        r.dhcpState = kStateOn;
        r.listState = Discovered;
        Rig rig(r);
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        QVERIFY(d.form().productName.greyed && d.form().macAddress.greyed);
        QCOMPARE(d.macAddress()->palette().color(QPalette::Text),
                 Skin::forDisplayMode(0).palette().greyedText);
        for (auto* a : {d.ipAddress(), d.gateway(), d.subnetMask()}) {
            QVERIFY(!a->isEnabled());
        }
    }

    void radioButtonsMoveTheEnabling() {
        Rig rig(sampleSwitch(kLldpKeySnmp | kTrapEditable));
        // Mode 1 with bits 23 to 25 set is the layout that shows all three radio pairs.
        CDlgDeviceSetting d(rig.links(), 1, Skin::forDisplayMode(1));
        d.show();
        // With DHCP on the switch gets its addresses from a server, so the three address fields
        // are disabled; turning it off must bring them back.
        QTest::mouseClick(d.dhcpOn(), Qt::LeftButton);
        QVERIFY(d.dhcpOn()->isChecked() && !d.dhcpOff()->isChecked());
        for (auto* a : {d.ipAddress(), d.gateway(), d.subnetMask()}) {
            QVERIFY(!a->isEnabled());
        }
        QTest::mouseClick(d.dhcpOff(), Qt::LeftButton);
        QVERIFY(d.ipAddress()->isEnabled() && d.gateway()->isEnabled());
        QVERIFY(d.systemKey()->isEnabled());
        QTest::mouseClick(d.lldpOff(), Qt::LeftButton);
        // System Key follows the LLDP choice even when bit 24 allows it, so both are needed for it
        // to be enabled.
        QVERIFY(!d.systemKey()->isEnabled() && d.lldpOff()->isChecked());
        QTest::mouseClick(d.lldpOn(), Qt::LeftButton);
        QVERIFY(d.systemKey()->isEnabled());
        // The pairs are separate: SNMP moves only its own check mark.
        QTest::mouseClick(d.snmpOn(), Qt::LeftButton);
        QVERIFY(d.snmpOn()->isChecked() && !d.snmpOff()->isChecked());
        QVERIFY(d.lldpOn()->isChecked() && d.dhcpOff()->isChecked());
    }

    void enterAndEscapeDoNothing() {
        Rig rig(sampleSwitch(kLldpKeySnmp));
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        d.password()->setText(QStringLiteral("admin"));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Sent to the field and then to the dialog itself, because a plain QDialog closes on
            // Escape and presses its default button on Return. The password is filled in, so a
            // stray OK would not be stopped by the length check.
            QTest::keyClick(d.password(), key);
            QTest::keyClick(&d, key);
        }
        QVERIFY(d.isVisible());
        QVERIFY(rig.op.messages().empty());
        // An empty pending MAC means that no request was started.
        QCOMPARE(rig.state.pendingMac[0], '\0');
    }

    // Enter on a focused button is ignored here too; Space presses it.
    void onAFocusedButtonOnlySpacePresses() {
        Rig rig(sampleSwitch(kLldpKeySnmp));
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        d.password()->setText(QStringLiteral("admin"));
        d.cancelButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.cancelButton(), Qt::Key_Return);
        QTest::keyClick(d.okButton(), Qt::Key_Enter);
        QVERIFY(d.isVisible());
        QTest::keyClick(d.cancelButton(), Qt::Key_Space);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(rig.state.pendingMac[0], '\0');
    }

    // Tab visits each field once: an address is one stop, a radio pair is
    // one stop; a screen reader hears which pair a radio button belongs to.
    void tabVisitsEveryFieldOnceAndTheRadiosAreNamedByTheirPair() {
        Rig rig(sampleSwitch(kLldpKeySnmp | kTrapEditable));
        CDlgDeviceSetting d(rig.links(), 1, Skin::forDisplayMode(1));
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.ipAddress()->setFocus(Qt::TabFocusReason);
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            QWidget* at = QApplication::focusWidget();
            names << QAccessible::queryAccessibleInterface(at)->text(QAccessible::Name);
            QTest::keyClick(at, Qt::Key_Tab);
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("IP Address octet 1"),
                              QStringLiteral("Gateway octet 1"),
                              QStringLiteral("Subnet Mask octet 1"), QStringLiteral("System Name"),
                              QStringLiteral("Trap IP octet 1"), QStringLiteral("Group Interval"),
                              QStringLiteral("DHCP Disable"), QStringLiteral("LLDP Enable"),
                              QStringLiteral("System Key"), QStringLiteral("SNMP Disable"),
                              QStringLiteral("Password"), QStringLiteral("OK")}));
        QCOMPARE(d.dhcpOn()->accessibleName(), QStringLiteral("DHCP Enable"));
        QCOMPARE(d.snmpOff()->accessibleName(), QStringLiteral("SNMP Disable"));
    }

    void okRefusesOrSendsAndCloses() {
        Rig rig(sampleSwitch(kLldpKeySnmp));
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QVERIFY(d.isVisible());
        QCOMPARE(rig.op.messages(),
                 (std::vector<test::ShownMessage>{
                         {"Password must be 1-20 \n characters long.", "Error", 80}}));
        rig.op.clear();
        d.password()->setText(QStringLiteral("admin"));
        d.ipAddress()->setAddress(parseDottedAddress("192.168.1.1")); // the gateway's address
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QCOMPARE(rig.op.texts(), std::vector<std::string>{"Device IP can't same as\nGateway IP."});
        // Refused: the field keeps what was typed, the form holds no copy.
        QCOMPARE(d.password()->text(), QStringLiteral("admin"));
        QVERIFY(d.form().password.text.empty());
        rig.op.clear();
        d.ipAddress()->setAddress(parseDottedAddress("192.168.1.30"));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        // Sent (the rig has no adapter, which the sender reports) and closed.
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(std::string(rig.state.pendingMac), std::string("001122aabbcc"));
        QCOMPARE(rig.op.messages().size(), size_t(1));
        QVERIFY(d.password()->text().isEmpty());
    }

    // A new address: refused as the utility says, asked about when it
    // leaves the subnets (closing the box keeps the dialog open, nothing
    // sent), and once sent followed with the old address kept for a revert.
    void aNewAddressIsCheckedAskedAboutAndFollowed() {
        FakeGuard guard;
        Rig rig(sampleSwitch(kLldpKeySnmp), &guard);
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        d.password()->setText(QStringLiteral("admin"));
        d.ipAddress()->setAddress(parseDottedAddress("192.168.1.30"));
        guard.says.changes = true;
        guard.says.refusal = errorRefusal("IP address already in use by MAC 001122000001");
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QVERIFY(d.isVisible());
        QCOMPARE(rig.op.texts(),
                 std::vector<std::string>{"IP address already in use by MAC 001122000001"});

        rig.op.clear();
        guard.says.refusal.reset();
        guard.says.outsideSubnets = true;
        rig.op.scriptAnswer(kResultClosed);
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QVERIFY(d.isVisible());
        QCOMPARE(rig.op.messages(),
                 (std::vector<test::ShownMessage>{
                         {"The switch will be outside this computer's subnets and reachable only "
                          "by broadcast.",
                          "Warning", kStyleWarning}}));
        QCOMPARE(rig.state.pendingMac[0], '\0');
        QCOMPARE(guard.followed, 0);

        rig.op.clear();
        QTest::mouseClick(d.okButton(), Qt::LeftButton); // OK to the question this time
        QVERIFY(!d.isVisible());
        QCOMPARE(std::string(rig.state.pendingMac), std::string("001122aabbcc"));
        QCOMPARE(guard.followed, 1);
        QCOMPARE(guard.revertTo, parseDottedAddress("192.168.1.20"));
    }

    void cancelSendsNothing() {
        Rig rig(sampleSwitch(kLldpKeySnmp));
        CDlgDeviceSetting d(rig.links(), 0, Skin::forDisplayMode(0));
        d.show();
        // With a valid password OK would have gone through, so the empty state below is the work
        // of Cancel alone.
        d.password()->setText(QStringLiteral("admin"));
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(rig.state.pendingMac[0], '\0');
        QVERIFY(rig.op.messages().empty());
    }
};

QTEST_MAIN(DeviceSettingDialogTest)
#include "device_setting_dialog_test.moc"
