#pragma once
// A plain area that accepts touch drags whose keys match its drop keys.

#include "ulvoquicktouchdrag.h"

#include <QQuickItem>

class ulvoQuickTouchDragHandle;

class ulvoQuickTouchDropZone : public QQuickItem, public ulvoQuickTouchDrag::Listener
{
    Q_OBJECT
    Q_PROPERTY(QStringList dropKeys READ dropKeys WRITE setDropKeys NOTIFY dropKeysChanged)
    Q_PROPERTY(bool containsDrag READ containsDrag NOTIFY containsDragChanged)

public:
    explicit ulvoQuickTouchDropZone(QQuickItem* parent = nullptr);

    [[nodiscard]] QStringList dropKeys() const { return m_dropKeys; }
    void setDropKeys(const QStringList& keys);
    [[nodiscard]] bool containsDrag() const { return m_containsDrag; }

    void onDragEntered(const ulvoQuickTouchDrag::Info* info) override;
    void onDragMoved(const ulvoQuickTouchDrag::Info* info) override;
    void onDragExited(const ulvoQuickTouchDrag::Info* info) override;
    void onDragDropped(const ulvoQuickTouchDrag::Info* info) override;

signals:
    void dropKeysChanged();
    void containsDragChanged();
    void dragEntered(QVariantMap info, ulvoQuickTouchDragHandle* handle);
    void dragMoved(QVariantMap info, ulvoQuickTouchDragHandle* handle);
    void dragExited(QVariantMap info, ulvoQuickTouchDragHandle* handle);
    void drop(QVariantMap info, ulvoQuickTouchDragHandle* handle);

protected slots:
    void onEnabledChanged();

private:
    using Signal = void (ulvoQuickTouchDropZone::*)(QVariantMap, ulvoQuickTouchDragHandle*);
    [[nodiscard]] QVariantMap processDragInfo(const ulvoQuickTouchDrag::Info& info, bool& matched) const;
    void processEvent(const ulvoQuickTouchDrag::Info* info, Signal signal, bool setContains);
    void setContainsDrag(bool contains);

    QStringList m_dropKeys;
    bool m_containsDrag = false;
};
