#include "ulvoquicktouchdropzone.h"

#include "ulvoquicktouchdraghandle.h"

ulvoQuickTouchDropZone::ulvoQuickTouchDropZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    connect(this, &QQuickItem::enabledChanged, this, &ulvoQuickTouchDropZone::onEnabledChanged);
}

void ulvoQuickTouchDropZone::setDropKeys(const QStringList& keys)
{
    if (m_dropKeys == keys)
        return;
    m_dropKeys = keys;
    emit dropKeysChanged();
}

void ulvoQuickTouchDropZone::setContainsDrag(bool contains)
{
    if (m_containsDrag == contains)
        return;
    m_containsDrag = contains;
    emit containsDragChanged();
}

QVariantMap ulvoQuickTouchDropZone::processDragInfo(const ulvoQuickTouchDrag::Info& info, bool& matched) const
{
    QVariantMap map = info.toVariantMap();
    map.insert(QStringLiteral("position"), mapFromGlobal(info.globalPosition));
    map.insert(QStringLiteral("dropKeys"), m_dropKeys);
    QStringList matching;
    for (const QString& key : info.dragKeys) {
        if (m_dropKeys.contains(key, Qt::CaseSensitive))
            matching.append(key);
    }
    matched = !matching.isEmpty();
    map.insert(QStringLiteral("matchingKeys"), matching);
    return map;
}

void ulvoQuickTouchDropZone::processEvent(const ulvoQuickTouchDrag::Info* info, Signal signal, bool setContains)
{
    if (!info)
        return;
    bool matched = false;
    const QVariantMap map = processDragInfo(*info, matched);
    if (matched)
        emit(this->*signal)(map, info->handle);
    setContainsDrag(setContains && matched);
}

void ulvoQuickTouchDropZone::onDragEntered(const ulvoQuickTouchDrag::Info* info)
{
    processEvent(info, &ulvoQuickTouchDropZone::dragEntered, true);
}

void ulvoQuickTouchDropZone::onDragMoved(const ulvoQuickTouchDrag::Info* info)
{
    processEvent(info, &ulvoQuickTouchDropZone::dragMoved, true);
}

void ulvoQuickTouchDropZone::onDragExited(const ulvoQuickTouchDrag::Info* info)
{
    processEvent(info, &ulvoQuickTouchDropZone::dragExited, false);
}

void ulvoQuickTouchDropZone::onDragDropped(const ulvoQuickTouchDrag::Info* info)
{
    processEvent(info, &ulvoQuickTouchDropZone::drop, false);
}

void ulvoQuickTouchDropZone::onEnabledChanged()
{
    if (!isEnabled())
        setContainsDrag(false);
}
