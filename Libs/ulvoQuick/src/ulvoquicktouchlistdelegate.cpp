#include "ulvoquicktouchlistdelegate.h"

#include "ulvoquicklogging.h"
#include "ulvoquickswipestates.h"
#include "ulvoquickutils.h"

#include <QAbstractItemModel>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>

#include <memory>

using namespace swipestates;

ulvoQuickTouchListDelegate::ulvoQuickTouchListDelegate(QQuickItem* parent, QThreadPool* threadPool)
    : ulvoQuickColumnViewRow(parent, threadPool)
    , m_modelData(new QQmlPropertyMap(this))
{
    connect(this, &ulvoQuickColumnViewRow::dataChanged, this, &ulvoQuickTouchListDelegate::setDataProperties);
    connect(this, &ulvoQuickTouchListDelegate::swipeLeftActionChanged, this,
        [this](QQmlComponent* c) { initializeSwipeAction(touchlist::SwipeLeft, c); });
    connect(this, &ulvoQuickTouchListDelegate::swipeRightActionChanged, this,
        [this](QQmlComponent* c) { initializeSwipeAction(touchlist::SwipeRight, c); });
    connect(
        this, &ulvoQuickColumnViewRow::isCurrentRowChanged, this, &ulvoQuickTouchListDelegate::onIsCurrentRowChanged);
}

void ulvoQuickTouchListDelegate::setDragKeys(const QStringList& keys)
{
    if (keys == m_dragKeys)
        return;
    m_dragKeys = keys;
    emit dragKeysChanged();
}

void ulvoQuickTouchListDelegate::setDropKeys(const QStringList& keys)
{
    if (keys == m_dropKeys)
        return;
    m_dropKeys = keys;
    emit dropKeysChanged();
}

void ulvoQuickTouchListDelegate::setPassingDragInfo(const QVariantMap& info)
{
    if (info == m_passingDragInfo)
        return;
    m_passingDragInfo = info;
    emit passingDragInfoChanged();
}

void ulvoQuickTouchListDelegate::setAcceptedDropTypeValue(int types)
{
    const touchlist::DropTypes value(types & touchlist::Any);
    if (value == m_acceptedDropType)
        return;
    m_acceptedDropType = value;
    emit acceptedDropTypeChanged();
}

void ulvoQuickTouchListDelegate::setSwipeLeftAction(QQmlComponent* action)
{
    if (action == m_swipeLeftAction)
        return;
    m_swipeLeftAction = action;
    emit swipeLeftActionChanged(action);
}

void ulvoQuickTouchListDelegate::setSwipeRightAction(QQmlComponent* action)
{
    if (action == m_swipeRightAction)
        return;
    m_swipeRightAction = action;
    emit swipeRightActionChanged(action);
}

void ulvoQuickTouchListDelegate::setIsSwiping(bool swiping)
{
    if (swiping == m_isSwiping)
        return;
    m_isSwiping = swiping;
    emit isSwipingChanged();
}

void ulvoQuickTouchListDelegate::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
}

void ulvoQuickTouchListDelegate::setDataProperties()
{
    if (!model()) {
        const QStringList keys = m_modelData->keys();
        if (keys.isEmpty())
            return;
        for (const QString& key : keys)
            m_modelData->clear(key);
        emit modelDataChanged();
        return;
    }
    const QVariantMap data = getData();
    const QHash<int, QByteArray> roles = model()->roleNames();
    bool changed = false;
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it) {
        const QString name = QString::fromLatin1(it.value());
        const QVariant value = data.value(QString::number(it.key()));
        if (value == m_modelData->value(name))
            continue;
        changed = true;
        if (value.isValid())
            m_modelData->insert(name, value);
        else
            m_modelData->clear(name);
    }
    if (changed)
        emit modelDataChanged();
}

QPointer<QQuickItem>* ulvoQuickTouchListDelegate::actionSlot(SwipeDirection direction)
{
    switch (direction) {
    case touchlist::SwipeLeft:
        return &m_leftActionItem;
    case touchlist::SwipeRight:
        return &m_rightActionItem;
    }
    return nullptr;
}

void ulvoQuickTouchListDelegate::initializeSwipeAction(SwipeDirection direction, QQmlComponent* component)
{
    QPointer<QQuickItem>* const slot = actionSlot(direction);
    if (!component || !slot)
        return;
    std::unique_ptr<QQuickItem> item(ulvoQuickUtils::createItemFromComponent(component, qmlContext(this), {}));
    if (!item) {
        qCCritical(log_quick) << "Failed to instantiate ULVOTouchListDelegate's swipe action.";
        return;
    }
    QQmlEngine::setObjectOwnership(item.get(), QQmlEngine::CppOwnership);
    if (item->objectName() != QLatin1String("ULVOTouchListSwipeAction")) {
        qCCritical(log_quick) << "The type of ULVOTouchListDelegate's swipe action must be 'ULVOTouchListSwipeAction'.";
        return;
    }
    item->setParent(this);
    item->setParentItem(this);
    item->setProperty("isLeftAction", direction == touchlist::SwipeLeft);
    if (*slot)
        (*slot)->deleteLater();
    *slot = item.release();
}

QQuickItem* ulvoQuickTouchListDelegate::getSwipeActionFor(SwipeDirection direction) const
{
    switch (direction) {
    case touchlist::SwipeLeft:
        return m_leftActionItem.data();
    case touchlist::SwipeRight:
        return m_rightActionItem.data();
    }
    return nullptr;
}

double ulvoQuickTouchListDelegate::swipeCommitDistance(SwipeDirection direction) const
{
    const QQuickItem* item = getSwipeActionFor(direction);
    return item ? item->property("commitDistance").toDouble() : 0.0;
}

bool ulvoQuickTouchListDelegate::isSwipeActionValid(SwipeDirection direction) const
{
    const QQuickItem* item = getSwipeActionFor(direction);
    return item && item->property("valid").toBool();
}

bool ulvoQuickTouchListDelegate::canSwipe(SwipeDirection direction) const
{
    const QQuickItem* item = getSwipeActionFor(direction);
    if (!item || !item->isEnabled())
        return false;
    const QString state = item->state();
    return state != QLatin1String(kSwipeActionStateReadyToCommit) && state != QLatin1String(kSwipeActionStateCommitted);
}

bool ulvoQuickTouchListDelegate::isSwipeActive(SwipeDirection direction) const
{
    const QQuickItem* item = getSwipeActionFor(direction);
    return item && item->state() != QLatin1String(kSwipeActionStateInactive);
}

bool ulvoQuickTouchListDelegate::isSwipeable() const
{
    return canSwipe(touchlist::SwipeLeft) || canSwipe(touchlist::SwipeRight);
}

QString ulvoQuickTouchListDelegate::getSwipeActionState(SwipeDirection direction) const
{
    const QQuickItem* item = getSwipeActionFor(direction);
    return item ? item->state() : QString();
}

void ulvoQuickTouchListDelegate::setSwipeActionState(const QString& state, SwipeDirection direction)
{
    QQuickItem* item = getSwipeActionFor(direction);
    if (item && item->state() != QLatin1String(kSwipeActionStateCommitted))
        item->setState(state);
}

void ulvoQuickTouchListDelegate::swipeTo(double x, SwipeDirection direction)
{
    switch (direction) {
    case touchlist::SwipeLeft:
        setX(qBound(-width(), x, 0.0));
        break;
    case touchlist::SwipeRight:
        setX(qBound(0.0, x, width()));
        break;
    }
}

void ulvoQuickTouchListDelegate::abortSwipe()
{
    for (QQuickItem* item : { m_leftActionItem.data(), m_rightActionItem.data() }) {
        if (item)
            QMetaObject::invokeMethod(item, "abort");
    }
}

void ulvoQuickTouchListDelegate::onIsCurrentRowChanged()
{
    if (isCurrentRow() || !isVisible())
        return;
    for (QQuickItem* item : { m_leftActionItem.data(), m_rightActionItem.data() }) {
        if (item && item->state() != QLatin1String(kSwipeActionStateCommitted))
            item->setState(QLatin1String(kSwipeActionStateInactive));
    }
}
