#include "library/librarycontrol/devicefiltermodel.h"

#include <algorithm>

DeviceFilterModel::DeviceFilterModel(DeviceModel* source, Filter filter)
    : QSortFilterProxyModel(nullptr)
    , m_filter(std::move(filter))
{
    setSourceModel(source);
    if (source)
        connect(source, &QAbstractItemModel::dataChanged, this, &DeviceFilterModel::onDataChange);
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(sourceRow, 0, QModelIndex());
    return std::all_of(m_filter.begin(), m_filter.end(),
        [&](const auto& required) { return source->data(row, required.first) == required.second; });
}

void DeviceFilterModel::onDataChange(const QModelIndex&, const QModelIndex&, const QVector<int>& roles)
{
    const bool namesFilterRole = std::any_of(
        m_filter.begin(), m_filter.end(), [&](const auto& required) { return roles.contains(required.first); });
    if (namesFilterRole)
        invalidateFilter();
}

QStringList DeviceFilterModel::devicePathList() const
{
    QStringList paths;
    for (int row = 0; row < rowCount(); ++row) {
        const QVariant path = data(index(row, 0), DeviceModel::PathRole);
        if (path.isValid() && path.canConvert<QString>())
            paths.append(path.toString());
    }
    return paths;
}
