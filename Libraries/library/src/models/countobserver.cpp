#include "library/models/countobserver.h"

CountObserver::CountObserver(QAbstractItemModel* model, const QModelIndex& index)
    : m_model(model)
    , m_index(index)
    , m_alive(index)
{
    updateCount();
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, &CountObserver::onRowsInserted);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CountObserver::onRowsRemoved);
    connect(model, &QAbstractItemModel::modelReset, this, &CountObserver::onModelReset);
}

void CountObserver::updateCount()
{
    const bool gone = m_index.isValid() && !m_alive.isValid();
    const int count = m_model && !gone ? m_model->rowCount(m_index) : 0;
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged(count);
}

bool CountObserver::isObserved(const QModelIndex& parent) const
{
    return parent.row() == m_index.row() && parent.column() == m_index.column()
        && parent.internalPointer() == m_index.internalPointer() && parent.model() == m_index.model();
}

void CountObserver::onRowsInserted(const QModelIndex& parent, int, int)
{
    if (isObserved(parent))
        updateCount();
}

void CountObserver::onRowsRemoved(const QModelIndex& parent, int, int)
{
    if (isObserved(parent))
        updateCount();
}

void CountObserver::onModelReset()
{
    updateCount();
}
