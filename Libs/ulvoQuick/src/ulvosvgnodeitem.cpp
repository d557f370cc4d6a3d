#include "ulvosvgnodeitem.h"

#include "ulvosvgnodes.h"

#include <QQmlEngine>
#include <private/qqmlproperty_p.h>
#include <private/qquickitem_p.h>

namespace
{

class ulvoSvgNodeItemPrivate : public QQuickItemPrivate
{
public:
    QSGTransformNode* createTransformNode() override
    {
        auto* node = new RedirectingTransformNode(q_ptr);
        QObject::connect(node, &RedirectingTransformNode::transformChanged, static_cast<ulvoSvgNodeItem*>(q_ptr),
            &ulvoSvgNodeItem::updateTransform, Qt::QueuedConnection);
        return node;
    }
};

} // namespace

RedirectingTransformNode::RedirectingTransformNode(QObject* item)
    : m_item(item)
{
    setFlag(QSGNode::UsePreprocess);
}

void RedirectingTransformNode::preprocess()
{
    const QMatrix4x4& now = matrix();
    const float* a = now.constData();
    const float* b = m_lastMatrix.constData();
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b[i]) {
            emit transformChanged();
            break;
        }
    }
    m_lastMatrix = now;
}

ulvoSvgNodeItem::ulvoSvgNodeItem(QQuickItem* parent)
    : QQuickItem(*new ulvoSvgNodeItemPrivate, parent)
{
    // The embedded objects reach QML through properties: never QML's to delete.
    QQmlEngine::setObjectOwnership(&m_stroke, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_fillGradient, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_strokeGradient, QQmlEngine::CppOwnership);
    connect(&m_stroke, &ulvoStroke::strokeChanged, this, &ulvoSvgNodeItem::strokeChanged);
    connect(&m_fillGradient, &ulvoGradient::gradientChanged, this, &ulvoSvgNodeItem::fillGradientChanged);
    connect(&m_strokeGradient, &ulvoGradient::gradientChanged, this, &ulvoSvgNodeItem::strokeGradientChanged);
}

ulvoSvgNodeItem::~ulvoSvgNodeItem() = default;

void ulvoSvgNodeItem::setNodeId(const QString& id)
{
    if (id == m_nodeId)
        return;
    m_nodeId = id;
    emit nodeIdChanged();
}

void ulvoSvgNodeItem::setFillColor(const QColor& color)
{
    m_fillColor = color;
    m_fillColorDirty = true;
    updateParent();
    emit fillColorChanged();
}

void ulvoSvgNodeItem::setStrokeColor(const QColor& color)
{
    m_strokeColor = color;
    m_strokeColorDirty = true;
    updateParent();
    emit strokeColorChanged();
}

void ulvoSvgNodeItem::updateParent()
{
    if (QQuickItem* parent = parentItem())
        parent->update();
}

void ulvoSvgNodeItem::updateTransform()
{
    m_transformDirty = true;
    updateParent();
}

void ulvoSvgNodeItem::strokeChanged()
{
    updateParent();
}

void ulvoSvgNodeItem::fillGradientChanged()
{
    m_fillGradientDirty = true;
    updateParent();
}

void ulvoSvgNodeItem::strokeGradientChanged()
{
    m_strokeGradientDirty = true;
    updateParent();
}

void ulvoSvgNodeItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    if ((change == QQuickItem::ItemVisibleHasChanged || change == QQuickItem::ItemOpacityHasChanged) && parentItem())
        QMetaObject::invokeMethod(parentItem(), "update", Qt::QueuedConnection);
    QQuickItem::itemChange(change, value);
}

bool ulvoSvgNodeItem::hasBinding(const char* property) const
{
    const int index = metaObject()->indexOfProperty(property);
    return index >= 0
        && QQmlPropertyPrivate::binding(const_cast<ulvoSvgNodeItem*>(this), QQmlPropertyIndex(index)) != nullptr;
}

void ulvoSvgNodeItem::fetchNode(ulvoSvgNode* node)
{
    m_boundNode = node;
    QQuickItemPrivate::get(this)->dirty(QQuickItemPrivate::Transform);
    // Colours not set from QML are the document's, read without notifying.
    const auto colourOf = [](const QBrush& brush, bool visible) {
        return visible && brush.style() != Qt::NoBrush ? brush.color() : QColor(Qt::transparent);
    };
    if (hasBinding("fillColor"))
        m_fillColorDirty = true;
    else if (!m_fillColorDirty)
        m_fillColor = colourOf(node->fillNode()->brush(), node->fillVisible());
    if (hasBinding("strokeColor"))
        m_strokeColorDirty = true;
    else if (!m_strokeColorDirty)
        m_strokeColor = colourOf(node->strokeNode()->appliedPen().brush(), node->strokeVisible());
    m_boundingBox = node->fillNode()->boundingBox();
    QMetaObject::invokeMethod(this, &ulvoSvgNodeItem::boundingBoxChanged, Qt::QueuedConnection);
    m_transformDirty = true;
}

void ulvoSvgNodeItem::applyTransform(ulvoTransformNode* element)
{
    const QSGTransformNode* own = QQuickItemPrivate::get(this)->itemNodeInstance;
    if (!element || !own)
        return;
    element->setMatrix(QMatrix4x4(element->transform()) * own->matrix());
    m_transformDirty = false;
}

void ulvoSvgNodeItem::updateNode(ulvoSvgNode* node)
{
    if (node != m_boundNode)
        fetchNode(node);
    if (m_transformDirty)
        applyTransform(dynamic_cast<ulvoTransformNode*>(node->parent()));

    const bool visible = isVisible() && opacity() > 0;
    node->setFillVisible(visible);
    node->setStrokeVisible(visible);
    if (visible)
        node->setOpacity(float(opacity()));

    ulvoSvgPathNode* fill = node->fillNode();
    ulvoSvgPathStrokeNode* stroke = node->strokeNode();
    if (m_fillColorDirty) {
        fill->setBrush(QBrush(m_fillColor));
        m_fillColorDirty = false;
    }
    if (m_strokeColorDirty) {
        QPen pen = stroke->pendingPen();
        pen.setBrush(QBrush(m_strokeColor));
        stroke->setPen(pen);
        m_strokeColorDirty = false;
    }
    if (m_fillGradientDirty) {
        fill->setBrush(m_fillGradient.createBrush(fill->gradientBrush()));
        m_fillGradientDirty = false;
    }
    if (m_strokeGradientDirty) {
        QPen pen = stroke->pendingPen();
        pen.setBrush(m_strokeGradient.createBrush(stroke->gradientBrush()));
        stroke->setPen(pen);
        m_strokeGradientDirty = false;
    }
    if (m_stroke.setPenFromSvg(stroke->pendingPen())) {
        stroke->setPen(m_stroke.pen());
        stroke->update();
    }
}

void ulvoSvgNodeItem::updateNode(QSGNode* node)
{
    if (node != m_boundNode) {
        m_boundNode = node;
        QQuickItemPrivate::get(this)->dirty(QQuickItemPrivate::Transform);
        m_transformDirty = true;
    }
    if (m_transformDirty)
        applyTransform(dynamic_cast<ulvoTransformNode*>(node));
}
