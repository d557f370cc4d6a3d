#include "WaveFormSubItem.h"

#include "WaveFormItem.h"

#include "VantorLogging.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

WaveFormSubItem::WaveFormSubItem(QQuickItem* parent)
    : QQuickShaderEffect(parent)
{
}

WaveFormSubItem::~WaveFormSubItem() = default;

QSGNode* WaveFormSubItem::getShaderEffectNode(QSGNode* oldNode)
{
    // The scene graph's own OpenGL renderer makes effect nodes only through
    // the OpenGL implementation of the effect; the other one would be handed
    // no node there.
    QQuickWindow* w = window();
    if (!w || !w->rendererInterface())
        return nullptr;
    if (!isOpenGLShaderEffect() && w->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL) {
        if (!m_warnedNoEffect) {
            m_warnedNoEffect = true;
            qCWarning(log_vantor_gui) << "WaveFormSubItem: this scene graph draws no shader effect here";
        }
        return nullptr;
    }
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
    redrawWaveForm();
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
    redrawWaveForm();
}

void WaveFormSubItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Hidden, it is taken out of the waveform at the waveform's next frame.
    if (change == ItemVisibleHasChanged)
        redrawWaveForm();
    QQuickShaderEffect::itemChange(change, value);
}

void WaveFormSubItem::redrawWaveForm()
{
    if (QQuickItem* parent = parentItem())
        parent->update();
}

QSGNode* WaveFormSubItem::updatePaintNode(QSGNode*, UpdatePaintNodeData*)
{
    // Drawn only inside the waveform item's scene graph.
    if (QQuickItem* parent = parentItem())
        parent->update();
    return nullptr;
}
