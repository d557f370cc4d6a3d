#include "ulvoquicktouchdrag.h"

#include "ulvoquicktouchdraghandle.h"

namespace ulvoQuickTouchDrag
{

namespace
{
Listener* listenerOf(QQuickItem* item)
{
    return dynamic_cast<Listener*>(item);
}
} // namespace

QVariantMap Info::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("globalPosition"), globalPosition);
    map.insert(QStringLiteral("payload"), handle ? handle->payload() : QVariant());
    map.insert(QStringLiteral("dragKeys"), dragKeys);
    return map;
}

Handler::Handler(Info info, QQuickItem* root)
    : m_info(std::move(info))
    , m_root(root)
{
    m_info.handler = this;
}

Listener* Handler::currentListener() const
{
    return listenerOf(m_current.data());
}

void Handler::handleMoveAt(const QPointF& globalPos)
{
    m_info.globalPosition = globalPos;
    QQuickItem* const found = getListenerAt(globalPos);
    if (found != m_current.data())
        handleListenerChange(found);
    if (Listener* const listener = listenerOf(found))
        listener->onDragMoved(&m_info);
}

QQuickItem* Handler::getListenerAt(const QPointF& globalPos) const
{
    QQuickItem* fallback = nullptr;
    QQuickItem* const current = m_current.data();
    if (current && current->isEnabled()) {
        const QPointF local = current->mapFromGlobal(globalPos);
        if (current->contains(local))
            return current;
        const Listener* const listener = listenerOf(current);
        if (!listener || !listener->keepsDragOutsideVertically())
            return nullptr;
        if (local.x() < 0 || local.x() > current->width())
            return nullptr;
        fallback = current;
    }
    if (!m_root)
        return fallback;
    QQuickItem* const found = deepSearchForListener(globalPos, m_root.data());
    return found ? found : fallback;
}

QQuickItem* Handler::deepSearchForListener(const QPointF& globalPos, QQuickItem* item)
{
    if (listenerOf(item))
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (!child->contains(child->mapFromGlobal(globalPos)))
            continue;
        if (QQuickItem* const found = deepSearchForListener(globalPos, child))
            return found;
    }
    return nullptr;
}

void Handler::handleListenerChange(QQuickItem* to)
{
    if (Listener* const from = currentListener())
        from->onDragExited(&m_info);
    if (Listener* const listener = listenerOf(to))
        listener->onDragEntered(&m_info);
    m_current = to;
}

void Handler::handleRelease()
{
    Listener* const listener = currentListener();
    m_current = nullptr;
    if (listener)
        listener->onDragDropped(&m_info);
}

void Handler::abort()
{
    Listener* const listener = currentListener();
    m_current = nullptr;
    if (listener)
        listener->onDragExited(&m_info);
}

} // namespace ulvoQuickTouchDrag
