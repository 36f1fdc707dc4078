#include "skin/dialog_buttons.h"

#include "skin/skin_button.h"
#include "skin/skinned_dialog.h"

#include <QKeyEvent>

namespace corvane {

OkCancel addOkCancel(SkinnedDialog& dialog) {
    const int y = dialog.height() - 36;
    const int x = dialog.width() - 176;
    OkCancel b{dialog.addButton(QStringLiteral("OK"), QRect(x, y, 76, 24)),
               dialog.addButton(QStringLiteral("Cancel"), QRect(x + 86, y, 76, 24))};
    QObject::connect(b.ok, &SkinButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(b.cancel, &SkinButton::clicked, &dialog, &QDialog::reject);
    dialog.setDefaultButton(b.ok);
    return b;
}

bool acceptOnEnter(QDialog& dialog, const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) {
        return false;
    }
    auto* skinned = qobject_cast<SkinnedDialog*>(&dialog);
    if (skinned != nullptr && skinned->defaultButton() != nullptr) {
        if (skinned->defaultButton()->isEnabled()) {
            skinned->defaultButton()->click();
        }
        return true;
    }
    dialog.accept();
    return true;
}

} // namespace corvane
