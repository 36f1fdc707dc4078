#pragma once

// Two entries of the sidebar's File folder beside the monitor files, with
// command numbers after the sidebar's own (5615-5622): "Export inventory..."
// writes what the last Discovery saw to an inventory file the operator
// chooses, the same file `corvane-cli discover --inventory` writes;
// "Compare with inventory..." shows how the table differs from one
// (DlgInventoryCompare).

#include <QString>

class QWidget;

namespace corvane {

class COutlook2Ctrl;

inline constexpr int kExportInventory = 5623;
inline constexpr int kCompareInventory = 5624;
inline constexpr const char* kInventoryProposedName = "inventory.json";

// Appends both to the File folder (after Monitor Load).
void addInventoryEntries(COutlook2Ctrl& sidebar);

// The file dialog for an inventory, opening in folder; empty when cancelled.
QString chooseInventoryFile(QWidget* parent, bool save, const QString& folder);

} // namespace corvane
