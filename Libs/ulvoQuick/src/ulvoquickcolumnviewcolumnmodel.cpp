#include "ulvoquickcolumnviewcolumnmodel.h"

#include "ulvoquickcolumnviewcolumn.h"

#include <QJSValue>
#include <QQmlListReference>

#include <algorithm>

namespace
{

// The objects of a QML list (a list property or a script array); none for any other value.
QList<QObject*> listEntries(const QVariant& value)
{
    QList<QObject*> entries;
    if (value.userType() == qMetaTypeId<QJSValue>())
        return listEntries(value.value<QJSValue>().toVariant());
    if (value.userType() == qMetaTypeId<QQmlListReference>()) {
        const QQmlListReference list = value.value<QQmlListReference>();
        if (list.isValid() && list.canCount() && list.canAt()) {
            for (int i = 0; i < list.count(); ++i)
                entries.append(list.at(i));
        }
    } else if (value.userType() == QMetaType::QVariantList) {
        for (const QVariant& entry : value.toList())
            entries.append(entry.value<QObject*>());
    }
    return entries;
}

} // namespace

ulvoQuickColumnViewColumnModel::ulvoQuickColumnViewColumnModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void ulvoQuickColumnViewColumnModel::setColumns(const QVariant& columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    updateColumnList();
    emit columnsChanged();
}

void ulvoQuickColumnViewColumnModel::setSortByIndex(bool sort)
{
    if (sort == m_sortByIndex)
        return;
    m_sortByIndex = sort;
    emit sortByIndexChanged();
}

void ulvoQuickColumnViewColumnModel::setShowSearchableOnly(bool searchableOnly)
{
    if (searchableOnly == m_showSearchableOnly)
        return;
    m_showSearchableOnly = searchableOnly;
    emit showSearchableOnlyChanged();
}

void ulvoQuickColumnViewColumnModel::updateColumnList()
{
    beginResetModel();
    m_columnList.clear();
    for (QObject* entry : listEntries(m_columns)) {
        auto* column = qobject_cast<ulvoQuickColumnViewColumn*>(entry);
        if (!column)
            continue;
        connect(column, &ulvoQuickColumnViewColumn::searchableChanged, this,
            &ulvoQuickColumnViewColumnModel::updateColumnList, Qt::UniqueConnection);
        if (m_showSearchableOnly && !column->searchable())
            continue;
        if (m_sortByIndex) {
            disconnect(column, nullptr, this, nullptr);
            connect(column, &ulvoQuickColumnViewColumn::indexChanged, this,
                &ulvoQuickColumnViewColumnModel::sortColumns, Qt::UniqueConnection);
        }
        m_columnList.append(column);
    }
    if (m_sortByIndex)
        sortList();
    endResetModel();
}

void ulvoQuickColumnViewColumnModel::sortColumns()
{
    beginResetModel();
    sortList();
    endResetModel();
}

void ulvoQuickColumnViewColumnModel::sortList()
{
    std::sort(m_columnList.begin(), m_columnList.end(),
        [](const QPointer<ulvoQuickColumnViewColumn>& a, const QPointer<ulvoQuickColumnViewColumn>& b) {
            return (a ? a->index() : -1) < (b ? b->index() : -1);
        });
}

ulvoQuickColumnViewColumn* ulvoQuickColumnViewColumnModel::columnAt(int row) const
{
    if (row < 0 || row >= m_columnList.size())
        return nullptr;
    return m_columnList.at(row).data();
}

int ulvoQuickColumnViewColumnModel::rowCount(const QModelIndex&) const
{
    return m_columnList.size();
}

int ulvoQuickColumnViewColumnModel::columnCount(const QModelIndex&) const
{
    return 0;
}

QModelIndex ulvoQuickColumnViewColumnModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex ulvoQuickColumnViewColumnModel::parent(const QModelIndex&) const
{
    return {};
}

QHash<int, QByteArray> ulvoQuickColumnViewColumnModel::roleNames() const
{
    static const QHash<int, QByteArray> names { { RoleRole, "role" }, { TitleRole, "title" }, { SearchRole, "search" },
        { VisibleRole, "visible" } };
    return names;
}

QVariant ulvoQuickColumnViewColumnModel::data(const QModelIndex& index, int role) const
{
    const ulvoQuickColumnViewColumn* column = columnAt(index.row());
    if (!column)
        return {};
    switch (role) {
    case RoleRole:
        return column->role();
    case TitleRole:
        return column->title();
    case SearchRole:
        return column->search();
    case VisibleRole:
        return column->visible();
    default:
        return {};
    }
}

bool ulvoQuickColumnViewColumnModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ulvoQuickColumnViewColumn* column = columnAt(index.row());
    if (!column)
        return false;
    if (role == SearchRole) {
        column->setSearch(value.toBool());
        emit columnSearchChanged(column->role(), value.toBool());
    }
    emit dataChanged(index, index);
    return true;
}
