#pragma once

// The upgrade's view and operator as lines on standard output, one event
// per line, for scripts: "row N state TEXT", "row N version TEXT",
// "row N black", "row N selected", "progress TEXT", "controls on|off",
// "message CAPTION: TEXT". Texts from switches are printed with their
// control bytes blanked, so one can never start a line of its own.

#include "base/operator.h"
#include "firmware/firmware_interfaces.h"

#include <string>
#include <vector>

namespace corvane {

class LineView : public UpgradeView, public Operator {
public:
    explicit LineView(int rows);

    void setProgressText(std::string_view text) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int row) override;
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool enabled) override;
    void postRearm() override {}
    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

    bool controlsEnabled() const { return controlsEnabled_; }
    const std::vector<std::string>& states() const { return states_; }

private:
    std::vector<std::string> states_;
    bool controlsEnabled_ = true;
};

} // namespace corvane
