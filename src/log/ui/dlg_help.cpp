#include "log/ui/dlg_help.h"

#include "skin/skin_button.h"

#include <QKeyEvent>

namespace corvane {

namespace {

// The title bar of a minimised about box reads the same in both editions.
const QString kMinimisedCaption = QStringLiteral("About Ostrel Corvane Utility");
constexpr int kOkTop = CDlgHelp::kHeight - 32;

} // namespace

CDlgHelp::CDlgHelp(const Skin& skin, QWidget* parent)
        : SkinnedDialog(skin.aboutCaption(), QSize(kWidth, kHeight), parent),
          title_(skin.aboutCaption()) {
    setSkin(skin);
    ok_ = addButton(QStringLiteral("OK"), QRect(kWidth - 90, kOkTop, 76, 22));
    connect(ok_, &SkinButton::clicked, this, &CDlgHelp::accept);
    // The bar takes the dialog's caption when it opens, after this slot.
    connect(minimiseButton(), &SkinButton::clicked, this,
            [this] { setCaption(kMinimisedCaption); });
    connect(this, &SkinnedDialog::titleBarFinished, this, [this] { setCaption(title_); });
}

void CDlgHelp::paintContent(QPainter& p) {
    // The body stops above the OK button so the notice never runs under it.
    skin().paintAboutBody(
            p, QRect(0, Skin::kTitleHeight, kWidth - 96, kHeight - Skin::kTitleHeight - 2));
}

void CDlgHelp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

} // namespace corvane
