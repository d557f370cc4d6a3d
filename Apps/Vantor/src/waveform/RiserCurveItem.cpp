#include "RiserCurveItem.h"

#include "RiserCurveNode.h"

void RiserSweep::tick()
{
    phase += step;
    if (phase > 1.0f) {
        phase = 1.0f;
        step = -kStep;
    } else if (phase < 0.0f) {
        phase = 0.0f;
        step = kStep;
    }
}

RiserCurveItem::RiserCurveItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    m_animation.setParent(this);
    m_animation.setInterval(kAnimationIntervalMs);
    connect(&m_animation, &QTimer::timeout, this, &RiserCurveItem::changeAnimation);
}

RiserCurveItem::~RiserCurveItem() = default;

template <typename T> bool RiserCurveItem::store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    update();
    return true;
}

void RiserCurveItem::setAmountOfSecondsVisible(float seconds)
{
    m_amountOfSecondsVisible = seconds;
    emit amountOfSecondsVisibleChanged();
    update();
}

void RiserCurveItem::setLengthOfRise(float seconds)
{
    if (store(m_lengthOfRise, seconds))
        emit lengthOfRiseChanged();
}

void RiserCurveItem::setBaseColor(const QColor& color)
{
    if (store(m_baseColor, color))
        emit baseColorChanged();
}

void RiserCurveItem::setFadeColor(const QColor& color)
{
    if (store(m_fadeColor, color))
        emit fadeColorChanged();
}

void RiserCurveItem::setCurve(float curve)
{
    if (store(m_curve, curve))
        emit curveChanged();
}

void RiserCurveItem::setPosition(float position)
{
    if (store(m_position, position))
        emit positionChanged();
}

void RiserCurveItem::setStart(float start)
{
    if (store(m_start, start))
        emit startChanged();
}

void RiserCurveItem::setEnd(float end)
{
    if (store(m_end, end))
        emit endChanged();
}

void RiserCurveItem::setShow(int show)
{
    if (show == m_show)
        return;
    m_show = show;
    if (m_show != 0)
        m_animation.start();
    else
        m_animation.stop();
    emit showChanged();
    update();
}

void RiserCurveItem::setStartEndInverted(int inverted)
{
    if (store(m_startEndInverted, inverted))
        emit startEndInvertedChanged();
}

void RiserCurveItem::setFadeOutAmount(float amount)
{
    if (store(m_fadeOutAmount, amount))
        emit fadeOutAmountChanged();
}

void RiserCurveItem::changeAnimation()
{
    m_sweep.tick();
    update();
}

QSGNode* RiserCurveItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<RiserNode*>(oldNode);
    if (!node)
        node = new RiserNode;
    // The renderer picks one of the two; both carry the same values.
    for (QSGMaterial* active : { node->material(), node->opaqueMaterial() }) {
        auto* material = static_cast<RiserCurveMaterial*>(active);
        material->setCurveShape(m_curve);
        material->setPosAndTimes(m_show, m_position, m_sweep.phase, m_fadeOutAmount);
        material->setStartAndEnd(m_start, m_end, m_startEndInverted);
        material->setColors(m_baseColor, m_fadeColor);
        material->setLengths(m_amountOfSecondsVisible, m_lengthOfRise);
    }
    node->markDirty(QSGNode::DirtyMaterial | QSGNode::DirtyForceUpdate);
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}
