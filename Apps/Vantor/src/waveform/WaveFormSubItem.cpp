#include "WaveFormSubItem.h"

#include "WaveFormItem.h"

WaveFormSubItem::WaveFormSubItem(QQuickItem* parent)
    : QQuickShaderEffect(parent)
{
}

WaveFormSubItem::~WaveFormSubItem() = default;

QSGNode* WaveFormSubItem::getShaderEffectNode(QSGNode* oldNode)
{
    return QQuickShaderEffect::updatePaintNode(oldNode, nullptr);
}

void WaveFormSubItem::setWaveForm(WaveFormItem* item)
{
    m_waveForm = item;
    emit waveFormChanged();
    update();
}

void WaveFormSubItem::setSamplePosition(double samplePosition)
{
    m_samplePosition = samplePosition;
    emit samplePositionChanged();
    update();
}

void WaveFormSubItem::setSampleLength(double sampleLength)
{
    m_sampleLength = sampleLength;
    emit sampleLengthChanged();
}

void WaveFormSubItem::setItemAnchor(Anchor a)
{
    m_itemAnchor = a;
    emit itemAnchorChanged();
}

void WaveFormSubItem::setLayer(int layer)
{
    m_layer = layer;
    emit layerChanged();
}

QSGNode* WaveFormSubItem::updatePaintNode(QSGNode*, UpdatePaintNodeData*)
{
    // Drawn only inside the waveform item's scene graph.
    if (QQuickItem* parent = parentItem())
        parent->update();
    return nullptr;
}
