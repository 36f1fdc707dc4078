#include "firmware/lane_view.h"

namespace corvane {

void LaneView::setProgressText(std::string_view text) {
    if (row_ >= 0) {
        rows_.setRowProgress(row_, text);
    }
}

void LaneView::showWait(UpgradeWait wait, int seconds) {
    if (row_ >= 0) {
        rows_.showRowWait(row_, wait, seconds);
    }
}

void LaneView::setStateCell(int row, std::string_view text) {
    cells_.setStateCell(row, text);
}

void LaneView::setVersionCell(int row, std::string_view text) {
    cells_.setVersionCell(row, text);
}

void LaneView::setRowBlack(int row) {
    cells_.setRowBlack(row);
}

// The shared view's own selection would follow whichever lane spoke last;
// only the lane keeps it.
void LaneView::selectRow(int row) {
    row_ = row;
}

// Each lane's worker ends with this; the run says when all have ended.
void LaneView::setUpgradeControlsEnabled(bool) {}

void LaneView::postRearm() {
    cells_.postRearm();
}

} // namespace corvane
