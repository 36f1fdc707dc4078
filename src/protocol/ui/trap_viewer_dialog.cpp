#include "protocol/ui/trap_viewer_dialog.h"

#include "platform/code_page.h"
#include "protocol/device_record.h"
#include "protocol/trap_store.h"
#include "skin/skin_button.h"
#include "skin/skin_icons.h"
#include "skin/skin_list_delegate.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <iterator>
#include <utility>

namespace corvane {

namespace {

// In the order of the header labels: Monitor, Time, IP, Event.
constexpr int kColumnWidths[] = {50, 96, 97, 142};

// The bytes are converted from the ANSI code page first, as Qt would otherwise read them as UTF-8.
// The model owns the item once appendRow() takes it.
QStandardItem* textItem(std::string_view bytes) {
    const QString text = QString::fromStdU16String(ansiToUtf16(bytes));
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // A cell too narrow for its text shows it whole as a tooltip (the
    // list's delegate); others need none.
    return item;
}

} // namespace

DlgTrap::DlgTrap(TrapStore& store, std::function<void()> restoreTrapPictures, const Skin& skin,
                 QWidget* parent)
        : SkinnedDialog(QStringLiteral("Trap"), QSize(kWidth, kHeight), parent), store_(store),
          restore_(std::move(restoreTrapPictures)), model_(new QStandardItemModel(0, 4, this)),
          view_(new QTableView(this)) {
    setSkin(skin);
    model_->setHorizontalHeaderLabels({QStringLiteral("Monitor"), QStringLiteral("Time"),
                                       QStringLiteral("IP"), QStringLiteral("Event")});
    view_->setModel(model_);
    applyListSkin(*view_, skin);
    view_->setGeometry(10, Skin::kTitleHeight + 10, kWidth - 20, kHeight - Skin::kTitleHeight - 56);
    // The widths are the least a column gets: Time is widened to hold a
    // whole time stamp, and Event takes the free width.
    int widths[4];
    std::copy(std::begin(kColumnWidths), std::end(kColumnWidths), widths);
    widths[1] = std::max(
            widths[1],
            view_->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 14);
    fitColumnsToTitles(*view_, widths);
    view_->horizontalHeader()->setStretchLastSection(true);
    const int y = kHeight - 36;
    viewTrapButton_ = addButton(QStringLiteral("View Trap"), QRect(10, y, 84, 24));
    clearTrapButton_ = addButton(QStringLiteral("Clear Trap"), QRect(102, y, 84, 24));
    ok_ = addButton(QStringLiteral("OK"), QRect(kWidth - 94, y, 84, 24));
    viewTrapButton_->setObjectName(QStringLiteral("VIEWTRAP"));
    clearTrapButton_->setObjectName(QStringLiteral("CLEARTRAP"));
    minimiseButton()->setObjectName(QStringLiteral("MINI"));
    connect(viewTrapButton_, &SkinButton::clicked, this, &DlgTrap::viewTrap);
    connect(clearTrapButton_, &SkinButton::clicked, this, &DlgTrap::clearTrap);
    connect(ok_, &SkinButton::clicked, this, &DlgTrap::accept);
    growWith(view_); // a long event text gets the room the operator gives it
}

void DlgTrap::viewTrap() {
    if (restore_) {
        restore_();
    }
    // The list is rebuilt from nothing, so a second press doesn't repeat rows.
    model_->removeRows(0, model_->rowCount());
    const QIcon monitored = SkinIcons::stateIcon(0);
    // Holds back repainting while up to 1,499 rows are appended; it must be switched on again
    // below.
    view_->setUpdatesEnabled(false);
    const int shown = store_.visibleCount();
    for (int slot = 0; slot < shown; ++slot) {
        const TrapEntry& e = store_.entry(slot);
        auto* icon = new QStandardItem(monitored, QString());
        icon->setEditable(false);
        // The slot equals the row number at this moment. Once the store is full, a new trap shifts
        // the entries down, and slot 5 then holds what was in slot 6.
        icon->setData(slot, kSlotRole);
        model_->appendRow({icon, textItem(fieldText(e.timeText)),
                           textItem(fieldText(e.addressText)), textItem(fieldText(e.eventText))});
    }
    view_->setUpdatesEnabled(true);
}

void DlgTrap::clearTrap() {
    model_->removeRows(0, model_->rowCount());
    store_.clear();
}

void DlgTrap::showEvent(QShowEvent* event) {
    // QDialog places a dialog in its first show event; the viewer then sits
    // lower right of that place.
    SkinnedDialog::showEvent(event);
    // Only the first show shifts the dialog; later ones, such as after minimising, leave it where
    // it is.
    if (!placed_) {
        placed_ = true;
        move(pos() + kOpenOffset);
    }
}

} // namespace corvane
