#pragma once

// The device list view (control 1014): a skinned table over DeviceListModel
// with whole-row multi-selection, resizable centred columns and no sorting.
// The operator's selection goes to DeviceTable::setSelection; a click and a
// double-click go to DeviceTable::onClick / onDoubleClick with the row and
// column under the cursor, as the list control's notifications would.
//
// Painting waits while rows change in a burst (a discovery's replies, a
// flood): the list is painted once the changes pause for kQuietMs, and at
// least once per kFrameMs while they go on, instead of once per round of
// the event loop.

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

namespace corvane {

class DeviceListModel;
class DeviceTable;
class ListOperator;
class Skin;

class DeviceListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kControlId = 1014;
    static constexpr int kQuietMs = 1;
    static constexpr int kFrameMs = 16;

    // launcher opens the browser of a double-clicked Monitor List switch.
    DeviceListView(DeviceListModel& model, ListOperator& launcher, const Skin& skin,
                   QWidget* parent = nullptr);

    DeviceListModel& deviceModel() const { return model_; }

signals:
    // After every click and double-click: the look of "Web Access" and
    // "Device Password Manager" may have changed (DeviceTable::buttonsGreyed).
    void buttonLookChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportSelection();
    void takeCoreSelection();
    void applyColumnWidths();
    void holdPaint();
    void releasePaint();

    DeviceListModel& model_;
    DeviceTable& table_;
    ListOperator& launcher_;
    bool syncing_ = false;
    bool doubleClicked_ = false;
    QTimer quiet_;
    QElapsedTimer heldSince_;
    bool holding_ = false;
    bool paintPending_ = false; // released, and its paint not yet done
};

} // namespace corvane
