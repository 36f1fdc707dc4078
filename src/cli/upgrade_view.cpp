#include "cli/upgrade_view.h"

#include "cli/table_output.h"
#include "firmware/upgrade_search.h"
#include "platform/code_page.h"
#include "protocol/device_record.h"

#include <algorithm>
#include <cctype>

namespace corvane {

namespace {

// Indexes Row::cells; the constructor's initialisers and the titles in table() follow the same
// order and must change with it.
enum Column { Index, Product, Ip, Mac, Version, State };

constexpr int kBarWidth = 30;

// Control characters become "?", so a switch's text cannot break the line that is rewritten in
// place.
std::string fromAnsi(std::string_view text) {
    return printable(utf16ToUtf8(ansiToUtf16(text)));
}

// The transfer's texts carry the bytes sent and the file size:
// "...%ld/%ld bytes".
bool byteCounts(const std::string& text, long& sent, long& size) {
    // At least one non-digit must precede the numbers: "Sent 2048/8192 bytes" gives 2048 and 8192,
    // a bare "2048/8192" does not match.
    return text.find('/') != std::string::npos &&
           std::sscanf(text.c_str(), "%*[^0-9]%ld/%ld", &sent, &size) == 2 && size > 0;
}

// The text without its digits: a new phase, not just more bytes.
std::string phaseOf(const std::string& text) {
    // "Sent 512/8192 bytes" and "Sent 1024/8192 bytes" both become "Sent / bytes", thus one phase.
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
    return out;
}

} // namespace

CliUpgradeView::CliUpgradeView(const std::vector<UpgradeTarget>& targets, std::FILE* out,
                               bool terminal)
        : out_(out), terminal_(terminal) {
    for (size_t i = 0; i < targets.size() && i < static_cast<size_t>(kMaxUpgradeTargets); ++i) {
        const UpgradeTarget& t = targets[i];
        rows_.push_back(Row{{std::to_string(i + 1), fromAnsi(fieldText(t.productName)),
                             fromAnsi(fieldText(t.addressText)), fromAnsi(fieldText(t.macText)),
                             fromAnsi(fieldText(t.firmwareVersion)), ""},
                            {}});
    }
}

void CliUpgradeView::finishLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
}

// One line per phase of the transfer, not per block, naming the switch.
void CliUpgradeView::plainLine(int row, const std::string& text) {
    Row& r = rows_[static_cast<size_t>(row)];
    const std::string phase = phaseOf(text);
    if (!text.empty() && phase != r.lastPhase) {
        std::fprintf(out_, "%s: %s\n", nameOf(r).c_str(), text.c_str());
        std::fflush(out_); // a script following the run sees the phase when it begins
        r.lastPhase = phase;
    }
}

void CliUpgradeView::draw() {
    if (current_ < 0 || static_cast<size_t>(current_) >= rows_.size()) {
        return;
    }
    const std::string& ip = nameOf(rows_[static_cast<size_t>(current_)]);
    if (!terminal_) {
        plainLine(current_, progress_);
        return;
    }
    const int filled = size_ > 0 ? static_cast<int>(std::min(sent_, size_) * kBarWidth / size_) : 0;
    std::fprintf(out_, "\r\033[K%-15s [%s%s] %s", ip.c_str(), std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), progress_.c_str());
    lineOpen_ = true;
    std::fflush(out_);
}

void CliUpgradeView::setProgressText(std::string_view text) {
    progress_ = fromAnsi(text);
    // A text without byte counts normally keeps the bar as it was; only an empty text resets it.
    if (!byteCounts(progress_, sent_, size_) && text.empty()) {
        sent_ = size_ = 0;
    }
    draw();
}

// A terminal line is redrawn only on events, so the wait shows its length
// once rather than counting down.
void CliUpgradeView::showWait(UpgradeWait wait, int seconds) {
    progress_ = waitText(wait, seconds);
    draw();
}

void CliUpgradeView::selectRow(int row) {
    if (row != current_) {
        finishLine();
        current_ = row;
        sent_ = size_ = 0;
        progress_.clear();
        if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
            rows_[static_cast<size_t>(row)].lastPhase.clear();
        }
    }
}

// Several switches at once: plain lines only, each naming its switch (one
// redrawn bar cannot follow several transfers).
void CliUpgradeView::setRowProgress(int row, std::string_view text) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
        return;
    }
    if (terminal_) {
        if (row == current_) {
            setProgressText(text);
        }
        return;
    }
    plainLine(row, fromAnsi(text));
}

void CliUpgradeView::showRowWait(int row, UpgradeWait wait, int seconds) {
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        plainLine(row, waitText(wait, seconds));
    }
}

void CliUpgradeView::setStateCell(int row, std::string_view text) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
        return;
    }
    rows_[static_cast<size_t>(row)].cells[State] = fromAnsi(text);
    if (text.empty()) {
        return;
    }
    finishLine();
    std::fprintf(out_, "%s: %s\n", nameOf(rows_[static_cast<size_t>(row)]).c_str(),
                 rows_[static_cast<size_t>(row)].cells[State].c_str());
    std::fflush(out_);
}

void CliUpgradeView::setVersionCell(int row, std::string_view text) {
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        rows_[static_cast<size_t>(row)].cells[Version] = fromAnsi(text);
    }
}

std::string CliUpgradeView::table() const {
    TextGrid grid{
            {"Index", "Product Name", "IP Address", "MAC Address", "Firmware Version", "State"}};
    for (const Row& r : rows_) {
        grid.emplace_back(std::begin(r.cells), std::end(r.cells));
    }
    return alignedText(std::move(grid));
}

// A switch not found has only the address it was named by, IP or MAC.
const std::string& CliUpgradeView::nameOf(const Row& row) {
    return row.cells[Ip].empty() ? row.cells[Mac] : row.cells[Ip];
}

} // namespace corvane
