#pragma once
// The item that follows the finger during a touch drag, carries its payload
// and keys and sends the drag to the listener under the finger.

#include "ulvoquicktouchdrag.h"

#include <QPointer>
#include <QQuickItem>

#include <memory>

class ulvoQuickTouchDragHandle : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QVariant payload READ payload WRITE setPayload NOTIFY payloadChanged)
    Q_PROPERTY(bool isDragged READ isDragged NOTIFY isDraggedChanged)
    Q_PROPERTY(bool isTouchInSourceItem READ isTouchInSourceItem NOTIFY isTouchInSourceItemChanged)
    Q_PROPERTY(QPointF hotSpot READ hotSpot WRITE setHotSpot NOTIFY hotSpotChanged)
    Q_PROPERTY(Axis dragAxis READ dragAxis WRITE setDragAxis NOTIFY dragAxisChanged)
    Q_PROPERTY(QQuickItem* origin READ origin WRITE setOrigin NOTIFY originChanged)

public:
    // The values of QtQuick's Drag.XAxis, Drag.YAxis and Drag.XAndYAxis (its
    // own type is not exported to plug-ins).
    enum Axis { XAxis = 0x01, YAxis = 0x02, XAndYAxis = 0x03 };
    Q_ENUM(Axis)

    explicit ulvoQuickTouchDragHandle(QQuickItem* parent = nullptr);
    ~ulvoQuickTouchDragHandle() override;

    [[nodiscard]] QVariant payload() const { return m_payload; }
    void setPayload(const QVariant& payload);
    [[nodiscard]] bool isDragged() const { return m_handler != nullptr; }
    [[nodiscard]] bool isTouchInSourceItem() const { return m_isTouchInSourceItem; }
    [[nodiscard]] QPointF hotSpot() const { return m_hotSpot; }
    void setHotSpot(const QPointF& hotSpot);
    [[nodiscard]] Axis dragAxis() const { return m_dragAxis; }
    void setDragAxis(Axis axis);
    [[nodiscard]] QQuickItem* origin() const { return m_origin.data(); }
    void setOrigin(QQuickItem* origin);

    // Starts a drag that follows the touch point touchId (or the mouse).
    // Returns false when the handle lies in no window or has no parent item.
    [[nodiscard]] bool startFollowingDrag(
        QQuickItem* sourceItem, const QPointF& globalPos, const int& touchId, const QStringList& dragKeys);
    void abortDrag();

    // The drag moved to globalPos (what mouse and touch events deliver).
    void handleDragMove(const QPointF& globalPos);
    // The drag ends with a drop where the finger is.
    void handleDragRelease();

signals:
    void payloadChanged();
    void isDraggedChanged();
    void isTouchInSourceItemChanged();
    void hotSpotChanged();
    void dragAxisChanged();
    void originChanged();
    void dropMade();
    void dropPossible(bool possible, QString targetKey);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;

private:
    void followTouch(const QPointF& globalPos);
    void updateIsTouchInInSourceItem(const QPointF& globalPos);
    void deactivate();

    QVariant m_payload;
    bool m_isTouchInSourceItem = false;
    int m_touchId = 0;
    QPointF m_hotSpot;
    Axis m_dragAxis = XAndYAxis;
    QPointer<QQuickItem> m_origin;
    std::unique_ptr<ulvoQuickTouchDrag::Handler> m_handler;
};
