#include "ulvoquickdraghandler.h"

#include "ulvodraghandlerevent.h"
#include "ulvoquickutils.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QQmlComponent>
#include <QtQuick/private/qsgadaptationlayer_p.h>

ulvoQuickDragHandler::ulvoQuickDragHandler(QQuickItem* parent)
    : QQuickShaderEffectSource(parent)
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    connect(this, &ulvoQuickDragHandler::delegateUpdated, this, &ulvoQuickDragHandler::startDragEvent,
        Qt::QueuedConnection);
}

ulvoQuickDragHandler::~ulvoQuickDragHandler()
{
    delete m_delegateInstance.data();
}

void ulvoQuickDragHandler::setDelegate(QQmlComponent* delegate)
{
    if (m_delegateInstance) {
        m_delegateInstance->setParentItem(nullptr);
        delete m_delegateInstance.data();
    }
    m_delegate = delegate;
    if (!m_delegate)
        return;
    m_delegateInstance = ulvoQuickUtils::createItemFromComponent(m_delegate, nullptr, {});
    setSourceItem(m_delegateInstance);
}

void ulvoQuickDragHandler::setHotSpot(const QPointF& hotSpot)
{
    m_hotSpotSet = true;
    if (hotSpot == m_hotSpot) // fuzzy
        return;
    m_hotSpot = hotSpot;
    emit hotSpotChanged();
}

void ulvoQuickDragHandler::setMimeData(const QString& mimeType, const QString& mimeData)
{
    m_mimeTexts.insert(mimeType, mimeData);
}

void ulvoQuickDragHandler::clearMimeData()
{
    m_mimeTexts.clear();
}

void ulvoQuickDragHandler::executeDrag()
{
    if (m_dragging)
        return;
    m_dragging = true;
    emit dragStarted();
    m_grabPending = true;
    update();
}

QSGNode* ulvoQuickDragHandler::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    if (!m_grabPending) {
        delete oldNode;
        return nullptr;
    }
    QSGNode* node = QQuickShaderEffectSource::updatePaintNode(oldNode, data);
    QImage image;
    bool layer = false;
    if (QSGTextureProvider* provider = textureProvider()) {
        if (auto* texture = qobject_cast<QSGLayer*>(provider->texture())) {
            layer = true;
            texture->updateTexture();
            image = texture->toImage().mirrored(false, true);
        }
    }
    if (layer) {
        if (image.isNull() || !m_delegateInstance || m_delegateInstance->width() <= 0) {
            m_dragPicture = QPixmap();
        } else {
            const double s = scale();
            const double w = image.width();
            const double h = image.height();
            const double W = m_delegateInstance->width();
            const double H = m_delegateInstance->height();
            const int width = int(s * w);
            const int height = int((float(H / W) / (float(h) / float(w))) * (s * h));
            const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_dragPicture = QPixmap::fromImage(scaled);
            m_dragPicture.setDevicePixelRatio(double(scaled.width()) / (W * s));
        }
    }
    m_grabPending = false;
    emit delegateUpdated();
    return node;
}

QPoint ulvoQuickDragHandler::dragHotSpot() const
{
    const double s = scale();
    if (m_hotSpotSet)
        return QPoint(qRound(qRound(m_hotSpot.x()) * s), qRound(qRound(m_hotSpot.y()) * s));
    const double W = m_delegateInstance ? m_delegateInstance->width() : 0;
    const double H = m_delegateInstance ? m_delegateInstance->height() : 0;
    return QPoint(int(W * 0.5 * s), int(H * s));
}

void ulvoQuickDragHandler::startDragEvent()
{
    auto* mimeData = new QMimeData;
    for (auto it = m_mimeTexts.constBegin(); it != m_mimeTexts.constEnd(); ++it)
        mimeData->setData(it.key(), it.value().toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData);
    if (!m_dragPicture.isNull())
        drag->setPixmap(m_dragPicture);
    drag->setHotSpot(dragHotSpot());
    // The window system starts its drag on a movement.
    QCursor::setPos(QCursor::pos() + QPoint(1, 0));
    QCursor::setPos(QCursor::pos() - QPoint(1, 0));
    const Qt::DropAction action = drag->exec(m_supportedActions, m_defaultAction);
    auto* event = new ulvoDragHandlerEvent(action, drag->mimeData(), drag);
    emit dragFinished(event);
    delete drag;
    m_dragging = false;
}
