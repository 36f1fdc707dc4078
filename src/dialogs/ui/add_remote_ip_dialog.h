#pragma once

// Add_remoteIP: add a switch by its IP address: one address input, empty at opening. OK
// (also Enter) refuses "Invalid IP address." or fills the given slot's
// record and closes with Accepted; Cancel, Escape, the close button and
// closing the minimised title bar close with Rejected and leave the record
// untouched.

#include "skin/skinned_dialog.h"

namespace corvane {

class CIPAddressCtrlExtend;
class Operator;
struct DeviceRecord;

class Add_remoteIP : public SkinnedDialog {
    Q_OBJECT
public:
    // record: the slot to fill; written only on acceptance.
    Add_remoteIP(DeviceRecord& record, Operator& op, const Skin& skin, QWidget* parent = nullptr);

    CIPAddressCtrlExtend* address() const { return address_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* cancelButton() const { return cancel_; }

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeviceRecord& record_;
    Operator& op_;
    CIPAddressCtrlExtend* address_;
    SkinButton* ok_;
    SkinButton* cancel_;
};

} // namespace corvane
