#pragma once

// CDlgDeviceSetting: the device settings dialog of one switch. It mirrors a DeviceSettingForm:
// openDeviceSetting gives the values and the enabled, visible and greyed
// flags, the radio buttons go through chooseDhcp/chooseLldp/chooseSnmp, and
// OK hands the operator's input to acceptDeviceSetting. On success the
// request is sent and the dialog closes. Enter and Escape do nothing.

#include "dialogs/device_setting_rules.h"
#include "dialogs/set_dialog_host.h"
#include "dialogs/ui/secret_field.h"
#include "skin/skinned_dialog.h"

class QLineEdit;
class QRadioButton;

namespace corvane {

class CIPAddressCtrlExtend;

class CDlgDeviceSetting : public SkinnedDialog {
    Q_OBJECT
public:
    // Opens on the current switch and list of host.
    CDlgDeviceSetting(SetDialogHost& host, int displayMode, const Skin& skin,
                      QWidget* parent = nullptr);

    const DeviceSettingForm& form() const { return form_; }

    QLineEdit* productName() const { return productName_; }
    CIPAddressCtrlExtend* ipAddress() const { return ip_; }
    QLineEdit* macAddress() const { return mac_; }
    CIPAddressCtrlExtend* gateway() const { return gateway_; }
    CIPAddressCtrlExtend* subnetMask() const { return mask_; }
    QLineEdit* systemName() const { return systemName_; }
    QLineEdit* location() const { return location_; }
    CIPAddressCtrlExtend* trapIp() const { return trapIp_; }
    QLineEdit* groupInterval() const { return groupInterval_; }
    QRadioButton* dhcpOn() const { return dhcpOn_; }
    QRadioButton* dhcpOff() const { return dhcpOff_; }
    QRadioButton* lldpOn() const { return lldpOn_; }
    QRadioButton* lldpOff() const { return lldpOff_; }
    QLineEdit* systemKey() const { return systemKey_; }
    QRadioButton* snmpOn() const { return snmpOn_; }
    QRadioButton* snmpOff() const { return snmpOff_; }
    QLineEdit* password() const { return password_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* cancelButton() const { return cancel_; }

    // OK: the checks, then the request; closes only when it was sent.
    void accept() override;

protected:
private:
    void buildFields();
    void showForm();
    // The enabled and greyed look of every field, after opening and after a radio choice.
    void showFlags();
    void choose(void (*rule)(DeviceSettingForm&, bool), bool on);
    void readForm();

    SetDialogHost& host_;
    DeviceSettingForm form_;
    QLineEdit* productName_ = nullptr;
    CIPAddressCtrlExtend* ip_ = nullptr;
    QLineEdit* mac_ = nullptr;
    CIPAddressCtrlExtend* gateway_ = nullptr;
    CIPAddressCtrlExtend* mask_ = nullptr;
    QLineEdit* systemName_ = nullptr;
    QLineEdit* location_ = nullptr;
    CIPAddressCtrlExtend* trapIp_ = nullptr;
    QLineEdit* groupInterval_ = nullptr;
    QRadioButton* dhcpOn_ = nullptr;
    QRadioButton* dhcpOff_ = nullptr;
    QRadioButton* lldpOn_ = nullptr;
    QRadioButton* lldpOff_ = nullptr;
    SecretField* systemKey_ = nullptr;
    QRadioButton* snmpOn_ = nullptr;
    QRadioButton* snmpOff_ = nullptr;
    SecretField* password_ = nullptr;
    SkinButton* ok_ = nullptr;
    SkinButton* cancel_ = nullptr;
};

} // namespace corvane
