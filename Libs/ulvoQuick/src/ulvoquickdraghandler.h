#pragma once
// Renders a QML delegate into the drag picture, holds the MIME texts and runs
// the platform drag (XDND on X11, Qt's own drag elsewhere).

#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QtQuick/private/qquickshadereffectsource_p.h>

class QQmlComponent;
class ulvoDragHandlerEvent;

class ulvoQuickDragHandler : public QQuickShaderEffectSource
{
    Q_OBJECT
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate)
    Q_PROPERTY(QPointF hotSpot READ hotSpot WRITE setHotSpot NOTIFY hotSpotChanged)
    Q_PROPERTY(Qt::DropAction supportedActions READ supportedActions WRITE setSupportedActions)
    Q_PROPERTY(Qt::DropAction defaultAction READ defaultAction WRITE setDefaultAction)

public:
    explicit ulvoQuickDragHandler(QQuickItem* parent = nullptr);
    ~ulvoQuickDragHandler() override;

    QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    QPointF hotSpot() const { return m_hotSpot; }
    void setHotSpot(const QPointF& hotSpot);
    Qt::DropAction supportedActions() const { return m_supportedActions; }
    void setSupportedActions(Qt::DropAction actions) { m_supportedActions = actions; }
    Qt::DropAction defaultAction() const { return m_defaultAction; }
    void setDefaultAction(Qt::DropAction action) { m_defaultAction = action; }

    bool isDragging() const { return m_dragging; }
    QPixmap dragPicture() const { return m_dragPicture; }
    // Where the cursor holds the picture, in its pixels.
    QPoint dragHotSpot() const;

    Q_INVOKABLE void executeDrag();

public slots:
    void setMimeData(const QString& mimeType, const QString& mimeData);
    void clearMimeData();

signals:
    void hotSpotChanged();
    void dragStarted();
    void dragFinished(ulvoDragHandlerEvent* event);
    void delegateUpdated();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private slots:
    void startDragEvent();

private:
    void grabDragPicture();

    bool m_dragging = false;
    QPointer<QQuickItem> m_delegateInstance;
    QQmlComponent* m_delegate = nullptr;
    QPixmap m_dragPicture;
    bool m_grabPending = false;
    QPointF m_hotSpot;
    bool m_hotSpotSet = false;
    QMap<QString, QString> m_mimeTexts;
    Qt::DropAction m_supportedActions = Qt::CopyAction;
    Qt::DropAction m_defaultAction = Qt::CopyAction;
};
