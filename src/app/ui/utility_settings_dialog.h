#pragma once

// CDlgSetting: the utility settings dialog: the poll period ("Refresh Time") and the
// group report interval ("Utility Group Interval"). OK runs
// acceptUtilitySettings; Cancel and the close button change nothing. The
// caller restarts timer 1 with the poll period after the dialog has closed.

#include "app/utility_settings_rules.h"
#include "skin/skinned_dialog.h"

#include <string>

class QComboBox;
class QLineEdit;

namespace corvane {

class Operator;

class CDlgSetting : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kIntervalMaxLength = 4;

    // pollPeriodSeconds and groupInterval are the values the dialog opens
    // with; configFolder holds define.ecf.
    CDlgSetting(std::string configFolder, Operator& op, int pollPeriodSeconds, int groupInterval,
                UtilitySettingsSinks sinks, const Skin& skin, QWidget* parent = nullptr);

    QComboBox* refreshTime() const { return refresh_; }
    QLineEdit* groupInterval() const { return interval_; }
    SkinButton* okButton() const { return ok_; }
    SkinButton* cancelButton() const { return cancel_; }

    // OK: closes only when the rules accept.
    void accept() override;

protected:
    // Enter presses OK, as in the other dialogs with an OK button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string folder_;
    Operator& op_;
    UtilitySettingsSinks sinks_;
    QComboBox* refresh_;
    QLineEdit* interval_;
    SkinButton* ok_;
    SkinButton* cancel_;
};

} // namespace corvane
