#include "app/device_rows.h"

#include "platform/code_page.h"

namespace corvane {

namespace {

// cell returns a reference, so a field without a column needs an object that outlives the call.
const std::u16string kEmpty;

std::vector<ColumnInfo> columnsOfMode(int displayMode) {
    std::vector<ColumnInfo> columns;
    for (const SwitchField& f : switchFields()) {
        const FieldColumn& c = f.columns[static_cast<size_t>(displayMode)];
        if (c.title) {
            columns.push_back({f.field, c.title, c.width});
        }
    }
    return columns;
}

} // namespace

std::span<const ColumnInfo> listColumns(int displayMode) {
    static const std::vector<ColumnInfo> kModes[kDisplayModes] = {columnsOfMode(0),
                                                                  columnsOfMode(1)};
    return kModes[displayMode == 1 ? 1 : 0];
}

std::u16string cellTextOf(const DeviceRecord& rec, Field f) {
    const SwitchField& field = switchField(f);
    if (!field.cell) {
        return {};
    }
    std::u16string text = field.cell(rec);
    if (text.size() > DeviceRows::kMaxCellUnits) {
        text.resize(DeviceRows::kMaxCellUnits);
    }
    return text;
}

// Mode 7, for example, is stored as 0. Members are initialised in the order of their declaration,
// so displayMode_ has to be declared before columns_.
DeviceRows::DeviceRows(int displayMode)
        : displayMode_(displayMode == 1 ? 1 : 0), columns_(listColumns(displayMode_)) {}

// The index depends on the mode: Trap IP is 8 in mode 0 and 7 in mode 1, where Location gives -1.
int DeviceRows::columnOf(Field f) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].field == f) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

// The reference points into the row, so it must not be kept across a change to the rows. If the
// column is absent, r is not looked at.
const std::u16string& DeviceRows::cell(int r, Field f) const {
    int c = columnOf(f);
    return c < 0 ? kEmpty : row(r).cells[static_cast<size_t>(c)];
}

std::string DeviceRows::cellText(int r, Field f) const {
    return utf16ToAnsi(cell(r, f));
}

std::vector<std::u16string> DeviceRows::cellsFor(const DeviceRecord& rec) const {
    std::vector<std::u16string> cells;
    cells.reserve(columns_.size());
    for (const ColumnInfo& c : columns_) {
        cells.push_back(cellTextOf(rec, c.field));
    }
    return cells;
}

namespace {

// The record without its liveness bookkeeping, which no cell shows: a second
// answer of a switch (to the multicast copy of a discovery) or a poll reply
// changes only those.
DeviceRecord shownPart(const DeviceRecord& rec) {
    DeviceRecord r = rec;
    // Zeroed because replaceRow compares whole records. A new record field that no cell shows
    // belongs here too, or each change of it would refresh the row.
    r.knownMarker = 0;
    r.missedPolls = 0;
    r.answered = 0;
    return r;
}

} // namespace

void DeviceRows::setIconOf(DeviceRow& row, int icon) {
    // A row that changes from Discovered to another icon adds 0 - 1, one that becomes Discovered
    // adds 1 - 0.
    discovered_ += (icon == Discovered ? 1 : 0) - (row.icon == Discovered ? 1 : 0);
    row.icon = icon;
}

void DeviceRows::fill(DeviceRow& row, const DeviceRecord& rec) {
    setIconOf(row, rec.listState);
    row.cells = cellsFor(rec);
    row.red = rec.mark == kRedMark;
    row.shown = shownPart(rec);
    row.shownValid = true;
}

void DeviceRows::insertRow(int k, const DeviceRecord& rec) {
    DeviceRow row;
    // With an icon equal to Discovered here, setIconOf would see no change and the new row would
    // be missing from discovered_.
    row.icon = -1; // counted by fill
    fill(row, rec);
    // The position at insertion; later insertions and removals do not renumber it.
    row.itemData = k;
    if (observer_) {
        observer_->rowsAboutToBeInserted(k, k);
    }
    rows_.insert(rows_.begin() + k, std::move(row));
    if (observer_) {
        observer_->rowsInserted();
    }
}

// The row keeps its place, item data and selection: replacing a row must not
// disturb the operator's selection while replies stream in.
void DeviceRows::replaceRow(int r, const DeviceRecord& rec) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    if (row.shownValid) {
        const DeviceRecord now = shownPart(rec);
        if (row.shown == now) {
            return;
        }
    }
    fill(row, rec);
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::setIcon(int r, int icon) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    setIconOf(row, icon);
    // The snapshot still describes the old icon. If it stayed valid, a record equal to it would be
    // skipped by replaceRow and the icon set here would remain.
    row.shownValid = false;
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::setRed(int r, bool red) {
    DeviceRow& row = rows_.at(static_cast<size_t>(r));
    row.red = red;
    row.shownValid = false;
    if (observer_) {
        observer_->rowChanged(r);
    }
}

void DeviceRows::removeRows(const std::vector<bool>& doomed) {
    int r = count() - 1;
    while (r >= 0) {
        if (!doomed[static_cast<size_t>(r)]) {
            --r;
            continue;
        }
        int last = r;
        while (r >= 0 && doomed[static_cast<size_t>(r)]) {
            discovered_ -= rows_[static_cast<size_t>(r)].icon == Discovered ? 1 : 0;
            --r;
        }
        if (observer_) {
            observer_->rowsAboutToBeRemoved(r + 1, last);
        }
        rows_.erase(rows_.begin() + (r + 1), rows_.begin() + (last + 1));
        if (observer_) {
            observer_->rowsRemoved();
        }
    }
}

} // namespace corvane
