#pragma once

// The device list view (control 1014): a skinned table over DeviceListModel
// with whole-row multi-selection, resizable centred columns and no sorting.
// The operator's selection goes to DeviceTable::setSelection; a click and a
// double-click go to DeviceTable::onClick / onDoubleClick with the row and
// column under the cursor, as the list control's notifications would.

#include <QTableView>

namespace corvane {

class DeviceListModel;
class DeviceTable;
class ListOperator;
class Skin;

class DeviceListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kControlId = 1014;

    // launcher opens the browser of a double-clicked Monitor List switch.
    DeviceListView(DeviceListModel& model, ListOperator& launcher, const Skin& skin,
                   QWidget* parent = nullptr);

    DeviceListModel& deviceModel() const { return model_; }

signals:
    // After every click and double-click: the look of "Web Access" and
    // "Device Password Manager" may have changed (DeviceTable::buttonsGreyed).
    void buttonLookChanged();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportSelection();
    void takeCoreSelection();
    void applyColumnWidths();

    DeviceListModel& model_;
    DeviceTable& table_;
    ListOperator& launcher_;
    bool syncing_ = false;
    bool doubleClicked_ = false;
};

} // namespace corvane
