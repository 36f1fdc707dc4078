#pragma once

// The view of one lane of a parallel upgrade, on the thread of the shared
// view: a lane's calls arrive in their order, so the row it selected last is
// the row its progress and waits belong to, and they reach the shared view
// named by that row. The cells name their rows themselves.

#include "firmware/firmware_interfaces.h"

namespace corvane {

class LaneView : public UpgradeView {
public:
    LaneView(UpgradeView& cells, RowProgressView& rows) : cells_(cells), rows_(rows) {}

    void setProgressText(std::string_view text) override;
    void showWait(UpgradeWait wait, int seconds) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int row) override;
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool enabled) override;
    void postRearm() override;

private:
    UpgradeView& cells_;
    RowProgressView& rows_;
    int row_ = -1;
};

} // namespace corvane
