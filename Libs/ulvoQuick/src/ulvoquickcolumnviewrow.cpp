#include "ulvoquickcolumnviewrow.h"

#include "ulvo/platformutils.h"
#include "ulvo/threadhandoff.h"
#include "ulvoquickcolumnview.h"
#include "ulvoquickcolumnviewcell.h"
#include "ulvoquickcolumnviewcolumn.h"
#include "ulvoquickcolumnviewrowrunner.h"
#include "ulvoquickutils.h"

#include <QAbstractItemModel>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThreadPool>
#include <QtDebug>

ulvoQuickColumnViewRow::ulvoQuickColumnViewRow(QQuickItem* parent, QThreadPool* threadPool)
    : QQuickRectangle(parent)
    , m_threadPool(threadPool)
{
}

ulvoQuickColumnViewRow::~ulvoQuickColumnViewRow()
{
    if (m_threadPool) {
        stopRunner();
        // Jobs refer to the row until they are destroyed; a stopped job ends
        // its delay at once, so this waits for one model read at most.
        while (m_runnerCount.load(std::memory_order_acquire) > 0)
            ulvoUtils::thread::msleep(1);
    }
    disconnect();
    clearCells();
}

void ulvoQuickColumnViewRow::setFetchDelay(int delay)
{
    if (delay == m_fetchDelay)
        return;
    m_fetchDelay = delay;
    emit fetchDelayChanged();
}

void ulvoQuickColumnViewRow::setIndex(int index)
{
    if (index == m_index.load(std::memory_order_relaxed))
        return;
    m_index.store(index, std::memory_order_release);
    m_modelIndex = QModelIndex();
    updateData();
    emit indexChanged();
}

void ulvoQuickColumnViewRow::setIsCurrentRow(bool current)
{
    if (current == m_isCurrentRow)
        return;
    m_isCurrentRow = current;
    emit isCurrentRowChanged();
}

void ulvoQuickColumnViewRow::setIsSelectedRow(bool selected)
{
    if (selected == m_isSelectedRow)
        return;
    m_isSelectedRow = selected;
    emit isSelectedRowChanged();
}

void ulvoQuickColumnViewRow::setValid(bool valid)
{
    if (valid == m_valid)
        return;
    m_valid = valid;
    emit validChanged();
}

void ulvoQuickColumnViewRow::setThreadPool(QThreadPool* pool)
{
    if (!m_threadPool)
        m_threadPool = pool;
}

void ulvoQuickColumnViewRow::setModel(QAbstractItemModel* model)
{
    if (model == m_model)
        return;
    clearCells();
    m_model = model;
    if (!model) {
        m_modelIndex = QModelIndex();
        return;
    }
    m_modelIndex = model->index(index(), 0);
    const QHash<int, QByteArray> names = model->roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        m_roleIds.insert(it.value(), it.key());
    initializeCells();
}

void ulvoQuickColumnViewRow::setHeight(double height)
{
    if (qFuzzyCompare(height + 1, QQuickItem::height() + 1))
        return;
    QQuickItem::setHeight(height);
    for (ulvoQuickColumnViewCell* cell : qAsConst(m_cells))
        cell->setHeight(height);
}

void ulvoQuickColumnViewRow::reset()
{
    if (m_index.exchange(-1, std::memory_order_acq_rel) != -1)
        emit indexChanged();
    m_modelIndex = QModelIndex();
    setValid(false);
    setIsSelectedRow(false);
    setIsCurrentRow(false);
    setVisible(false);
    if (!m_rowData.isEmpty()) {
        m_rowData.clear();
        emit dataChanged();
    }
    for (ulvoQuickColumnViewCell* cell : qAsConst(m_cells))
        cell->setVisible(false);
    m_fetchGeneration = 0;
}

void ulvoQuickColumnViewRow::updateData()
{
    const int row = index();
    if (!m_model || row < 0)
        return;
    m_modelIndex = m_model->index(row, 0);
    setValid(false);
    if (!m_modelIndex.isValid() || row >= m_model->rowCount())
        return;
    if (m_threadPool) {
        stopRunner();
        const std::lock_guard<std::mutex> lock(m_runnerMutex);
        m_runnerCount.fetch_add(1, std::memory_order_acq_rel);
        ++m_fetchGeneration;
        // The pool deletes the job after it ran; its destructor releases the row.
        auto* runner = new RowRunner(this, m_model, m_fetchGeneration, m_fetchDelay);
        m_currentRunner = runner;
        connect(runner, &RowRunner::finished, this, &ulvoQuickColumnViewRow::onNewData, Qt::QueuedConnection);
        // The pool's queue orders the job's making before its run (see run()).
        ulvo::handOff(runner);
        m_threadPool->start(runner, 0);
        return;
    }
    addRunnerResult({ 1, m_model->itemData(m_modelIndex), row });
    onNewData();
}

void ulvoQuickColumnViewRow::addRunnerResult(const RowRunnerResults& result)
{
    const std::lock_guard<std::mutex> lock(m_runnerMutex);
    m_runnerResults.push_back(result);
}

void ulvoQuickColumnViewRow::removeRunner(RowRunner* runner)
{
    const std::lock_guard<std::mutex> lock(m_runnerMutex);
    if (m_currentRunner == runner)
        m_currentRunner = nullptr;
}

void ulvoQuickColumnViewRow::decrementRunnerCount()
{
    m_runnerCount.fetch_sub(1, std::memory_order_acq_rel);
}

void ulvoQuickColumnViewRow::stopRunner()
{
    if (!m_threadPool)
        return;
    RowRunner* withdrawn = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_runnerMutex);
        if (!m_currentRunner)
            return;
        disconnect(m_currentRunner, nullptr, this, nullptr);
        if (m_threadPool->tryTake(m_currentRunner)) {
            withdrawn = m_currentRunner;
            m_currentRunner = nullptr;
        } else {
            // Running: its delay ends now and it reads nothing.
            m_currentRunner->interrupt();
        }
    }
    // Outside the lock: the job's destructor takes it.
    delete withdrawn;
}

void ulvoQuickColumnViewRow::onNewData()
{
    std::vector<RowRunnerResults> results;
    {
        const std::lock_guard<std::mutex> lock(m_runnerMutex);
        results.swap(m_runnerResults);
    }
    const int row = index();
    const RowRunnerResults* newest = nullptr;
    for (const RowRunnerResults& result : results) {
        if (result.index == row && result.generation > (newest ? newest->generation : 0))
            newest = &result;
    }
    if (!newest)
        return;
    if (newest->data != m_rowData) {
        m_rowData = newest->data;
        emit dataChanged();
    }
    setValid(true);
    refreshCells();
}

void ulvoQuickColumnViewRow::refreshCells()
{
    for (ulvoQuickColumnViewCell* cell : qAsConst(m_cells))
        cell->updateVisible(true);
}

QVariantMap ulvoQuickColumnViewRow::getData() const
{
    QVariantMap map;
    if (!m_model)
        return map;
    const QMap<int, QVariant> data = m_model->itemData(m_modelIndex);
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        map.insert(QString::number(it.key()), it.value());
    return map;
}

QString ulvoQuickColumnViewRow::getStringData(int role) const
{
    return m_rowData.value(role, QString()).toString();
}

bool ulvoQuickColumnViewRow::getBoolData(int role) const
{
    return m_rowData.value(role, false).toBool();
}

int ulvoQuickColumnViewRow::getIntData(int role) const
{
    return m_rowData.value(role, 0).toInt();
}

int ulvoQuickColumnViewRow::roleForName(const QString& name) const
{
    return m_roleIds.value(name.toUtf8(), 0);
}

QVariant ulvoQuickColumnViewRow::dataForRole(const QString& name)
{
    if (!m_valid || !m_model || index() < 0)
        return {};
    const int role = roleForName(name);
    auto it = m_rowData.find(role);
    if (it == m_rowData.end())
        it = m_rowData.insert(role, QVariant());
    return it.value();
}

void ulvoQuickColumnViewRow::setData(const QVariant& value, const QString& roleName)
{
    if (m_model)
        static_cast<void>(m_model->setData(m_modelIndex, value, roleForName(roleName)));
}

void ulvoQuickColumnViewRow::updateCellData(const QString& role)
{
    for (ulvoQuickColumnViewCell* cell : qAsConst(m_cells)) {
        if (cell->role() == role) {
            cell->updateData();
            return;
        }
    }
}

void ulvoQuickColumnViewRow::initializeCells()
{
    if (!m_model || !m_columnView)
        return;
    const QList<ulvoQuickColumnViewColumn*> columns = m_columnView->columnList();
    for (ulvoQuickColumnViewColumn* column : columns)
        createCellForColumn(column);
}

void ulvoQuickColumnViewRow::createCellForColumn(ulvoQuickColumnViewColumn* column)
{
    removeCellForColumn(column);
    if (!column->delegate())
        throw NoDelegate();
    QQuickItem* item = ulvoQuickUtils::createItemFromComponent(column->delegate(), qmlContext(this), {});
    auto* cell = qobject_cast<ulvoQuickColumnViewCell*>(item);
    if (!cell) {
        delete item;
        throw InvalidDelegate();
    }
    connect(column, &ulvoQuickColumnViewColumn::delegateChanged, this, &ulvoQuickColumnViewRow::cellDelegateChanged,
        Qt::UniqueConnection);
    cell->setParent(this);
    cell->setParentItem(this);
    cell->setRow(this);
    cell->setColumn(column);
    cell->setHeight(QQuickItem::height());
    m_cells.append(cell);
}

void ulvoQuickColumnViewRow::removeCellForColumn(ulvoQuickColumnViewColumn* column)
{
    for (int i = 0; i < m_cells.size(); ++i) {
        if (m_cells.at(i)->column() == column) {
            delete m_cells.takeAt(i);
            return;
        }
    }
}

void ulvoQuickColumnViewRow::clearCells()
{
    const QVector<ulvoQuickColumnViewCell*> cells = std::exchange(m_cells, {});
    qDeleteAll(cells);
}

void ulvoQuickColumnViewRow::cellDelegateChanged()
{
    auto* column = qobject_cast<ulvoQuickColumnViewColumn*>(sender());
    if (!column)
        return;
    // A column whose delegate makes no cell leaves the row without a cell for it.
    try {
        createCellForColumn(column);
    } catch (const std::exception& e) {
        if (m_columnView)
            m_columnView->reportRowProblem(QString::fromUtf8(e.what()));
        else
            qWarning("%s", e.what());
    } catch (...) {
        qWarning("ulvoQuickColumnViewRow: a cell could not be made");
    }
}
