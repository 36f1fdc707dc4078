#include "app/ui/device_list_view.h"

#include "app/device_table.h"
#include "app/list_controller.h"
#include "app/ui/device_list_model.h"
#include "skin/skin.h"
#include "skin/skin_list_delegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <vector>

namespace corvane {

DeviceListView::DeviceListView(DeviceListModel& model, ListController& controller, const Skin& skin,
                               QWidget* parent)
        : QTableView(parent), model_(model), table_(model.table()), controller_(controller) {
    setModel(&model_);
    applyListSkin(*this, skin);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionsClickable(false);
    applyColumnWidths();

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DeviceListView::reportSelection);
    // The selection model has dropped and moved the selected rows by then
    // (it was connected first, by setModel), without a selectionChanged for
    // the rows that only moved.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &DeviceListView::reportSelection);

    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &DeviceListView::releasePaint);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &DeviceListView::holdPaint);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &DeviceListView::holdPaint);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &DeviceListView::holdPaint);
}

// While updates are off, every change only marks the view; turning them on
// again repaints the viewport once.
void DeviceListView::holdPaint() {
    if (paintPending_) {
        return; // the frame that is due comes first
    }
    if (!holding_) {
        holding_ = true;
        heldSince_.start();
        viewport()->setUpdatesEnabled(false);
    } else if (heldSince_.elapsed() >= kFrameMs) {
        releasePaint();
        return;
    }
    quiet_.start(kQuietMs);
}

void DeviceListView::releasePaint() {
    quiet_.stop();
    if (!holding_) {
        return;
    }
    holding_ = false;
    paintPending_ = true;
    viewport()->setUpdatesEnabled(true);
}

bool DeviceListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        paintPending_ = false;
    }
    return QTableView::viewportEvent(event);
}

// The widths of the columns are the least they get: a title that needs more
// at the list's font widens its column.
void DeviceListView::applyColumnWidths() {
    const auto columns = table_.rows().columns();
    std::vector<int> widths;
    for (const auto& column : columns) {
        widths.push_back(column.width);
    }
    fitColumnsToTitles(*this, widths);
}

void DeviceListView::reportSelection() {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    controller_.setSelection(std::move(rows));
}

void DeviceListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    // The release that ends a double-click is no second click: the list
    // control reports one click, then the double-click.
    const bool second = doubleClicked_;
    doubleClicked_ = false;
    if (event->button() != Qt::LeftButton || second) {
        return;
    }
    const QModelIndex hit = indexAt(event->position().toPoint());
    controller_.onClick(hit.isValid() ? hit.row() : -1, hit.isValid() ? hit.column() : -1);
    emit buttonLookChanged();
}

void DeviceListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    doubleClicked_ = true;
    controller_.onDoubleClick();
    emit buttonLookChanged();
}

} // namespace corvane
