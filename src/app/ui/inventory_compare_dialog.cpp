#include "app/ui/inventory_compare_dialog.h"

#include "app/output_text.h"
#include "skin/skin_button.h"
#include "skin/skin_list_delegate.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

namespace corvane {

namespace {

constexpr int kColumnWidths[] = {204, 66, 100, 110, 110};

// Switch texts are shown as plain text, their controls made visible.
QStandardItem* textItem(const std::string& utf8) {
    auto* item = new QStandardItem(QString::fromStdString(printable(utf8)));
    item->setEditable(false);
    return item;
}

QList<QStandardItem*> row(const InventorySwitch& s, const char* change, const std::string& key,
                          const std::string& from, const std::string& to) {
    return {textItem(switchLabel(s.mac, s.ip)), textItem(change), textItem(key), textItem(from),
            textItem(to)};
}

} // namespace

DlgInventoryCompare::DlgInventoryCompare(const InventoryDiff& diff, const QString& baselineName,
                                         const Skin& skin, QWidget* parent)
        : SkinnedDialog(QStringLiteral("Compare with inventory"), QSize(kWidth, kHeight), parent),
          model_(new QStandardItemModel(0, 5, this)), view_(new QTableView(this)) {
    setSkin(skin);
    auto* what = new QLabel(this);
    what->setTextFormat(Qt::PlainText);
    what->setText(diff.empty() ? QStringLiteral("No differences from %1").arg(baselineName)
                               : QStringLiteral("Differences from %1").arg(baselineName));
    what->setGeometry(10, Skin::kTitleHeight + 6, kWidth - 20, 20);
    model_->setHorizontalHeaderLabels({QStringLiteral("Switch"), QStringLiteral("Change"),
                                       QStringLiteral("Field"), QStringLiteral("From"),
                                       QStringLiteral("To")});
    for (const InventorySwitch& s : diff.added) {
        model_->appendRow(row(s, "added", "", "", ""));
    }
    for (const InventorySwitch& s : diff.missing) {
        model_->appendRow(row(s, "missing", "", "", ""));
    }
    for (const InventoryDiff::Changed& c : diff.changed) {
        for (const FieldChange& f : c.fields) {
            model_->appendRow(row(c.which, "changed", f.key, f.from, f.to));
        }
    }
    view_->setModel(model_);
    applyListSkin(*view_, skin);
    view_->setGeometry(10, Skin::kTitleHeight + 30, kWidth - 20, kHeight - Skin::kTitleHeight - 76);
    int widths[5];
    std::copy(std::begin(kColumnWidths), std::end(kColumnWidths), widths);
    fitColumnsToTitles(*view_, widths);
    view_->horizontalHeader()->setStretchLastSection(true);
    ok_ = addButton(QStringLiteral("OK"), QRect(kWidth - 94, kHeight - 36, 84, 24));
    connect(ok_, &SkinButton::clicked, this, &DlgInventoryCompare::accept);
}

} // namespace corvane
