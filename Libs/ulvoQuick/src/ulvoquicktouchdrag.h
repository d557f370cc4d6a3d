#pragma once
// Finger drag and drop inside one window: the record listeners receive, the
// listener interface and the handler that sends a running drag to the
// listener under the finger.

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>

class ulvoQuickTouchDragHandle;

namespace ulvoQuickTouchDrag
{

class Handler;

struct Info {
    QPointF globalPosition;
    ulvoQuickTouchDragHandle* handle = nullptr;
    QStringList dragKeys;
    Handler* handler = nullptr;

    [[nodiscard]] QVariantMap toVariantMap() const;
};

// Implemented by QQuickItems that accept touch drags.
class Listener
{
public:
    virtual ~Listener() = default;
    [[nodiscard]] virtual bool keepsDragOutsideVertically() const { return false; }
    virtual void onDragEntered(const Info* info) = 0;
    virtual void onDragMoved(const Info* info) = 0;
    virtual void onDragExited(const Info* info) = 0;
    virtual void onDragDropped(const Info* info) = 0;
};

// One per running drag. The current listener is held through a guarded
// pointer to its item: a listener destroyed during the drag is dropped
// without a call.
class Handler
{
public:
    Handler(Info info, QQuickItem* root);
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    void handleMoveAt(const QPointF& globalPos);
    void handleRelease();
    void abort();

    [[nodiscard]] const Info& info() const { return m_info; }
    [[nodiscard]] Listener* currentListener() const;

private:
    [[nodiscard]] QQuickItem* getListenerAt(const QPointF& globalPos) const;
    [[nodiscard]] static QQuickItem* deepSearchForListener(const QPointF& globalPos, QQuickItem* item);
    void handleListenerChange(QQuickItem* to);

    QPointer<QQuickItem> m_current;
    Info m_info;
    QPointer<QQuickItem> m_root;
};

} // namespace ulvoQuickTouchDrag
