#pragma once

// The upgrade dialog's table and progress on a terminal: one progress bar
// per switch, redrawn in place on a terminal and as plain lines otherwise,
// and the table (Index, Product Name, IP Address, MAC Address, Firmware
// Version, State) at the end.

#include "firmware/firmware_interfaces.h"
#include "firmware/upgrade_target.h"

#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

class CliUpgradeView : public UpgradeView, public RowProgressView {
public:
    // terminal: one progress bar redrawn in place; otherwise plain lines.
    CliUpgradeView(const std::vector<UpgradeTarget>& targets, std::FILE* out, bool terminal);

    void setProgressText(std::string_view text) override;
    void showWait(UpgradeWait wait, int seconds) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int) override {}
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool) override {}
    void postRearm() override {}
    void setRowProgress(int row, std::string_view text) override;
    void showRowWait(int row, UpgradeWait wait, int seconds) override;

    // The dialog's table, UTF-8, aligned.
    std::string table() const;

private:
    struct Row {
        std::string cells[6];
        std::string lastPhase; // of the last plain progress line
    };
    static const std::string& nameOf(const Row& row);
    void finishLine();
    void draw();
    void plainLine(int row, const std::string& text);

    std::vector<Row> rows_;
    std::FILE* out_;
    bool terminal_;
    int current_ = -1;
    long sent_ = 0;
    long size_ = 0;
    std::string progress_;
    bool lineOpen_ = false;
};

} // namespace corvane
