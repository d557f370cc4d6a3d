#pragma once
// A view of the drive list that keeps the rows whose values equal a fixed
// list of required values, role by role (QVariant equality). It filters again
// only when a change names one of its roles.

#include "library/librarycontrol/devicemodel.h"

#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>
#include <vector>

class DeviceFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using Filter = std::vector<std::pair<DeviceModel::DeviceModelRoles, QVariant>>;

    // The source model must outlive the filter model.
    DeviceFilterModel(DeviceModel* source, Filter filter);

    // The root paths of the accepted drives, in order.
    QStringList devicePathList() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private slots:
    void onDataChange(const QModelIndex& start, const QModelIndex& end, const QVector<int>& roles);

private:
    const Filter m_filter;
};
