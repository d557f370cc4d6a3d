#include "WaveFormPositionItem.h"

#include "state/bindings/qobjproperty.h"
#include "state/translators/lockfreeringbuffertranslator.h"

#include <QQuickWindow>

#include <cmath>

namespace
{

int truncated(float value)
{
    return std::isfinite(value) ? static_cast<int>(value) : 0;
}

} // namespace

WaveFormPositionItem::WaveFormPositionItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // A window's scene graph that goes takes the node with it.
    connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
        disconnect(m_windowConnection);
        if (window)
            m_windowConnection = connect(window, &QQuickWindow::sceneGraphInvalidated, this,
                &WaveFormPositionItem::forgetNode, Qt::DirectConnection);
    });
}

WaveFormPositionItem::~WaveFormPositionItem()
{
    // The node outlives the item in the scene graph: it must not call back.
    forgetNode();
}

void WaveFormPositionItem::setPositionProperty(QObjProperty* property)
{
    if (m_positionProperty && m_positionProperty->prop()) {
        const ulvo::refptr<Translator> translator = m_positionProperty->prop()->translator();
        if (translator)
            disconnect(translator.get(), nullptr, this, nullptr);
    }
    m_positionProperty = property;
    Property* wrapped = property ? property->prop() : nullptr;
    if (wrapped) {
        const ulvo::refptr<Translator> translator = wrapped->translator();
        if (auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(translator.get())) {
            connect(ring, &LockFreeRingBufferTranslator::changed, this, &WaveFormPositionItem::positionChanged);
            // A new ring state brings a new ring: the next sync hands it on.
            connect(ring, &LockFreeRingBufferTranslator::changed, this, &QQuickItem::update);
        }
    }
    emit positionPropertyChanged();
    // The node takes the ring at the next sync.
    update();
}

int WaveFormPositionItem::currentPosition() const
{
    return m_node ? truncated(m_node->position()) : 0;
}

int WaveFormPositionItem::currentSlipPosition() const
{
    return m_node ? truncated(m_node->slipPosition()) : 0;
}

int WaveFormPositionItem::currentLoopRollStart() const
{
    return m_node ? truncated(m_node->loopRollStart()) : 0;
}

int WaveFormPositionItem::currentLoopRollEnd() const
{
    return m_node ? truncated(m_node->loopRollEnd()) : 0;
}

bool WaveFormPositionItem::slipModeActive() const
{
    return m_node && m_node->slipModeActive();
}

bool WaveFormPositionItem::inSliceAction() const
{
    return m_node && m_node->inSliceAction();
}

bool WaveFormPositionItem::isLoopRollEnabled() const
{
    return m_node && m_node->loopRollEnabled();
}

QSGNode* WaveFormPositionItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // The GUI thread waits here: the only place the node's ring changes.
    // The scene graph's word decides: without an old node ours is gone.
    if (!oldNode || oldNode != m_node) {
        forgetNode();
        m_link = std::make_shared<PositionAnimationNode::Link>();
        m_link->item = this;
        auto* node = new PositionAnimationNode;
        node->setLink(m_link);
        m_node = node;
    }
    m_node->setRing(PositionAnimationNode::ringOf(m_positionProperty ? m_positionProperty->prop() : nullptr));
    return m_node;
}

void WaveFormPositionItem::releaseResources()
{
    forgetNode();
}

void WaveFormPositionItem::forgetNode()
{
    if (m_link) {
        const std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->item = nullptr;
    }
    m_link.reset();
    m_node = nullptr;
}

void WaveFormPositionItem::nodeDestroyed(const PositionAnimationNode* node)
{
    if (m_node == node)
        m_node = nullptr;
}

void WaveFormPositionItem::nodeMoved()
{
    // From the render thread: the readers schedule their frames on the GUI
    // thread, one request at a time.
    if (m_movePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_movePending = false;
            emit positionChanged();
        },
        Qt::QueuedConnection);
}
