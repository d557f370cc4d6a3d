#pragma once
// ULVOSvgNode: a direct child of a ULVOSvgItem that takes over one element
// of its document by SVG id: fill and stroke colours, gradients, stroke
// geometry, visibility and opacity, and the item's own position, scale and
// rotation applied inside the element's transform.

#include "ulvogradient.h"
#include "ulvostroke.h"

#include <QColor>
#include <QMatrix4x4>
#include <QObject>
#include <QQuickItem>
#include <QRectF>
#include <QSGTransformNode>
#include <QString>

class QSGNode;
class ulvoSvgNode;
class ulvoTransformNode;

class ulvoSvgNodeItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString nodeId READ nodeId WRITE setNodeId NOTIFY nodeIdChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(ulvoStroke* stroke READ stroke CONSTANT)
    Q_PROPERTY(ulvoGradient* fillGradient READ fillGradient CONSTANT)
    Q_PROPERTY(ulvoGradient* strokeGradient READ strokeGradient CONSTANT)
    Q_PROPERTY(QRectF boundingBox READ boundingBox NOTIFY boundingBoxChanged)

public:
    explicit ulvoSvgNodeItem(QQuickItem* parent = nullptr);
    ~ulvoSvgNodeItem() override;

    QString nodeId() const { return m_nodeId; }
    Q_INVOKABLE void setNodeId(const QString& id);
    QColor fillColor() const { return m_fillColor; }
    Q_INVOKABLE void setFillColor(const QColor& color);
    QColor strokeColor() const { return m_strokeColor; }
    Q_INVOKABLE void setStrokeColor(const QColor& color);
    ulvoStroke* stroke() { return &m_stroke; }
    ulvoGradient* fillGradient() { return &m_fillGradient; }
    ulvoGradient* strokeGradient() { return &m_strokeGradient; }
    QRectF boundingBox() const { return m_boundingBox; }

    // Takes over a shape (render thread, while the GUI thread waits).
    void updateNode(ulvoSvgNode* node);
    // Takes over a group or an element without outline: its transform only.
    void updateNode(QSGNode* node);
    // Forgets the node taken over (its tree was deleted).
    void unbind() { m_boundNode = nullptr; }

public slots:
    // Marks the transform dirty and asks the parent to update.
    void updateTransform();

signals:
    void nodeIdChanged();
    void fillColorChanged();
    void strokeColorChanged();
    void boundingBoxChanged();

protected slots:
    void strokeChanged();
    void fillGradientChanged();
    void strokeGradientChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void fetchNode(ulvoSvgNode* node);
    void applyTransform(ulvoTransformNode* element);
    bool hasBinding(const char* property) const;
    void updateParent();

    // The shape or transform node taken over last.
    QSGNode* m_boundNode = nullptr;
    ulvoStroke m_stroke;
    ulvoGradient m_fillGradient;
    ulvoGradient m_strokeGradient;
    QString m_nodeId;
    QColor m_fillColor = Qt::transparent;
    QColor m_strokeColor = Qt::transparent;
    QRectF m_boundingBox;
    bool m_fillColorDirty = false;
    bool m_strokeColorDirty = false;
    bool m_fillGradientDirty = false;
    bool m_strokeGradientDirty = false;
    bool m_transformDirty = false;
};

// The item transform node of a ULVOSvgNode: tells its item when its matrix
// changed since the last frame (emitted on the render thread).
class RedirectingTransformNode : public QObject, public QSGTransformNode
{
    Q_OBJECT

public:
    explicit RedirectingTransformNode(QObject* item);
    void preprocess() override;

signals:
    void transformChanged();

private:
    QObject* m_item;
    QMatrix4x4 m_lastMatrix;
};
