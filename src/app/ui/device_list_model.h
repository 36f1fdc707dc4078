#pragma once

// The device list as a table model over the core's rows: slot i is row i.
// The rows stay in DeviceRows; this model only presents them and turns the
// table's row notifications into the model's signals. data() is the one
// place that makes QStrings, and cell texts are plain text. A red row answers
// true for SkinListDelegate::kRedRowRole on every cell, and ForegroundRole
// gives red (255, 0, 0); selected rows are painted in the selection's text
// colour whatever the role says. For screen readers the Monitor cell's text
// is its state ("Monitored", "Discovered", "Not alive"; the cell itself
// stays empty) and every cell of a red row says so in its description. A
// row whose switch is in an address conflict tells it in its tooltip.

#include "app/device_rows.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>

namespace corvane {

class DeviceTable;

class DeviceListModel : public QAbstractTableModel, public RowObserver {
    Q_OBJECT
public:
    // Observes the table until destroyed.
    explicit DeviceListModel(DeviceTable& table, QObject* parent = nullptr);
    ~DeviceListModel() override;

    DeviceTable& table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // RowObserver
    void rowsAboutToBeInserted(int first, int last) override;
    void rowsInserted() override;
    void rowsAboutToBeRemoved(int first, int last) override;
    void rowsRemoved() override;
    void rowChanged(int row) override;

private:
    const DeviceRows& rows() const;
    QVariant conflictTip(int row) const;

    DeviceTable& table_;
    std::array<QIcon, 3> icons_; // Monitored, Discovered, NotAlive
};

} // namespace corvane
