#include "app/ui/device_list_model.h"

#include "app/device_table.h"
#include "skin/skin_icons.h"
#include "skin/skin_list_delegate.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

namespace corvane {

namespace {

QString stateName(int icon) {
    switch (icon) {
    case Monitored:
        return QStringLiteral("Monitored");
    case Discovered:
        return QStringLiteral("Discovered");
    case NotAlive:
        return QStringLiteral("Not alive");
    default:
        return {};
    }
}

} // namespace

DeviceListModel::DeviceListModel(DeviceTable& table, QObject* parent)
        : QAbstractTableModel(parent), table_(table) {
    for (int state = 0; state < static_cast<int>(icons_.size()); ++state) {
        // The array index is the state number, and data() looks icons up by row.icon in the same
        // numbering.
        icons_[static_cast<size_t>(state)] = SkinIcons::stateIcon(state);
    }
    table_.setObserver(this);
}

DeviceListModel::~DeviceListModel() {
    table_.setObserver(nullptr);
}

const DeviceRows& DeviceListModel::rows() const {
    return table_.rows();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : rows().count();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows().columns().size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows().count() || index.column() >= columnCount()) {
        return {};
    }
    const DeviceRow& row = rows().row(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const std::u16string& text = row.cells.at(static_cast<size_t>(index.column()));
        if (text.empty()) {
            return {};
        }
        return QString::fromStdU16String(text);
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && row.icon >= 0 && row.icon < static_cast<int>(icons_.size())) {
            return icons_[static_cast<size_t>(row.icon)];
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ForegroundRole:
        // The delegate keeps the selection's own text colour on selected rows.
        if (row.red) {
            return QBrush(QColor(255, 0, 0));
        }
        return {};
    case Qt::ToolTipRole:
        return conflictTip(index.row());
    case SkinListDelegate::kRedRowRole:
        return row.red;
    case Qt::AccessibleTextRole:
        // The Monitor cell shows its icon alone; a screen reader hears its state.
        if (index.column() == 0) {
            return stateName(row.icon);
        }
        return data(index, Qt::DisplayRole);
    case Qt::AccessibleDescriptionRole:
        // Red rows are told by their colour alone on screen.
        if (row.red) {
            return QStringLiteral("Red: Switch cannot be configured.");
        }
        return {};
    default:
        return {};
    }
}

// The address conflicts of the row's switch, one per line; none: no tip.
QVariant DeviceListModel::conflictTip(int row) const {
    const DeviceRecord rec = table_.record(row);
    QStringList lines;
    for (const AddressConflict& c :
         table_.conflictsOf(fieldText(rec.macText), fieldText(rec.ipText))) {
        lines << QString::fromStdString(conflictText(c));
    }
    return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const auto columns = rows().columns();
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromUtf16(columns[static_cast<size_t>(section)].title);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    }
    return {};
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    // Selectable, never editable: the cells only show the switch's record.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DeviceListModel::rowsAboutToBeInserted(int first, int last) {
    // The empty parent is the top level, and last is inclusive: one new row at 4 is 4, 4.
    beginInsertRows({}, first, last);
}

void DeviceListModel::rowsInserted() {
    endInsertRows();
}

void DeviceListModel::rowsAboutToBeRemoved(int first, int last) {
    beginRemoveRows({}, first, last);
}

void DeviceListModel::rowsRemoved() {
    endRemoveRows();
}

void DeviceListModel::rowChanged(int row) {
    // Naming no roles tells views that text, icon and colour may all have changed.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace corvane
