#pragma once

// DlgInventoryCompare: the table of differences between an inventory file
// and what the last Discovery saw ("Compare with inventory..." of the
// sidebar's File folder): one row per switch added or missing and per field
// changed, with its switch (MAC first), the change, the field and its value
// before and now. 640 x 366, closed by OK.

#include "app/fleet_inventory.h"
#include "skin/skinned_dialog.h"

class QStandardItemModel;
class QTableView;

namespace corvane {

class DlgInventoryCompare : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 366;

    // baselineName: the file compared with, for the caption's line.
    DlgInventoryCompare(const InventoryDiff& diff, const QString& baselineName, const Skin& skin,
                        QWidget* parent = nullptr);

    QTableView* table() const { return view_; }
    QStandardItemModel* rows() const { return model_; }
    SkinButton* okButton() const { return ok_; }

private:
    QStandardItemModel* model_;
    QTableView* view_;
    SkinButton* ok_;
};

} // namespace corvane
