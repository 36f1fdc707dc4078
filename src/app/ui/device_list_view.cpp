#include "app/ui/device_list_view.h"

#include "app/device_table.h"
#include "app/list_controller.h"
#include "app/ui/device_list_model.h"
#include "skin/skin.h"
#include "skin/skin_list_delegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace corvane {

DeviceListView::DeviceListView(DeviceListModel& model, ListController& controller, const Skin& skin,
                               QWidget* parent)
        : QTableView(parent), model_(model), table_(model.table()), controller_(controller),
          skin_(skin) {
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
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Device List"));
    applyColumnWidths();

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DeviceListView::reportSelection);
    // The focus ring spans the current row; a cell's own update would cut it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, viewport(),
            qOverload<>(&QWidget::update));
    // The selection model has dropped and moved the selected rows by then
    // (it was connected first, by setModel), without a selectionChanged for
    // the rows that only moved.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &DeviceListView::reportSelection);

    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &DeviceListView::releasePaint);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &DeviceListView::onRowsInserted);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &DeviceListView::holdPaint);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &DeviceListView::holdPaint);
}

void DeviceListView::holdForReplies() {
    if (!holding_) {
        holding_ = true;
        heldSince_.start();
        viewport()->setUpdatesEnabled(false);
    }
    awaitingRows_ = true;
    quiet_.start(std::max(0, kFrameMs - static_cast<int>(heldSince_.elapsed())));
}

void DeviceListView::onRowsInserted() {
    awaitingRows_ = false; // from here on the burst's own pace
    holdPaint();
}

// While updates are off, every change only marks the view; turning them on
// again repaints the viewport once.
void DeviceListView::holdPaint() {
    if (paintPending_ || awaitingRows_) {
        return; // the frame that is due comes first, or the first new row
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

void DeviceListView::doItemsLayout() {
    if (holding_) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    QTableView::doItemsLayout();
}

void DeviceListView::releasePaint() {
    quiet_.stop();
    awaitingRows_ = false;
    if (!holding_) {
        return;
    }
    holding_ = false;
    if (layoutPending_) {
        doItemsLayout();
    }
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

namespace corvane {

void DeviceListView::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (plain && (enter || event->key() == Qt::Key_Space) && controller_.selectedCount() == 0 &&
        currentIndex().isValid()) {
        // Tabbed into, the list has a current row but no selection yet: the
        // key acts on the row its focus ring is on.
        selectRow(currentIndex().row());
    }
    if (plain && enter) {
        event->accept();
        controller_.onDoubleClick();
        emit buttonLookChanged();
        return;
    }
    if (plain && event->key() == Qt::Key_Space) {
        event->accept();
        if (controller_.selectedCount() == 1) {
            controller_.toggleMonitor(controller_.selectedRows().front());
        }
        emit buttonLookChanged();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The keyboard's place: a ring around the current row while the list has
// the focus (the cells' own focus frame would single out one column).
void DeviceListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    const int last = model_.columnCount() - 1;
    const QRect row = visualRect(model_.index(current.row(), 0))
                              .united(visualRect(model_.index(current.row(), last)))
                              .intersected(viewport()->rect().adjusted(0, 0, -1, 0));
    if (!row.isEmpty()) {
        QPainter p(viewport());
        skin_.paintFocusRing(p, row.adjusted(0, 0, 1, 0), 2);
    }
}

// QWidget leaves Ctrl+Tab to the widget, and a table would walk its cells
// with it; here it leaves the list like Tab.
bool DeviceListView::event(QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        viewport()->update();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && mods == Qt::ControlModifier) {
            return focusNextPrevChild(true);
        }
        if ((key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) &&
            mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            return focusNextPrevChild(false);
        }
    }
    return QTableView::event(event);
}

} // namespace corvane
