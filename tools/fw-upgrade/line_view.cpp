#include "line_view.h"

#include "log/event_log.h"

#include <cstdio>

namespace corvane {

namespace {

void printLine(const std::string& line) {
    std::printf("%s\n", EventLog::blankControlBytes(line).c_str());
    std::fflush(stdout);
}

} // namespace

LineView::LineView(int rows) : states_(static_cast<size_t>(rows)) {}

void LineView::setProgressText(std::string_view text) {
    printLine("progress " + std::string(text));
}

void LineView::setStateCell(int row, std::string_view text) {
    if (row >= 0 && static_cast<size_t>(row) < states_.size()) {
        states_[static_cast<size_t>(row)] = text;
    }
    printLine("row " + std::to_string(row) + " state " + std::string(text));
}

void LineView::setVersionCell(int row, std::string_view text) {
    printLine("row " + std::to_string(row) + " version " + std::string(text));
}

void LineView::setRowBlack(int row) {
    printLine("row " + std::to_string(row) + " black");
}

void LineView::selectRow(int row) {
    printLine("row " + std::to_string(row) + " selected");
}

void LineView::setUpgradeControlsEnabled(bool enabled) {
    controlsEnabled_ = enabled;
    printLine(enabled ? "controls on" : "controls off");
}

int LineView::showMessageBox(const std::string& text, const std::string& caption, int) {
    printLine("message " + caption + ": " + text);
    return kResultOk;
}

} // namespace corvane
