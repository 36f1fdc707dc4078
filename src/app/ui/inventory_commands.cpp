#include "app/ui/inventory_commands.h"

#include "skin/outlook2_ctrl.h"
#include "skin/skin_style.h"

#include <QFileDialog>

namespace corvane {

void addInventoryEntries(COutlook2Ctrl& sidebar) {
    // The File folder by its label: the sidebar lists its entries in order.
    const int file =
            static_cast<int>(sidebar.labels().indexOf(sidebar.label(COutlook2Ctrl::kFile)));
    sidebar.addItem(file, QString::fromUtf8("Export inventory\u2026"), kExportInventory,
                    SidebarGlyph::SaveAs);
    sidebar.addItem(file, QString::fromUtf8("Compare with inventory\u2026"), kCompareInventory,
                    SidebarGlyph::Load);
}

QString chooseInventoryFile(QWidget* parent, bool save, const QString& folder) {
    QFileDialog dialog(parent, save ? QString::fromUtf8("Export inventory")
                                    : QString::fromUtf8("Compare with inventory"));
    prepareFileDialog(dialog);
    dialog.setNameFilter(QStringLiteral("Inventory (*.json)"));
    dialog.setDirectory(folder);
    dialog.selectFile(QString::fromLatin1(kInventoryProposedName));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        dialog.setDefaultSuffix(QStringLiteral("json"));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace corvane
