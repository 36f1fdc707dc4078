#include "dialogs/ui/device_setting_dialog.h"

#include "dialogs/ui/ip_address_ctrl.h"
#include "platform/secret_memory.h"
#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace corvane {

namespace {

constexpr int kWidth = 410;
constexpr int kTop = Skin::kTitleHeight + 14;
constexpr int kRowStep = 28;
constexpr int kLabelX = 22;
constexpr int kLabelWidth = 130;
constexpr int kFieldX = 160;
constexpr int kTextWidth = 220;
constexpr int kAddressWidth = 150;

QLineEdit* textField() {
    return new QLineEdit;
}

// A value the operator cannot change (Product Name, MAC Address) looks like
// a label: no frame, no box, no place in the tab order; its text can still
// be selected with the mouse and copied.
void showText(QLineEdit& edit, const TextField& field) {
    edit.setText(QString::fromStdU16String(field.text));
    // A maxLength of 0 marks a value as display only, so an editable field must carry a limit
    // above 0. Setting the limit after the text also cuts a text that is longer than the limit.
    if (field.maxLength > 0) {
        edit.setMaxLength(static_cast<int>(field.maxLength));
        return;
    }
    edit.setReadOnly(true);
    edit.setFrame(false);
    edit.setFocusPolicy(Qt::NoFocus);
}

// Product name and MAC address of a DHCP switch in the Discovery List:
// still selectable, but drawn in the skin's greyed colours.
void showGreyed(QLineEdit& edit, bool greyed, const Skin& skin) {
    // Starts from the parent's palette, not the field's own: the field's own would still hold the
    // grey of an earlier call, and a field that is no longer greyed would keep it.
    QPalette pal = edit.parentWidget() ? edit.parentWidget()->palette() : edit.palette();
    if (greyed) {
        pal.setColor(QPalette::Text, skin.palette().greyedText);
        pal.setColor(QPalette::Base, skin.palette().greyedFill);
    }
    // Comes after the greyed colours on purpose: a read-only field has no box to fill, so its base
    // turns transparent, while a greyed text colour stays.
    if (edit.isReadOnly()) {
        pal.setColor(QPalette::Base, Qt::transparent);
        if (!greyed) {
            pal.setColor(QPalette::Text, skin.palette().labelText);
        }
    }
    edit.setPalette(pal);
}

// Three pairs read "Enable" and "Disable"; a screen reader hears which.
QWidget* radioPair(const QString& label, QRadioButton*& on, QRadioButton*& off, const Skin& skin) {
    auto* pair = new QWidget;
    on = new QRadioButton(QStringLiteral("Enable"), pair);
    off = new QRadioButton(QStringLiteral("Disable"), pair);
    on->setAccessibleName(label + QStringLiteral(" Enable"));
    off->setAccessibleName(label + QStringLiteral(" Disable"));
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(on);
    row->addWidget(off);
    row->addStretch();
    QPalette pal = pair->palette();
    pal.setColor(QPalette::WindowText, skin.palette().labelText);
    pair->setPalette(pal);
    return pair;
}

void showPair(QRadioButton& on, QRadioButton& off, const RadioPair& pair) {
    on.setChecked(pair.onChecked);
    off.setChecked(pair.offChecked);
    on.setEnabled(pair.enabled);
    off.setEnabled(pair.enabled);
    // A pair is one Tab stop, on its checked button (the first when neither
    // is); the arrow keys move between the two.
    on.setFocusPolicy(pair.offChecked ? Qt::ClickFocus : Qt::StrongFocus);
    off.setFocusPolicy(pair.offChecked ? Qt::StrongFocus : Qt::ClickFocus);
}

// Must count the same fields as the row table in buildFields, because the window's height is
// computed from the result. A field added there but not here would leave the window one row, 28
// pixels, too short.
int visibleRows(const DeviceSettingForm& f) {
    const bool shown[] = {f.productName.visible, f.ipAddress.visible,  f.macAddress.visible,
                          f.gateway.visible,     f.subnetMask.visible, f.systemName.visible,
                          f.location.visible,    f.trapIp.visible,     f.groupInterval.visible,
                          f.dhcp.visible,        f.lldp.visible,       f.systemKey.visible,
                          f.snmp.visible,        f.password.visible};
    int n = 0;
    for (bool s : shown) {
        n += s ? 1 : 0;
    }
    return n;
}

} // namespace

CDlgDeviceSetting::CDlgDeviceSetting(SetDialogHost& host, int displayMode, const Skin& skin,
                                     QWidget* parent)
        : SkinnedDialog(QStringLiteral("Device Settings"), QSize(kWidth, 200), parent), host_(host),
          form_(openDeviceSetting(host.currentRecord(), displayMode, host.currentList())) {
    // Has to come before buildFields, which passes skin() on to the radio pairs for their label
    // colour.
    setSkin(skin);
    ignoreEnterAndEscape(); // neither may send nor drop the operator's input
    const int rows = visibleRows(form_);
    // With five visible rows this is kTop + 5 * 28 + 50, that is kTop + 190; the last 50 pixels
    // leave room below the rows.
    const int height = kTop + rows * kRowStep + 50;
    setFixedSize(kWidth, height);
    buildFields();
    const OkCancel buttons = addOkCancel(*this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    showForm();
}

void CDlgDeviceSetting::buildFields() {
    productName_ = textField();
    ip_ = new CIPAddressCtrlExtend;
    mac_ = textField();
    gateway_ = new CIPAddressCtrlExtend;
    mask_ = new CIPAddressCtrlExtend;
    systemName_ = textField();
    location_ = textField();
    trapIp_ = new CIPAddressCtrlExtend;
    groupInterval_ = textField();
    QWidget* dhcp = radioPair(QStringLiteral("DHCP"), dhcpOn_, dhcpOff_, skin());
    QWidget* lldp = radioPair(QStringLiteral("LLDP"), lldpOn_, lldpOff_, skin());
    systemKey_ = new SecretField;
    QWidget* snmp = radioPair(QStringLiteral("SNMP"), snmpOn_, snmpOff_, skin());
    password_ = new SecretField;
    const DeviceSettingForm& f = form_;
    const struct {
        const char* label;
        QWidget* widget;
        bool visible;
        int width;
    } rows[] = {
            {"Product Name", productName_, f.productName.visible, kTextWidth},
            {"IP Address", ip_, f.ipAddress.visible, kAddressWidth},
            {"MAC Address", mac_, f.macAddress.visible, kTextWidth},
            {"Gateway", gateway_, f.gateway.visible, kAddressWidth},
            {"Subnet Mask", mask_, f.subnetMask.visible, kAddressWidth},
            {"System Name", systemName_, f.systemName.visible, kTextWidth},
            {"Location", location_, f.location.visible, kTextWidth},
            {"Trap IP", trapIp_, f.trapIp.visible, kAddressWidth},
            {"Group Interval", groupInterval_, f.groupInterval.visible, 80},
            {"DHCP", dhcp, f.dhcp.visible, kTextWidth},
            {"LLDP", lldp, f.lldp.visible, kTextWidth},
            {"System Key", systemKey_, f.systemKey.visible, kTextWidth},
            {"SNMP", snmp, f.snmp.visible, kTextWidth},
            {"Password", password_, f.password.visible, kTextWidth},
    };
    int y = kTop;
    for (const auto& row : rows) {
        // A hidden field still holds its value for the checks and the request,
        // but it gets no place and no label on the background.
        if (!row.visible) {
            row.widget->setParent(this);
            row.widget->hide();
            continue;
        }
        addField(QString::fromLatin1(row.label), kLabelX, kLabelWidth, row.widget,
                 QRect(kFieldX, y, row.width, 24));
        y += kRowStep;
    }
    connect(dhcpOn_, &QRadioButton::clicked, this, [this] { choose(&chooseDhcp, true); });
    connect(dhcpOff_, &QRadioButton::clicked, this, [this] { choose(&chooseDhcp, false); });
    connect(lldpOn_, &QRadioButton::clicked, this, [this] { choose(&chooseLldp, true); });
    connect(lldpOff_, &QRadioButton::clicked, this, [this] { choose(&chooseLldp, false); });
    connect(snmpOn_, &QRadioButton::clicked, this, [this] { choose(&chooseSnmp, true); });
    connect(snmpOff_, &QRadioButton::clicked, this, [this] { choose(&chooseSnmp, false); });
}

// The rule works on form_, whose texts date from the opening or the last readForm, not from what
// has been typed since. Calling showFlags rather than showForm afterwards keeps that typing on
// screen.
void CDlgDeviceSetting::choose(void (*rule)(DeviceSettingForm&, bool), bool on) {
    rule(form_, on);
    showFlags();
}

// Overwrites the contents of the widgets with form_, so a call after the operator has started
// typing would lose the input; the constructor calls it once.
void CDlgDeviceSetting::showForm() {
    const DeviceSettingForm& f = form_;
    showText(*productName_, f.productName);
    showText(*mac_, f.macAddress);
    showText(*systemName_, f.systemName);
    showText(*location_, f.location);
    showText(*groupInterval_, f.groupInterval);
    showText(*systemKey_, f.systemKey);
    showText(*password_, f.password);
    ip_->setAddress(f.ipAddress.value);
    gateway_->setAddress(f.gateway.value);
    mask_->setAddress(f.subnetMask.value);
    trapIp_->setAddress(f.trapIp.value);
    showFlags();
    // The one field every change needs: the operator starts typing there.
    if (password_->isEnabled() && !password_->isHidden()) {
        password_->setFocus(Qt::OtherFocusReason);
    }
}

// Brings enabling, greying and the radio buttons in line with form_ without touching any text or
// address, which is why it can run after each click.
void CDlgDeviceSetting::showFlags() {
    const DeviceSettingForm& f = form_;
    const std::pair<QLineEdit*, const TextField*> texts[] = {{productName_, &f.productName},
                                                             {mac_, &f.macAddress},
                                                             {systemName_, &f.systemName},
                                                             {location_, &f.location},
                                                             {groupInterval_, &f.groupInterval},
                                                             {systemKey_, &f.systemKey},
                                                             {password_, &f.password}};
    for (const auto& [edit, field] : texts) {
        edit->setEnabled(field->enabled);
        showGreyed(*edit, field->greyed, skin());
    }
    const std::pair<CIPAddressCtrlExtend*, const AddressField*> addresses[] = {
            {ip_, &f.ipAddress},
            {gateway_, &f.gateway},
            {mask_, &f.subnetMask},
            {trapIp_, &f.trapIp}};
    for (const auto& [control, field] : addresses) {
        control->setEnabled(field->enabled);
    }
    showPair(*dhcpOn_, *dhcpOff_, f.dhcp);
    showPair(*lldpOn_, *lldpOff_, f.lldp);
    showPair(*snmpOn_, *snmpOff_, f.snmp);
}

void CDlgDeviceSetting::readForm() {
    DeviceSettingForm& f = form_;
    f.systemName.text = systemName_->text().toStdU16String();
    f.location.text = location_->text().toStdU16String();
    f.groupInterval.text = groupInterval_->text().toStdU16String();
    systemKey_->copyTo(f.systemKey.text);
    password_->copyTo(f.password.text);
    f.ipAddress.value = ip_->address();
    f.gateway.value = gateway_->address();
    f.subnetMask.value = mask_->address();
    f.trapIp.value = trapIp_->address();
    const std::pair<RadioPair*, std::pair<QRadioButton*, QRadioButton*>> pairs[] = {
            {&f.dhcp, {dhcpOn_, dhcpOff_}},
            {&f.lldp, {lldpOn_, lldpOff_}},
            {&f.snmp, {snmpOn_, snmpOff_}}};
    for (const auto& [pair, buttons] : pairs) {
        pair->onChecked = buttons.first->isChecked();
        pair->offChecked = buttons.second->isChecked();
    }
}

// The form holds the password and the system key only while OK is handled.
void CDlgDeviceSetting::accept() {
    const SecretTexts secrets{&form_.password.text, &form_.systemKey.text};
    readForm();
    const TakenSnapshot taken = host_.takeSnapshot();
    const std::optional<SetSnapshot>& snapshot = taken.snapshot;
    SetOutcome outcome = snapshot ? acceptDeviceSetting(form_, snapshot->context)
                                  : refusedOutcome(taken.refusal);
    if (host_.showOrSendSettings(outcome, form_)) {
        password_->wipe();
        systemKey_->wipe();
        SkinnedDialog::accept();
    }
}

} // namespace corvane
