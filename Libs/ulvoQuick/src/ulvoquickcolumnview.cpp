#include "ulvoquickcolumnview.h"

#include "ulvoquickcolumnviewcolumn.h"
#include "ulvoquickcolumnviewheader.h"
#include "ulvoquickcolumnviewrow.h"
#include "ulvoquickdraghandler.h"
#include "ulvoquickutils.h"

#include <QAbstractItemModel>
#include <QQmlComponent>
#include <QQmlContext>
#include <QThreadPool>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace
{

// The row property pass yields after this much work and goes on this much later.
constexpr qint64 kPropertySliceMs = 5;
constexpr int kPropertyPauseMs = 2;

// Models that serve index, rowCount and itemData from any thread say so.
constexpr const char* kThreadSafeProperty = "ulvoThreadSafeItemData";

} // namespace

ulvoQuickColumnView::ulvoQuickColumnView(QQuickItem* parent)
    : QQuickFlickable(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setFiltersChildMouseEvents(true);
    m_propertyUpdateTimer.setSingleShot(true);
    connect(&m_propertyUpdateTimer, &QTimer::timeout, this, &ulvoQuickColumnView::updateVisibleRowProperties);
    connect(this, &ulvoQuickColumnView::currentRowIndexChanged, this,
        &ulvoQuickColumnView::updateLastEmittedCurrentRowIndex);
    connect(this, &ulvoQuickColumnView::modelChanged, this, &ulvoQuickColumnView::updateVisibleRows);
    connect(this, &ulvoQuickColumnView::rowSpacingChanged, this, &ulvoQuickColumnView::updateVisibleRows);
    connect(this, &ulvoQuickColumnView::rowDelegateChanged, this, &ulvoQuickColumnView::updateVisibleRows);
    connect(this, &QQuickItem::heightChanged, this, &ulvoQuickColumnView::updateVisibleRows);
    connect(this, &ulvoQuickColumnView::currentRowIndexChanged, this, &ulvoQuickColumnView::updateVisibleRows);
    connect(this, &QQuickItem::visibleChanged, this, [this] {
        if (isVisible() && m_updatePending.load())
            updateVisibleRows();
    });
    connect(this, &ulvoQuickColumnView::currentRowIndexChanged, this, &ulvoQuickColumnView::updateIsCurrentRow);
    connect(this, &QQuickItem::widthChanged, this, &ulvoQuickColumnView::updateColumnIsOnViewport);
    connect(this, &ulvoQuickColumnView::columnSpacingChanged, this, &ulvoQuickColumnView::updateColumnLayout);
    connect(this, &QQuickItem::widthChanged, this, &ulvoQuickColumnView::updateContentWidth);
    connect(this, &ulvoQuickColumnView::columnsChanged, this, &ulvoQuickColumnView::updateContentWidth);
    connect(this, &ulvoQuickColumnView::modelChanged, this, &ulvoQuickColumnView::updateContentHeight);
    connect(this, &QQuickFlickable::contentWidthChanged, this, &ulvoQuickColumnView::updateRowWidth);
}

ulvoQuickColumnView::~ulvoQuickColumnView()
{
    disconnect();
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    if (m_selectionModel)
        disconnect(m_selectionModel, nullptr, this, nullptr);
    if (m_header)
        disconnect(m_header, nullptr, this, nullptr);
    m_propertyUpdateTimer.stop();
    qDeleteAll(std::exchange(m_visibleRows, {}));
    qDeleteAll(std::exchange(m_rowCache, {}));
    for (ulvoQuickColumnViewColumn* column : qAsConst(m_columns))
        disconnect(column, nullptr, this, nullptr);
    qDeleteAll(std::exchange(m_columns, {}));
    delete m_header.data();
    delete m_dragHandler.data();
    delete m_dragTimer.data();
}

// Properties

ulvoQuickColumnViewHeader* ulvoQuickColumnView::header() const
{
    return m_header;
}

ulvoQuickDragHandler* ulvoQuickColumnView::dragHandler() const
{
    return m_dragHandler;
}

void ulvoQuickColumnView::setRowSpacing(qreal spacing)
{
    if (spacing == m_rowSpacing)
        return;
    m_rowSpacing = spacing;
    emit rowSpacingChanged();
}

int ulvoQuickColumnView::currentRowIndex() const
{
    if (!m_selectionModel)
        return -1;
    const QModelIndex current = m_selectionModel->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int ulvoQuickColumnView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

void ulvoQuickColumnView::setRowHeight(qreal height)
{
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    updateVisibleRows();
    updateContentHeight();
    emit rowHeightChanged(height);
}

void ulvoQuickColumnView::setSelectedRowHeight(qreal height)
{
    if (height == m_selectedRowHeight)
        return;
    m_selectedRowHeight = height;
    updateVisibleRows();
    updateContentHeight();
    emit selectedRowHeightChanged(height);
}

void ulvoQuickColumnView::setRowDelegate(QQmlComponent* delegate)
{
    if (delegate == m_rowDelegate)
        return;
    m_rowDelegate = delegate;
    m_rowProblemReported = false;
    m_currentRowExtraHeight = m_selectedRowHeight - m_rowHeight;
    // A view without a selected row height has no taller current row (not one of height 0).
    m_expandCurrentRow = m_rowHeight > 0 && m_selectedRowHeight > 0 && m_selectedRowHeight != m_rowHeight;
    emit rowDelegateChanged();
}

void ulvoQuickColumnView::setHeader(ulvoQuickColumnViewHeader* header)
{
    if (header == m_header)
        return;
    m_header = header;
    if (header) {
        header->setParentItem(this);
        connect(header, &QQuickItem::heightChanged, this, &ulvoQuickColumnView::updateVisibleRows);
        connect(header, &ulvoQuickColumnViewHeader::resizingColumnChanged, this,
            &ulvoQuickColumnView::columnResizingChanged);
    }
    emit headerChanged();
}

void ulvoQuickColumnView::setAsynchronous(bool asynchronous)
{
    if (asynchronous == m_asynchronous)
        return;
    m_asynchronous = asynchronous;
    onAsynchronousChanged();
    emit asynchronousChanged();
}

void ulvoQuickColumnView::onAsynchronousChanged()
{
    clearVisibleRows();
    clearRowCache();
    updateVisibleRows();
}

void ulvoQuickColumnView::reportRowProblem(const QString& text)
{
    if (m_rowProblemReported)
        return;
    m_rowProblemReported = true;
    qWarning("%s", qPrintable(text));
}

// Model and selection model

void ulvoQuickColumnView::setModel(QAbstractItemModel* model)
{
    if (model == m_model)
        return;
    // The selection model stays connected: it may well be assigned first.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    clearVisibleRows();
    clearRowCache();
    if (model) {
        setContentY(headerBottom());
        setCurrentRowIndex(0);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &ulvoQuickColumnView::aboutToInsertRows);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ulvoQuickColumnView::insertRows);
        connect(model, &QAbstractItemModel::rowsMoved, this, &ulvoQuickColumnView::moveRows);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ulvoQuickColumnView::removeRows);
        connect(model, &QAbstractItemModel::dataChanged, this,
            qOverload<const QModelIndex&, const QModelIndex&, const QVector<int>&>(
                &ulvoQuickColumnView::updateModelData));
        connect(model, &QAbstractItemModel::modelReset, this, &ulvoQuickColumnView::reloadData);
        connect(model, &QAbstractItemModel::modelReset, this, &ulvoQuickColumnView::modelChanged);
    }
    emit modelChanged();
}

void ulvoQuickColumnView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    if (selectionModel == m_selectionModel)
        return;
    if (m_selectionModel)
        disconnect(m_selectionModel, nullptr, this, nullptr);
    m_selectionModel = selectionModel;
    if (selectionModel) {
        connect(selectionModel, &QItemSelectionModel::currentChanged, this,
            &ulvoQuickColumnView::onSelectionModelCurrentChanged);
        connect(
            selectionModel, &QItemSelectionModel::selectionChanged, this, &ulvoQuickColumnView::updateIsSelectedRow);
    }
    emit selectionModelChanged();
}

void ulvoQuickColumnView::setCurrentRowIndex(int index)
{
    if (!m_selectionModel || !m_model)
        return;
    index = std::max(std::min(index, m_model->rowCount() - 1), 0);
    const QModelIndex current = m_selectionModel->currentIndex();
    if (current.isValid() && current.row() == index)
        return;
    m_selectionModel->setCurrentIndex(m_model->index(index, 0), QItemSelectionModel::Current);
    // Announced by the selection model's change already, as a rule.
    if (m_lastEmittedCurrentRowIndex != currentRowIndex())
        emit currentRowIndexChanged();
}

void ulvoQuickColumnView::onSelectionModelCurrentChanged(const QModelIndex&, const QModelIndex&)
{
    // The selection model holds the new current row already: it is announced
    // now, not once the row pass reaches it (a pass that yields would leave
    // the row a binding reads behind, and a second key press would step from
    // the old one).
    if (currentRowIndex() != m_lastEmittedCurrentRowIndex)
        emit currentRowIndexChanged();
}

bool ulvoQuickColumnView::isSelectedRow(int index) const
{
    return m_selectionModel && m_model && m_selectionModel->isSelected(m_model->index(index, 0));
}

void ulvoQuickColumnView::aboutToInsertRows() { }

void ulvoQuickColumnView::insertRows(const QModelIndex&, int start, int end)
{
    if (!m_model)
        return;
    const int last = std::min(std::max(highestVisibleRowIndex(), end), m_model->rowCount() - 1);
    if (start <= last)
        updateModelData(m_model->index(start, 0), m_model->index(last, 0));
    emit modelChanged();
}

void ulvoQuickColumnView::removeRows(const QModelIndex&, int start, int end)
{
    if (!m_model)
        return;
    int last = end;
    if (!m_visibleRows.isEmpty())
        last = std::max(end, m_visibleRows.last()->index());
    // Rows past the new end have no index to update; the window caches them.
    const int lastExisting = std::min(last, m_model->rowCount() - 1);
    if (start <= lastExisting)
        updateModelData(m_model->index(start, 0), m_model->index(lastExisting, 0));
    cacheInvalidRows(start, last);
    emit modelChanged();
}

void ulvoQuickColumnView::moveRows(
    const QModelIndex&, int sourceStart, int sourceEnd, const QModelIndex&, int destinationRow)
{
    if (!m_model)
        return;
    const int first = std::min(destinationRow, sourceStart);
    const int last = std::min(std::max(sourceEnd + 1, destinationRow), m_model->rowCount() - 1);
    if (first <= last)
        updateModelData(m_model->index(first, 0), m_model->index(last, 0));
}

void ulvoQuickColumnView::reloadData()
{
    cacheAllRows();
}

void ulvoQuickColumnView::updateModelData(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    updateModelData(topLeft, bottomRight, {});
}

void ulvoQuickColumnView::updateModelData(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>&)
{
    if (topLeft.column() != bottomRight.column() || bottomRight.row() < topLeft.row()) {
        qWarning() << "void ulvoQuickColumnView::updateModelData(const QModelIndex &, const QModelIndex &, const "
                      "QVector<int> &)"
                   << "Unable to modify range:" << topLeft << bottomRight;
        return;
    }
    if (m_visibleRows.isEmpty())
        return;
    const int first = m_visibleRows.first()->index();
    const int last = m_visibleRows.last()->index();
    if (bottomRight.row() < first || topLeft.row() > last)
        return;
    const int current = currentRowIndex();
    // Everything from the first changed row to the end of the window.
    for (int k = std::max(topLeft.row(), first) - first; k < m_visibleRows.size(); ++k) {
        ulvoQuickColumnViewRow* row = m_visibleRows.at(k);
        row->updateData();
        row->setIsCurrentRow(row->index() == current);
        row->setIsSelectedRow(isSelectedRow(row->index()));
    }
}

// Geometry

double ulvoQuickColumnView::headerBottom() const
{
    return m_header ? m_header->y() + m_header->height() : 0;
}

bool ulvoQuickColumnView::expandsCurrentRow(int row) const
{
    return m_expandCurrentRow && row == currentRowIndex();
}

double ulvoQuickColumnView::getHeightPositionForRowFromIndex(int index) const
{
    return expandsCurrentRow(index) ? m_selectedRowHeight : m_rowHeight;
}

double ulvoQuickColumnView::getYPositionForRowFromIndex(int index) const
{
    double y = (m_rowHeight + m_rowSpacing) * index + headerBottom();
    if (m_expandCurrentRow && currentRowIndex() < index)
        y += m_currentRowExtraHeight;
    return y;
}

void ulvoQuickColumnView::updateContentHeight()
{
    double h = (m_rowHeight + m_rowSpacing) * rowCount() + headerBottom();
    if (m_expandCurrentRow)
        h += m_currentRowExtraHeight;
    setContentHeight(h);
}

int ulvoQuickColumnView::lowestVisibleRowIndex() const
{
    if (!m_model || m_rowHeight <= 0)
        return 0;
    int lowest = int(contentY() / (m_rowHeight + m_rowSpacing));
    if (m_expandCurrentRow && currentRowIndex() <= lowest)
        lowest -= int(std::ceil(m_currentRowExtraHeight / m_rowHeight));
    return std::max(std::min(lowest, m_model->rowCount() - 1), 0);
}

int ulvoQuickColumnView::highestVisibleRowIndex() const
{
    if (!m_model || m_rowHeight <= 0 || height() <= 0)
        return 0;
    int highest = int((contentY() + height() - headerBottom()) / (m_rowHeight + m_rowSpacing));
    if (m_expandCurrentRow && currentRowIndex() <= highest)
        highest += int(std::floor(m_currentRowExtraHeight / m_rowHeight));
    return std::max(std::min(highest, m_model->rowCount() - 1), 0);
}

// The window of rows

void ulvoQuickColumnView::updateVisibleRows()
{
    if (!isVisible()) {
        m_updatePending.store(true);
        return;
    }
    m_updatePending.store(false);
    if ((!m_model || m_model->rowCount() <= 0) && m_visibleRows.isEmpty())
        return;
    if (m_rowDelegate && (!m_rowDelegate->creationContext() || !m_rowDelegate->creationContext()->isValid()))
        return;
    if (m_rowHeight <= 0)
        return;
    const int lowest = lowestVisibleRowIndex();
    const int highest = highestVisibleRowIndex();
    updateRowCache(lowest, highest);
    prependVisibleRows(lowest);
    appendVisibleRows(lowest, highest);
    m_lastUpdatedRowIndex = lowest - 1;
    updateVisibleRowProperties();
}

void ulvoQuickColumnView::updateRowCache(int minRowIndex, int maxRowIndex)
{
    if ((minRowIndex < 0 && maxRowIndex < 0)
        || (!m_visibleRows.isEmpty()
            && (m_visibleRows.last()->index() < minRowIndex || m_visibleRows.first()->index() > maxRowIndex))) {
        cacheAllRows();
        return;
    }
    if (m_visibleRows.isEmpty())
        return;
    for (int n = minRowIndex - m_visibleRows.first()->index(); n > 0 && !m_visibleRows.isEmpty(); --n) {
        ulvoQuickColumnViewRow* row = m_visibleRows.takeFirst();
        invalidateRow(row);
        m_rowCache.append(row);
    }
    if (m_visibleRows.isEmpty())
        return;
    for (int n = m_visibleRows.last()->index() - maxRowIndex; n > 0 && !m_visibleRows.isEmpty(); --n) {
        ulvoQuickColumnViewRow* row = m_visibleRows.takeLast();
        invalidateRow(row);
        m_rowCache.append(row);
    }
}

void ulvoQuickColumnView::cacheAllRows()
{
    for (ulvoQuickColumnViewRow* row : qAsConst(m_visibleRows)) {
        invalidateRow(row);
        m_rowCache.append(row);
    }
    m_visibleRows.clear();
}

void ulvoQuickColumnView::cacheInvalidRows(int first, int last)
{
    for (int k = 0; k < m_visibleRows.size();) {
        ulvoQuickColumnViewRow* row = m_visibleRows.at(k);
        if (!row->isValid() && row->index() >= first && row->index() <= last) {
            m_visibleRows.removeAt(k);
            invalidateRow(row);
            m_rowCache.append(row);
        } else {
            ++k;
        }
    }
}

void ulvoQuickColumnView::invalidateRow(ulvoQuickColumnViewRow* row)
{
    if (row)
        row->reset();
}

void ulvoQuickColumnView::prependVisibleRows(int lowest)
{
    for (int i = m_visibleRows.isEmpty() ? -1 : m_visibleRows.first()->index() - 1; i >= lowest; --i) {
        if (ulvoQuickColumnViewRow* row = createRowForIndex(i))
            m_visibleRows.prepend(row);
    }
}

void ulvoQuickColumnView::appendVisibleRows(int lowest, int highest)
{
    for (int i = m_visibleRows.isEmpty() ? lowest : m_visibleRows.last()->index() + 1; i <= highest; ++i) {
        if (ulvoQuickColumnViewRow* row = createRowForIndex(i))
            m_visibleRows.append(row);
    }
}

ulvoQuickColumnViewRow* ulvoQuickColumnView::getRowFromCache()
{
    return m_rowCache.isEmpty() ? nullptr : m_rowCache.takeLast();
}

bool ulvoQuickColumnView::rowFetchesInBackground()
{
    if (!m_asynchronous || !m_model)
        return false;
    if (m_model->property(kThreadSafeProperty).toBool())
        return true;
    if (m_warnedModel != m_model) {
        m_warnedModel = m_model;
        qWarning() << "ulvoQuickColumnView: the model" << m_model.data() << "does not set" << kThreadSafeProperty
                   << "to true: its rows are fetched in place";
    }
    return false;
}

ulvoQuickColumnViewRow* ulvoQuickColumnView::makeRow()
{
    QQuickItem* item = nullptr;
    try {
        item = ulvoQuickUtils::createItemFromComponent(m_rowDelegate, nullptr, {});
        auto* row = qobject_cast<ulvoQuickColumnViewRow*>(item);
        if (!row) {
            if (item)
                reportRowProblem(QStringLiteral("ulvoQuickColumnView rowDelegate is not of type "
                                                "ulvoQuickColumnViewRow (ULVOColumnViewRow)"));
            delete item;
            return nullptr;
        }
        row->setParent(contentItem());
        row->setParentItem(contentItem());
        row->setColumnView(this);
        row->setModel(m_model);
        if (rowFetchesInBackground())
            row->setThreadPool(QThreadPool::globalInstance());
        return row;
    } catch (const std::exception& e) {
        delete item;
        reportRowProblem(QString::fromUtf8(e.what()));
    } catch (...) {
        delete item;
        reportRowProblem(QStringLiteral("ulvoQuickColumnView: a row could not be made"));
    }
    return nullptr;
}

ulvoQuickColumnViewRow* ulvoQuickColumnView::createRowForIndex(int index)
{
    if (index < 0 || !m_model)
        return nullptr;
    ulvoQuickColumnViewRow* row = getRowFromCache();
    if (!row)
        row = makeRow();
    if (!row)
        return nullptr;
    row->setVisible(true);
    row->setIndex(index);
    placeRow(row, index);
    return row;
}

void ulvoQuickColumnView::placeRow(ulvoQuickColumnViewRow* row, int index) const
{
    row->setHeight(getHeightPositionForRowFromIndex(index));
    row->setY(getYPositionForRowFromIndex(index));
}

void ulvoQuickColumnView::clearVisibleRows()
{
    qDeleteAll(std::exchange(m_visibleRows, {}));
}

void ulvoQuickColumnView::clearRowCache()
{
    qDeleteAll(std::exchange(m_rowCache, {}));
}

void ulvoQuickColumnView::updateVisibleRowProperties()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // By position: a handler of currentRowIndexChanged may change the window.
    for (int k = 0; k < m_visibleRows.size(); ++k) {
        ulvoQuickColumnViewRow* row = m_visibleRows.at(k);
        const int i = row->index();
        if (i <= m_lastUpdatedRowIndex)
            continue;
        m_lastUpdatedRowIndex = i;
        const int current = currentRowIndex();
        row->setWidth(contentWidth());
        placeRow(row, i);
        row->setIsCurrentRow(i == current);
        row->setIsSelectedRow(isSelectedRow(i));
        if (i == current && current != m_lastEmittedCurrentRowIndex) {
            m_lastEmittedCurrentRowIndex = current;
            emit currentRowIndexChanged();
        }
        if (elapsed.elapsed() >= kPropertySliceMs) {
            m_propertyUpdateTimer.start(kPropertyPauseMs);
            return;
        }
    }
}

void ulvoQuickColumnView::updateIsCurrentRow()
{
    const int current = currentRowIndex();
    for (ulvoQuickColumnViewRow* row : qAsConst(m_visibleRows))
        row->setIsCurrentRow(row->index() == current);
}

void ulvoQuickColumnView::updateIsSelectedRow()
{
    for (ulvoQuickColumnViewRow* row : qAsConst(m_visibleRows))
        row->setIsSelectedRow(isSelectedRow(row->index()));
    updateVisibleRows();
}

void ulvoQuickColumnView::updateRowWidth()
{
    for (ulvoQuickColumnViewRow* row : qAsConst(m_visibleRows))
        row->setWidth(contentWidth());
}

void ulvoQuickColumnView::updateLastEmittedCurrentRowIndex()
{
    m_lastEmittedCurrentRowIndex = currentRowIndex();
}

// Positioning

void ulvoQuickColumnView::positionViewAtIndex(int index)
{
    double rowHeight = m_rowHeight;
    if (m_expandCurrentRow && currentRowIndex() <= index)
        rowHeight += m_currentRowExtraHeight;
    const double y = getYPositionForRowFromIndex(index);
    const double top = contentY() + headerBottom();
    if (y <= top) {
        setContentY(std::max(std::min(y - headerBottom(), contentHeight() - rowHeight), 0.0));
        return;
    }
    if (y + rowHeight <= contentY() + height())
        return;
    setContentY(std::max(std::min(rowHeight + y - height(), contentHeight() - height()), 0.0));
}

void ulvoQuickColumnView::scrollPage(bool up, bool updateRowIndex)
{
    const double step = m_rowHeight + m_rowSpacing;
    if (step <= 0)
        return;
    const int page = qRound((height() - headerBottom()) / step);
    const int lowest = lowestVisibleRowIndex();
    const int highest = highestVisibleRowIndex();
    const int current = currentRowIndex();
    if (updateRowIndex && (current < lowest || current > highest)) {
        setCurrentRowIndex(up ? lowest : highest);
        return;
    }
    const int distance = int(std::max(step * page, 0.0));
    const int newCurrent = up ? current - page : current + page;
    const double newY = up ? contentY() - distance : contentY() + distance;
    if (updateRowIndex)
        setCurrentRowIndex(newCurrent);
    setContentY(std::max(std::min(newY, contentHeight() - height()), 0.0));
}

ulvoQuickColumnViewRow* ulvoQuickColumnView::rowForContentYPosition(qreal contentYPosition, bool strictBoundaries) const
{
    if (m_visibleRows.isEmpty())
        return nullptr;
    if (strictBoundaries) {
        const ulvoQuickColumnViewRow* last = m_visibleRows.last();
        if (contentYPosition < m_visibleRows.first()->y() || contentYPosition > last->y() + last->height())
            return nullptr;
    }
    const auto after = std::upper_bound(m_visibleRows.begin(), m_visibleRows.end(), contentYPosition,
        [](qreal y, const ulvoQuickColumnViewRow* row) { return y < row->y(); });
    if (after == m_visibleRows.begin())
        return nullptr;
    return *(after - 1);
}

ulvoQuickColumnViewRow* ulvoQuickColumnView::getRowFromMousePosition(qreal x, qreal y) const
{
    return qobject_cast<ulvoQuickColumnViewRow*>(contentItem()->childAt(contentX() + x, contentY() + y));
}

QVariantMap ulvoQuickColumnView::getRowDataFromIndex(int index) const
{
    QVariantMap map;
    if (!m_model)
        return map;
    QModelIndex modelIndex = m_model->index(index, 0);
    for (const ulvoQuickColumnViewRow* row : m_visibleRows) {
        if (row->index() == index) {
            modelIndex = row->modelIndex();
            break;
        }
    }
    const QMap<int, QVariant> data = m_model->itemData(modelIndex);
    const QHash<int, QByteArray> names = m_model->roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        map.insert(QString::fromLatin1(it.value()), data.value(it.key()));
    return map;
}

QVariant ulvoQuickColumnView::getRowDataForRowAtMousePosition(qreal posX, qreal posY) const
{
    const ulvoQuickColumnViewRow* row = getRowFromMousePosition(posX, posY);
    if (!row)
        return {};
    return getRowDataFromIndex(row->index());
}
