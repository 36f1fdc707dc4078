/*
 * Lays out two fields that open on the values passed in and leaves their checking to
 * acceptUtilitySettings. accept reads both fields as text and passes them on with the folder, the
 * operator and the sinks; the base class closes the dialog only on a result of 0. Key presses are
 * offered to acceptOnEnter first and reach the base class only when it declines them.
 */
#include "app/ui/utility_settings_dialog.h"

#include "skin/dialog_buttons.h"
#include "skin/skin_button.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <utility>

namespace corvane {

namespace {

constexpr QSize kSize(330, 156);
constexpr int kLabelX = 22;
constexpr int kLabelWidth = 150;
constexpr int kFieldX = 180;

} // namespace

CDlgSetting::CDlgSetting(std::string configFolder, Operator& op, int pollPeriodSeconds,
                         int groupInterval, UtilitySettingsSinks sinks, const Skin& skin,
                         QWidget* parent)
        : SkinnedDialog(QStringLiteral("Utility Settings"), kSize, parent),
          folder_(std::move(configFolder)), op_(op), sinks_(std::move(sinks)),
          refresh_(new QComboBox), interval_(new QLineEdit) {
    setSkin(skin);
    for (const PollChoice& c : pollChoices()) {
        refresh_->addItem(QString::fromLatin1(c.text));
    }
    // A period of 60 selects index 2, "1m". One that matches no choice gives -1, which leaves the
    // box without a selection, so OK then reads an empty text and does not touch the period.
    refresh_->setCurrentIndex(pollChoiceIndex(pollPeriodSeconds));
    interval_->setMaxLength(kIntervalMaxLength);
    interval_->setText(QString::number(groupInterval));
    addField(QStringLiteral("Refresh Time"), kLabelX, kLabelWidth, refresh_,
             QRect(kFieldX, 46, 120, 24));
    addField(QStringLiteral("Utility Group Interval"), kLabelX, kLabelWidth, interval_,
             QRect(kFieldX, 80, 120, 24));
    const OkCancel buttons = addOkCancel(*this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
}

void CDlgSetting::accept() {
    const std::string refresh = refresh_->currentText().toStdString();
    const std::string interval = interval_->text().toStdString();
    // With "1m" and "50" the period sink gets 60 first, then 50 is refused as below 120: the
    // dialog stays open with the new period already set.
    if (acceptUtilitySettings(refresh, interval, folder_, op_, sinks_) == 0) {
        SkinnedDialog::accept();
    }
}

void CDlgSetting::keyPressEvent(QKeyEvent* event) {
    if (acceptOnEnter(*this, *event)) {
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
