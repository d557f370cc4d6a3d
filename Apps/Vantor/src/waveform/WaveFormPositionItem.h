#pragma once
// The play position of a deck for its waveform (QML "WaveFormPosition"):
// draws nothing; its scene-graph node follows the deck's position records
// at the display's frame rate. The values are read on the render thread.

#include <QPointer>
#include <QQuickItem>

#include "PositionAnimationNode.h"
#include "state/bindings/qobjproperty.h"

#include <atomic>
#include <memory>

class WaveFormPositionItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(
        QObjProperty* positionProperty READ positionProperty WRITE setPositionProperty NOTIFY positionPropertyChanged)

public:
    explicit WaveFormPositionItem(QQuickItem* parent = nullptr);
    ~WaveFormPositionItem() override;

    QObjProperty* positionProperty() const { return m_positionProperty; }
    void setPositionProperty(QObjProperty* property);

    // The node's values truncated toward zero; 0 or false without a node.
    int currentPosition() const;
    int currentSlipPosition() const;
    int currentLoopRollStart() const;
    int currentLoopRollEnd() const;
    bool slipModeActive() const;
    bool inSliceAction() const;
    bool isLoopRollEnabled() const;

    // The node, or null (for the render thread's readers and the tests).
    PositionAnimationNode* node() const { return m_node; }

    // From the node on the render thread, under the link's lock.
    void nodeMoved();
    void nodeDestroyed(const PositionAnimationNode* node);

signals:
    void positionPropertyChanged();
    void positionChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void releaseResources() override;

private:
    void forgetNode();

    PositionAnimationNode* m_node = nullptr;
    // Shared with the current node; cleared when the item or node goes.
    std::shared_ptr<PositionAnimationNode::Link> m_link;
    QPointer<QObjProperty> m_positionProperty;
    QMetaObject::Connection m_windowConnection;
    // One queued positionChanged at a time from the render thread.
    std::atomic<bool> m_movePending { false };
};
