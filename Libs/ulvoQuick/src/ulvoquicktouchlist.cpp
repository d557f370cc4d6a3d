#include "ulvoquicktouchlist.h"

#include "ulvoquicklogging.h"
#include "ulvoquickmouseevent.h"
#include "ulvoquickswipestates.h"
#include "ulvoquicktouchdraghandle.h"
#include "ulvoquicktouchlistdelegate.h"
#include "ulvoquickutils.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QQmlComponent>
#include <QQmlContext>
#include <QThreadPool>
#include <QtMath>

#include <cmath>

using namespace swipestates;

// --- auto-scroll spring ---

ulvoQuickTouchList::ScrollSpring::ScrollSpring(ulvoQuickTouchList* list)
    : m_list(list)
{
    m_timer.setInterval(1000 / kUpdatesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void ulvoQuickTouchList::ScrollSpring::setTension(double a, double b)
{
    const double t = b == 0.0 ? 0.0 : qBound(-1.0, a / b, 1.0);
    m_tension = t * t * t;
    if (m_tension == 0.0) {
        if (m_timer.isActive()) {
            m_timer.stop();
            emit m_list->movingVerticallyChanged();
        }
        return;
    }
    if (m_timer.isActive())
        return;
    const double y = m_list->contentY();
    const double maxY = m_list->contentHeight() - m_list->height();
    if ((m_tension < 0 && y > 0) || (m_tension > 0 && maxY > 0 && y < maxY)) {
        m_timer.start();
        emit m_list->movingVerticallyChanged();
    }
}

void ulvoQuickTouchList::ScrollSpring::tick()
{
    const double speed = std::abs(kMaxSpeed * m_tension);
    const double maxY = m_list->contentHeight() - m_list->height();
    double y = 0.0;
    if (m_tension < 0) {
        y = std::max(m_list->contentY() - speed, 0.0);
    } else if (maxY > 0) {
        y = std::min(m_list->contentY() + speed, maxY);
    }
    m_list->setContentY(y);
    m_list->highlightDropCandidate();
    if (y <= 0 || y >= maxY) {
        setTension(0, 1);
        m_list->redeliverDrag();
    }
}

// --- list ---

ulvoQuickTouchList::ulvoQuickTouchList(QQuickItem* parent)
    : ulvoQuickColumnView(parent)
    , m_scrollSpring(this)
{
    setClip(true);
    m_pressAndHoldTimer.setSingleShot(true);
    m_pressAndHoldTimer.setInterval(kPressAndHoldDelayMs);
    connect(&m_pressAndHoldTimer, &QTimer::timeout, this, &ulvoQuickTouchList::onPressAndHold);
    m_ownSelectionModel = new QItemSelectionModel(nullptr, this);
    setSelectionModel(m_ownSelectionModel);
    connect(this, &ulvoQuickColumnView::selectionModelChanged, this, [this] { m_customSelectionModel = true; });
    connect(this, &ulvoQuickColumnView::rowClicked, this, &ulvoQuickTouchList::onRowClicked);
    connect(this, &QQuickFlickable::movingVerticallyChanged, this, &ulvoQuickTouchList::movingVerticallyChanged);
}

ulvoQuickTouchList::~ulvoQuickTouchList()
{
    m_pressAndHoldTimer.stop();
}

void ulvoQuickTouchList::registerQmlConstants(QQmlContext* context)
{
    swipestates::registerQmlConstants(context);
}

bool ulvoQuickTouchList::movingVertically() const
{
    return isMovingVertically() || m_scrollSpring.isRunning();
}

void ulvoQuickTouchList::setDelegate(QQmlComponent* delegate)
{
    if (delegate == m_delegate)
        return;
    m_delegate = delegate;
    emit delegateChanged();
}

void ulvoQuickTouchList::setAutoScrollZoneHeight(qreal height)
{
    if (height == m_autoScrollZoneHeight)
        return;
    m_autoScrollZoneHeight = height;
    emit autoScrollZoneHeightChanged();
}

void ulvoQuickTouchList::setItemDragEnabled(bool enabled)
{
    if (enabled == m_itemDragEnabled)
        return;
    if (enabled && !m_dragHandle) {
        qCWarning(log_quick) << this << "Unable to enable drag without drag handle.";
        return;
    }
    if (!enabled && m_dragHandle)
        m_dragHandle->abortDrag();
    m_itemDragEnabled = enabled;
    emit itemDragEnabledChanged();
}

void ulvoQuickTouchList::setItemDropEnabled(bool enabled)
{
    if (enabled == m_itemDropEnabled)
        return;
    if (!enabled)
        unhighlightDrop();
    m_itemDropEnabled = enabled;
    setFlag(QQuickItem::ItemAcceptsDrops, enabled);
    emit itemDropEnabledChanged();
}

bool ulvoQuickTouchList::isDragSource() const
{
    return m_dragHandle && m_dragHandle->isDragged();
}

void ulvoQuickTouchList::setNeighbourDropThreshold(qreal threshold)
{
    if (threshold == m_neighbourDropThreshold)
        return;
    m_neighbourDropThreshold = threshold;
    emit neighbourDropThresholdChanged();
}

ulvoQuickTouchDragHandle* ulvoQuickTouchList::dragHandle() const
{
    return m_dragHandle.data();
}

void ulvoQuickTouchList::setDragHandle(ulvoQuickTouchDragHandle* handle)
{
    if (handle == m_dragHandle)
        return;
    if (m_dragHandle)
        disconnect(m_dragHandle, nullptr, this, nullptr);
    m_dragHandle = handle;
    if (handle)
        connect(handle, &ulvoQuickTouchDragHandle::isDraggedChanged, this, &ulvoQuickTouchList::isDragSourceChanged);
    emit dragHandleChanged();
    emit isDragSourceChanged();
}

void ulvoQuickTouchList::setDropTargetKey(const QString& key)
{
    if (key == m_dropTargetKey)
        return;
    m_dropTargetKey = key;
    emit dropTargetKeyChanged();
}

// --- model and rows ---

void ulvoQuickTouchList::setModel(QAbstractItemModel* model)
{
    if (!m_customSelectionModel && m_ownSelectionModel)
        m_ownSelectionModel->setModel(model);
    ulvoQuickColumnView::setModel(model);
    if (QItemSelectionModel* selection = selectionModel()) {
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Current);
        emit currentRowIndexChanged();
    }
}

void ulvoQuickTouchList::setCurrentRowIndex(int index)
{
    if (index != kIndexNone) {
        ulvoQuickColumnView::setCurrentRowIndex(index);
        return;
    }
    if (QItemSelectionModel* selection = selectionModel())
        selection->reset();
    emit currentRowIndexChanged();
}

bool ulvoQuickTouchList::select(const QModelIndex& index, bool scrollToView)
{
    if (index.row() < 0 || index.column() < 0 || !index.model() || !model()
        || !model()->hasIndex(index.row(), index.column()))
        return false;
    if (scrollToView)
        positionViewAtIndex(index.row());
    setCurrentRowIndex(index.row());
    return true;
}

ulvoQuickColumnViewRow* ulvoQuickTouchList::createRowForIndex(int index)
{
    if (index < 0 || !model())
        return nullptr;
    auto* row = qobject_cast<ulvoQuickTouchListDelegate*>(getRowFromCache());
    if (!row) {
        QQmlContext* const context = qmlContext(this);
        if (!context || !context->isValid()) {
            qCWarning(log_quick) << "Unable to create a delegate for ULVOTouchList in an invalid context.";
            return nullptr;
        }
        std::unique_ptr<QQuickItem> item(ulvoQuickUtils::createItemFromComponent(m_delegate, context, {}));
        row = qobject_cast<ulvoQuickTouchListDelegate*>(item.get());
        if (!row) {
            // A skin fault; the view shows no row rather than ending the program.
            reportRowProblem(QStringLiteral("ULVOTouchList's delegate must be of type 'ULVOTouchListDelegate'."));
            return nullptr;
        }
        item.release();
        row->setParent(contentItem());
        row->setParentItem(contentItem());
        row->setColumnView(this);
        row->setModel(model());
        if (rowFetchesInBackground())
            row->setThreadPool(QThreadPool::globalInstance());
    }
    row->abortSwipe();
    row->setIsSwiping(false);
    row->setIndex(index);
    row->setVisible(true);
    row->setHeight(getHeightPositionForRowFromIndex(index));
    row->setY(getYPositionForRowFromIndex(index));
    return row;
}

void ulvoQuickTouchList::forgetDropCandidate(const ulvoQuickColumnViewRow* row)
{
    if (!row || m_dropCandidate == row) {
        m_dropCandidate = nullptr;
        m_dropAllowed = false;
    }
    if (!row || m_pressedDelegate == row)
        endPress();
}

void ulvoQuickTouchList::invalidateRow(ulvoQuickColumnViewRow* row)
{
    forgetDropCandidate(row);
    ulvoQuickColumnView::invalidateRow(row);
}

void ulvoQuickTouchList::clearVisibleRows()
{
    forgetDropCandidate(nullptr);
    ulvoQuickColumnView::clearVisibleRows();
}

void ulvoQuickTouchList::clearRowCache()
{
    forgetDropCandidate(nullptr);
    ulvoQuickColumnView::clearRowCache();
}

ulvoQuickTouchListDelegate* ulvoQuickTouchList::getDelegateAt(qreal x, qreal y) const
{
    // By the rows' own geometry: the drop indicator lies above them.
    const QPointF p = mapToItem(contentItem(), QPointF(x, y));
    for (ulvoQuickColumnViewRow* row : visibleRowList()) {
        if (row->isVisible() && p.y() >= row->y() && p.y() < row->y() + row->height() && x >= 0 && x < width())
            return qobject_cast<ulvoQuickTouchListDelegate*>(row);
    }
    return nullptr;
}

// --- pointer handling ---

void ulvoQuickTouchList::touchEvent(QTouchEvent* event)
{
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel)
        m_touchId = kInvalidTouchId;
    else
        m_touchId = event->touchPoints().isEmpty() ? kInvalidTouchId : event->touchPoints().first().id();
    QQuickItem::touchEvent(event);
}

QPointF ulvoQuickTouchList::moveDelta(const QMouseEvent* event) const
{
    if (!event || !m_pressEvent)
        return {};
    return event->localPos() - m_pressEvent->localPos();
}

bool ulvoQuickTouchList::exceededUncertaintyThreshold(const QMouseEvent* event) const
{
    const QPointF d = moveDelta(event);
    return std::abs(d.x()) + std::abs(d.y()) >= kMouseUncertaintyThresholdPx;
}

void ulvoQuickTouchList::registerMousePress(const QMouseEvent* event, ulvoQuickTouchListDelegate* row)
{
    m_pressActive = true;
    m_pressEvent = std::make_unique<QMouseEvent>(*event);
    m_pressedDelegate = row;
    row->setPressed(true);
    m_pressAndHoldTimer.start();
}

void ulvoQuickTouchList::endPress()
{
    m_pressAndHoldTimer.stop();
    m_pressActive = false;
    if (m_pressedDelegate)
        m_pressedDelegate->setPressed(false);
    m_pressedDelegate = nullptr;
    m_pressEvent.reset();
}

void ulvoQuickTouchList::unhandleMousePress(QMouseEvent* event, bool replay)
{
    const std::unique_ptr<QMouseEvent> press = std::move(m_pressEvent);
    endPress();
    if (replay && press) {
        QQuickFlickable::mousePressEvent(press.get());
        QQuickFlickable::mouseMoveEvent(event);
    }
}

void ulvoQuickTouchList::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    if (!isFlicking()) {
        if (ulvoQuickTouchListDelegate* row = getDelegateAt(event->localPos().x(), event->localPos().y())) {
            registerMousePress(event, row);
            event->accept();
            return;
        }
    }
    QQuickFlickable::mousePressEvent(event);
}

void ulvoQuickTouchList::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressActive) {
        QQuickFlickable::mouseMoveEvent(event);
        return;
    }
    if (m_swiping) {
        handleSwipe(event);
        event->accept();
        return;
    }
    if (!exceededUncertaintyThreshold(event)) {
        event->accept();
        return;
    }
    m_pressAndHoldTimer.stop();
    if (detectSwipe(event)) {
        handleSwipe(event);
        event->accept();
        return;
    }
    unhandleMousePress(event, true);
}

void ulvoQuickTouchList::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressActive) {
        QQuickFlickable::mouseReleaseEvent(event);
        return;
    }
    m_pressAndHoldTimer.stop();
    if (m_swiping) {
        endSwipe();
    } else if (m_pressedDelegate) {
        ulvoQuickMouseEvent mouse(*event);
        emit rowClicked(m_pressedDelegate->index(), &mouse);
    }
    endPress();
    event->accept();
}

void ulvoQuickTouchList::onPressAndHold()
{
    if (!m_pressActive || !m_pressedDelegate || !m_pressEvent) {
        endPress();
        return;
    }
    ulvoQuickTouchListDelegate* const row = m_pressedDelegate;
    setCurrentRowIndex(row->index());
    if (!m_pressedDelegate || !m_pressEvent)
        return;
    emit row->pressAndHold(mapToItem(row, m_pressEvent->localPos()));
    if (m_itemDragEnabled && m_dragHandle && m_pressedDelegate) {
        initializeDrag();
        return;
    }
    endPress();
}

void ulvoQuickTouchList::initializeDrag()
{
    if (!m_dragHandle || !m_pressedDelegate || !m_pressEvent) {
        endPress();
        return;
    }
    ungrabMouse();
    ungrabTouchPoints();
    const QPointF global = mapToGlobal(m_pressEvent->localPos()).toPoint();
    ulvoQuickTouchListDelegate* const row = m_pressedDelegate;
    if (m_dragHandle->startFollowingDrag(this, global, m_touchId, row->dragKeys()))
        emit row->dragStarted();
    else
        qCWarning(log_quick) << this << "the drag handle could not start the drag";
    m_touchId = kInvalidTouchId;
    endPress();
}

void ulvoQuickTouchList::onRowClicked(int row, ulvoQuickMouseEvent* mouse)
{
    setCurrentRowIndex(row);
    if (!mouse)
        return;
    ulvoQuickTouchListDelegate* const delegate = getDelegateAt(mouse->x(), mouse->y());
    if (!delegate)
        return;
    const QPointF p = mapToItem(delegate, QPointF(mouse->x(), mouse->y()));
    ulvoQuickMouseEvent local(int(std::lround(p.x())), int(std::lround(p.y())), mouse->button(), mouse->buttons(),
        mouse->modifiers(), mouse->delta());
    emit delegate->clicked(&local);
}

// --- swipes ---

bool ulvoQuickTouchList::detectSwipe(const QMouseEvent* event)
{
    ulvoQuickTouchListDelegate* const row = m_pressedDelegate;
    if (!row || !row->isSwipeable())
        return false;
    const QPointF d = moveDelta(event);
    const double angle = qRadiansToDegrees(std::atan2(std::abs(d.y()), std::abs(d.x())));
    if (angle > kHorizontalSwipeToleranceDegrees + 1e-9)
        return false;
    if (row->isSwipeActive(touchlist::SwipeLeft))
        m_swipeDirection = touchlist::SwipeLeft;
    else if (row->isSwipeActive(touchlist::SwipeRight))
        m_swipeDirection = touchlist::SwipeRight;
    else if (d.x() < 0)
        m_swipeDirection = touchlist::SwipeLeft;
    else if (d.x() > 0)
        m_swipeDirection = touchlist::SwipeRight;
    if (!row->canSwipe(m_swipeDirection)) {
        m_swiping = false;
        return false;
    }
    m_lastMovePosition = event->localPos();
    m_lastMoveDirection = m_swipeDirection;
    setCurrentRowIndex(row->index());
    m_swipeStartX = row->x();
    m_swiping = true;
    return true;
}

void ulvoQuickTouchList::handleSwipe(const QMouseEvent* event)
{
    ulvoQuickTouchListDelegate* const row = m_pressedDelegate;
    if (!row || !m_pressEvent)
        return;
    const double x = (event->localPos().x() - m_pressEvent->localPos().x()) + m_swipeStartX;
    const double distance = m_swipeDirection == touchlist::SwipeRight ? x : -x;
    const QString state = distance > row->swipeCommitDistance(m_swipeDirection)
        ? QString::fromLatin1(kSwipeActionStateReadyToCommit)
        : QString::fromLatin1(kSwipeActionStateActive);
    row->setIsSwiping(true);
    row->setSwipeActionState(state, m_swipeDirection);
    row->swipeTo(x, m_swipeDirection);
    const double dx = event->localPos().x() - m_lastMovePosition.x();
    if (std::abs(dx) > kMouseUncertaintyThresholdPx) {
        m_lastMoveDirection = dx > 0 ? touchlist::SwipeRight : touchlist::SwipeLeft;
        m_lastMovePosition = event->localPos();
    }
}

void ulvoQuickTouchList::endSwipe()
{
    m_swiping = false;
    ulvoQuickTouchListDelegate* const row = m_pressedDelegate;
    if (!row)
        return;
    QString state = QString::fromLatin1(kSwipeActionStateInactive);
    if (row->isSwipeActionValid(m_swipeDirection)) {
        if (row->getSwipeActionState(m_swipeDirection) == QLatin1String(kSwipeActionStateReadyToCommit))
            state = QString::fromLatin1(kSwipeActionStatePreCommit);
        else if (m_lastMoveDirection == m_swipeDirection)
            state = QString::fromLatin1(kSwipeActionStateShowsButton);
    }
    row->setIsSwiping(state != QLatin1String(kSwipeActionStateInactive));
    row->setSwipeActionState(state, m_swipeDirection);
}

// --- drop target ---

QStringList ulvoQuickTouchList::matchingKeys(const QStringList& dragKeys, const QStringList& dropKeys)
{
    QStringList matching;
    for (const QString& key : dragKeys) {
        if (dropKeys.contains(key, Qt::CaseSensitive))
            matching.append(key);
    }
    return matching;
}

void ulvoQuickTouchList::setContainsDrag(bool contains)
{
    if (contains == m_containsDrag)
        return;
    m_containsDrag = contains;
    emit containsDragChanged();
}

bool ulvoQuickTouchList::dragInfoAlive() const
{
    return m_dragInfo && m_dragInfoHandle && m_dragInfoHandle->isDragged();
}

void ulvoQuickTouchList::emitDropPossible(bool possible)
{
    if (m_dragInfoHandle)
        emit m_dragInfoHandle->dropPossible(possible, m_dropTargetKey);
}

void ulvoQuickTouchList::redeliverDrag()
{
    if (!dragInfoAlive() || !m_dragInfo->handler)
        return;
    m_dragInfo->handler->handleMoveAt(m_dragInfo->globalPosition);
}

void ulvoQuickTouchList::onDragEntered(const ulvoQuickTouchDrag::Info*)
{
    setContainsDrag(true);
}

void ulvoQuickTouchList::onDragMoved(const ulvoQuickTouchDrag::Info* info)
{
    if (!info)
        return;
    const double zone = m_autoScrollZoneHeight;
    const QPointF p = mapFromGlobal(info->globalPosition);
    const double y = p.y();
    if (y < zone)
        m_scrollSpring.setTension(zone - y, -zone);
    else if (y > height() - zone)
        m_scrollSpring.setTension(y - (height() - zone), zone);
    else if (m_scrollSpring.isRunning())
        m_scrollSpring.setTension(0, 1);
    m_dragPosition = p;
    m_dragInfo = info;
    m_dragInfoHandle = info->handle;
    highlightDropCandidate();
}

void ulvoQuickTouchList::updateDropCandidate(const QPointF& p)
{
    const double spacing = rowSpacing();
    if (m_dropCandidate) {
        const QPointF q = mapToItem(m_dropCandidate, p);
        const bool inWidth = q.x() >= 0 && q.x() <= m_dropCandidate->width();
        const bool stays = inWidth && q.y() >= -spacing && q.y() <= m_dropCandidate->height() + spacing;
        const bool lastRowBelow = inWidth && q.y() > m_dropCandidate->height() && model()
            && m_dropCandidate->index() == model()->rowCount() - 1
            && m_dropCandidate->acceptedDropType().testFlag(touchlist::Below);
        if (stays || lastRowBelow) {
            m_dropAllowed = !matchingKeys(m_dragInfo->dragKeys, m_dropCandidate->dropKeys()).isEmpty();
            return;
        }
        m_dropCandidate->setPassingDragInfo({});
    }
    ulvoQuickTouchListDelegate* const row = getDelegateAt(p.x(), p.y());
    if (!row) {
        m_dropAllowed = false;
        m_dropCandidate = nullptr;
        return;
    }
    m_dropCandidate = row;
    const QStringList matching = matchingKeys(m_dragInfo->dragKeys, row->dropKeys());
    m_dropAllowed = !matching.isEmpty();
    QVariantMap map = m_dragInfo->toVariantMap();
    map.insert(QStringLiteral("dropKeys"), row->dropKeys());
    map.insert(QStringLiteral("matchingKeys"), matching);
    row->setPassingDragInfo(map);
}

void ulvoQuickTouchList::highlightDropCandidate()
{
    if (!dragInfoAlive())
        return;
    updateDropCandidate(m_dragPosition);
    QQuickItem* const indicator = m_dropIndicatorItem.get();
    if (!indicator)
        return;
    if (!m_dropCandidate || !m_dropAllowed) {
        if (indicator->isVisible()) {
            emitDropPossible(false);
            indicator->setVisible(false);
        }
        return;
    }
    emitDropPossible(true);
    ulvoQuickTouchListDelegate* const row = m_dropCandidate;
    const double y = mapToItem(row, m_dragPosition).y();
    const touchlist::DropTypes types = row->acceptedDropType();
    const double h = row->height();
    double edge = h * 0.5;
    if (types == touchlist::DropTypes(touchlist::Above) || types == touchlist::DropTypes(touchlist::Below))
        edge = h;
    else if (types.testFlag(touchlist::Inside))
        edge = m_neighbourDropThreshold;
    if (types.testFlag(touchlist::Above) && y <= edge)
        m_dropType = Above;
    else if (types.testFlag(touchlist::Below) && y >= h - edge)
        m_dropType = Below;
    else if (types.testFlag(touchlist::Inside))
        m_dropType = Inside;
    else
        m_dropType = None;
    const double line = std::max(rowSpacing(), 1.0);
    indicator->setX(row->x());
    indicator->setWidth(row->width());
    switch (m_dropType) {
    case Inside:
        indicator->setY(row->y());
        indicator->setHeight(h);
        break;
    case Below:
        indicator->setY(row->y() + h);
        indicator->setHeight(line);
        break;
    case Above:
        indicator->setY(std::max(row->y() - line, 0.0));
        indicator->setHeight(line);
        break;
    default:
        break;
    }
    indicator->setVisible(m_dropType != None);
}

void ulvoQuickTouchList::unhighlightDrop()
{
    m_dropCandidate = nullptr;
    setContainsDrag(false);
    if (m_dragInfo) {
        emitDropPossible(false);
        m_dragInfo = nullptr;
        m_dragInfoHandle = nullptr;
    }
    m_dropType = None;
    if (m_dropIndicatorItem && m_dropIndicatorItem->isVisible())
        m_dropIndicatorItem->setVisible(false);
}

void ulvoQuickTouchList::onDragExited(const ulvoQuickTouchDrag::Info*)
{
    unhighlightDrop();
    m_scrollSpring.setTension(0, 1);
}

void ulvoQuickTouchList::onDragDropped(const ulvoQuickTouchDrag::Info* info)
{
    if (info && m_dropAllowed && m_dropCandidate) {
        QVariantMap map = info->toVariantMap();
        map.insert(QStringLiteral("dropKeys"), m_dropCandidate->dropKeys());
        map.insert(QStringLiteral("matchingKeys"), matchingKeys(info->dragKeys, m_dropCandidate->dropKeys()));
        map.insert(QStringLiteral("dropType"), static_cast<int>(m_dropType));
        QPointer<ulvoQuickTouchDragHandle> handle = info->handle;
        emit m_dropCandidate->drop(map, handle.data());
        if (handle)
            emit handle->dropMade();
    }
    unhighlightDrop();
    m_scrollSpring.setTension(0, 1);
}

void ulvoQuickTouchList::setDropIndicator(QQmlComponent* component)
{
    if (component == m_dropIndicator)
        return;
    m_dropIndicator = component;
    QRectF geometry;
    if (m_dropIndicatorItem) {
        geometry = QRectF(m_dropIndicatorItem->position(), m_dropIndicatorItem->size());
        m_dropIndicatorItem.release()->deleteLater();
    }
    if (component) {
        m_dropIndicatorItem.reset(ulvoQuickUtils::createItemFromComponent(component, qmlContext(this), {}));
        if (m_dropIndicatorItem) {
            m_dropIndicatorItem->setParentItem(contentItem());
            m_dropIndicatorItem->setPosition(geometry.topLeft());
            m_dropIndicatorItem->setSize(geometry.size());
            m_dropIndicatorItem->setZ(contentItem()->z() + 10);
            m_dropIndicatorItem->setVisible(false);
        }
    }
    emit dropIndicatorChanged();
}
