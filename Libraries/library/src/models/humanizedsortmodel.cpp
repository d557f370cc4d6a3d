#include "library/models/humanizedsortmodel.h"

#include <algorithm>

namespace
{

// The collator compares the C locale code unit by code unit and ignores the
// numeric mode there; such systems sort as English does.
QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

} // namespace

HumanizedSortModel::HumanizedSortModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_collator(collationLocale())
{
    m_collator.setNumericMode(true);
    setSortRole(Qt::DisplayRole);
    setSortLocaleAware(true);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void HumanizedSortModel::setSourceModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : m_sourceConnections)
        disconnect(connection);
    m_sourceConnections.clear();
    forgetTexts();
    // Connected before the base model's own handlers, so the kept texts are
    // gone before it sorts again.
    if (model != nullptr) {
        const auto forget = [this] { forgetTexts(); };
        m_sourceConnections = {
            connect(model, &QAbstractItemModel::dataChanged, this, forget),
            connect(model, &QAbstractItemModel::rowsInserted, this, forget),
            connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
            connect(model, &QAbstractItemModel::rowsMoved, this, forget),
            connect(model, &QAbstractItemModel::layoutChanged, this, forget),
            connect(model, &QAbstractItemModel::modelReset, this, forget),
        };
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void HumanizedSortModel::forgetTexts()
{
    m_keys.clear();
}

const QCollatorSortKey& HumanizedSortModel::sortKey(const QModelIndex& index) const
{
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= m_keys.size())
        m_keys.resize(std::max(row + 1, static_cast<std::size_t>(std::max(sourceModel()->rowCount(), 0))));
    if (!m_keys[row])
        m_keys[row] = m_collator.sortKey(index.data(Qt::DisplayRole).toString());
    return *m_keys[row];
}

bool HumanizedSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (left.parent().isValid() || right.parent().isValid() || left.row() < 0 || right.row() < 0)
        return m_collator.compare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
    return sortKey(left).compare(sortKey(right)) < 0;
}
