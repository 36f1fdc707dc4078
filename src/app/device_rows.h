#pragma once

// The rows of the device list view, owned by the core so that the window's
// table model only presents them. Row r always shows slot r of the
// DeviceTable; DeviceTable is the only writer and keeps both in step. Rows
// are read and changed on the user-interface thread only (the poll thread
// touches records, never rows), so the model may read them without the
// table lock.

#include "protocol/device_record.h"
#include "protocol/switch_fields.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace corvane {

struct ColumnInfo {
    Field field;
    const char16_t* title;
    int width; // pixels; every column is centred
};

// The fields of the switch-field table that have a column in this display
// mode, in the table's order (any mode but 1 reads as 0).
std::span<const ColumnInfo> listColumns(int displayMode);

struct DeviceRow {
    int icon = Discovered;             // the record's list state = image list index
    std::vector<std::u16string> cells; // one per column; column 0 holds no text
    int itemData = 0;                  // the row's index when it was inserted
    bool red = false;                  // drawn in red (255, 0, 0) unless selected
    // The record the cells, icon and red flag were made from (without the
    // liveness fields, which no cell shows), so that a reply that changes
    // nothing shown (most replies of a known switch) rebuilds no text and
    // notifies nobody.
    DeviceRecord shown{};
    bool shownValid = false;
};

// Notifications in the shape of a table model: the window maps them to
// beginInsertRows/endInsertRows, beginRemoveRows/endRemoveRows and
// dataChanged. They arrive on the thread that changed the table, with the
// table lock held: read the rows (or DeviceTable::record/rowCount), but call
// no DeviceTable operation that changes the table from them.
class RowObserver {
public:
    virtual ~RowObserver() = default;
    virtual void rowsAboutToBeInserted(int /*first*/, int /*last*/) {}
    virtual void rowsInserted() {}
    virtual void rowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
    virtual void rowsRemoved() {}
    // Cells, icon or red flag of one row changed in place.
    virtual void rowChanged(int /*row*/) {}
};

class DeviceRows {
public:
    static constexpr size_t kMaxCellUnits = 128;

    explicit DeviceRows(int displayMode);

    int displayMode() const { return displayMode_; }
    std::span<const ColumnInfo> columns() const { return columns_; }
    // Column index of a field in this display mode, -1 when not shown.
    int columnOf(Field f) const;

    int count() const { return static_cast<int>(rows_.size()); }
    // Rows whose icon is Discovered.
    int discoveredCount() const { return discovered_; }
    const DeviceRow& row(int r) const { return rows_.at(static_cast<size_t>(r)); }
    // Empty for a field this display mode does not show.
    const std::u16string& cell(int r, Field f) const;
    // The cell as 8-bit text, for the lookups by "IP Address" and "MAC Address".
    std::string cellText(int r, Field f) const;

    // The cell texts of a record in this display mode's column order.
    std::vector<std::u16string> cellsFor(const DeviceRecord& rec) const;

    void setObserver(RowObserver* observer) { observer_ = observer; }

    // Changes, made by DeviceTable only.
    void insertRow(int k, const DeviceRecord& rec);
    // Nothing happens (no notification either) when the row already shows
    // this record.
    void replaceRow(int r, const DeviceRecord& rec);
    void setIcon(int r, int icon);
    void setRed(int r, bool red);
    // Removes the rows whose flag is set (doomed.size() == count()), in runs
    // from the last to the first, so that each notification names valid rows.
    void removeRows(const std::vector<bool>& doomed);

private:
    void fill(DeviceRow& row, const DeviceRecord& rec);
    void setIconOf(DeviceRow& row, int icon);

    int displayMode_;
    std::span<const ColumnInfo> columns_;
    std::vector<DeviceRow> rows_;
    int discovered_ = 0;
    RowObserver* observer_ = nullptr;
};

// One cell's text as the field's entry in the switch-field table makes it,
// at most kMaxCellUnits units; empty for a field that is never shown.
std::u16string cellTextOf(const DeviceRecord& rec, Field f);

} // namespace corvane
