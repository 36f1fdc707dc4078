#pragma once

// The device list view (control 1014): a skinned table over DeviceListModel
// with whole-row multi-selection, resizable centred columns and no sorting.
// The operator's selection goes to ListController::setSelection; a click and
// a double-click go to ListController::onClick / onDoubleClick with the row
// and column under the cursor, as the list control's notifications would.
//
// From the keyboard the list is one Tab stop (Tab and Ctrl+Tab leave it,
// they never walk its cells); the arrow keys move the selection, Enter on
// the selected row does what a double-click does and Space toggles its
// Monitor check, as a click on the check would.
//
// Painting waits while rows change in a burst (a discovery's replies, a
// flood): the list is painted once the changes pause for kQuietMs, and at
// least once per kFrameMs while they go on, instead of once per round of
// the event loop. A Discovery empties the Discovery List a moment before the
// first answers come: holdForReplies() keeps the emptied list off the screen
// until the first row comes in or a frame has passed, so that the burst is
// one paint, not an empty one and then the full one.

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

namespace corvane {

class DeviceListModel;
class DeviceTable;
class ListController;
class Skin;

class DeviceListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kControlId = 1014;
    static constexpr int kQuietMs = 1;
    static constexpr int kFrameMs = 16;

    DeviceListView(DeviceListModel& model, ListController& controller, const Skin& skin,
                   QWidget* parent = nullptr);

    // True while a burst of changes holds the painting back; a picture
    // grabbed then shows an empty list.
    bool paintHeld() const { return holding_; }
    // Called before a Discovery: the changes up to its first new row are
    // held, for kFrameMs at most.
    void holdForReplies();
    // While the painting is held, the items are laid out once, when it is
    // released, not once for every round of the burst's inserts.
    void doItemsLayout() override;

signals:
    // After every click and double-click: the look of "Web Access" and
    // "Device Password Manager" may have changed (ListController::buttonsGreyed).
    void buttonLookChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reportSelection();
    void applyColumnWidths();
    void holdPaint();
    void onRowsInserted();
    void releasePaint();

    DeviceListModel& model_;
    DeviceTable& table_;
    ListController& controller_;
    const Skin& skin_;
    bool doubleClicked_ = false;
    QTimer quiet_;
    QElapsedTimer heldSince_;
    bool holding_ = false;
    bool paintPending_ = false;  // released, and its paint not yet done
    bool awaitingRows_ = false;  // held by holdForReplies until a row comes
    bool layoutPending_ = false; // a layout asked for while held
};

} // namespace corvane
