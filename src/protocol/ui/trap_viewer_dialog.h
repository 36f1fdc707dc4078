#pragma once

// DlgTrap: the trap viewer: a snapshot of the TrapStore taken when VIEWTRAP is
// pressed (traps arriving later show at the next press), and CLEARTRAP,
// which empties the list and the store. It opens 223 pixels right and 125
// down from where a dialog would open, 410 x 366.

#include "skin/skinned_dialog.h"

#include <functional>

class QStandardItemModel;
class QTableView;

namespace corvane {

class TrapStore;

class DlgTrap : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 410;
    static constexpr int kHeight = 366;
    static constexpr QPoint kOpenOffset{223, 125};
    // Each row's item data (Qt::UserRole of column 0) is its store slot.
    static constexpr int kSlotRole = Qt::UserRole + 1;

    // restoreTrapPictures puts the sidebar's Trap entry back to its normal
    // pictures; VIEWTRAP calls it first.
    DlgTrap(TrapStore& store, std::function<void()> restoreTrapPictures, const Skin& skin,
            QWidget* parent = nullptr);

    QTableView* table() const { return view_; }
    SkinButton* viewTrapButton() const { return viewTrapButton_; }
    SkinButton* clearTrapButton() const { return clearTrapButton_; }
    SkinButton* okButton() const { return ok_; }

    void viewTrap();
    void clearTrap();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TrapStore& store_;
    std::function<void()> restore_;
    QStandardItemModel* model_;
    QTableView* view_;
    SkinButton* viewTrapButton_;
    SkinButton* clearTrapButton_;
    SkinButton* ok_;
    bool placed_ = false;
};

} // namespace corvane
