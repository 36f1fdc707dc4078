#include "dialogs/ui/dhcp_password_dialog.h"

#include "dialogs/dhcp_refresh_rules.h"
#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace corvane {

namespace {

constexpr QSize kSize(320, 120);

} // namespace

CDlgPassword::CDlgPassword(SetDialogLinks links, const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Dhcp Refresh"), kSize, parent), links_(links),
          password_(new QLineEdit) {
    setSkin(skin);
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kPasswordMaxLength);
    addField(QStringLiteral("Password"), 22, 100, password_, QRect(130, 44, 170, 24));
    const int y = kSize.height() - 34;
    ok_ = addButton(QStringLiteral("OK"), QRect(kSize.width() - 176, y, 76, 24));
    cancel_ = addButton(QStringLiteral("Cancel"), QRect(kSize.width() - 90, y, 76, 24));
    connect(ok_, &SkinButton::clicked, this, &CDlgPassword::accept);
    connect(cancel_, &SkinButton::clicked, this, &CDlgPassword::reject);
}

void CDlgPassword::accept() {
    const SetSnapshot snapshot = takeSetSnapshot(links_);
    SetOutcome outcome = acceptDhcpRefresh(password_->text().toStdU16String(), snapshot.context);
    if (showOrSend(links_, outcome)) {
        SkinnedDialog::accept();
    }
}

void CDlgPassword::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
