#pragma once
// Scene-graph nodes of an SVG document: a transform node per element, and
// per shape a node holding its stroke and fill quads, each textured with the
// distance field of its outline (the stroke drawn as the fill of its stroked
// outline, below the fill).

#include "ulvo/refcounted.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGNode>
#include <QSGTransformNode>
#include <QTransform>

class QSGTexture;
class ulvoSvgCache;

class ulvoTransformNode : public QSGTransformNode
{
public:
    // The element's own SVG transform, also set as the node's matrix.
    void setTransform(const QTransform& transform);
    const QTransform& transform() const { return m_transform; }

private:
    QTransform m_transform;
};

class ulvoSvgPathNode : public QSGGeometryNode
{
public:
    explicit ulvoSvgPathNode(ulvo::refptr<ulvoSvgCache> cache);
    ~ulvoSvgPathNode() override;

    // An unfilled shape draws nothing.
    bool isSubtreeBlocked() const override;
    virtual void setPainterPath(const QPainterPath& path);
    virtual void setBrush(const QBrush& brush);
    QBrush brush() const { return m_brush; }
    // The document's gradient, kept for gradient overrides made from it.
    void setDocumentGradient(const QBrush& brush);
    const QBrush& gradientBrush() const { return m_gradientBrush; }
    // Makes the field on a new path and the materials on a new brush style;
    // needs the window's GL context for the field.
    virtual void update();

    // Whether the field of the path is written to the cache folder.
    void setFieldKeptOnDisk(bool keep) { m_keepFieldOnDisk = keep; }
    void setOpacity(float opacity);
    float opacity() const { return m_opacity; }
    QRectF boundingBox() const { return m_pathBounds; }
    const QPainterPath& painterPath() const { return m_path; }
    QSGTexture* texture() const { return m_texture; }
    void updateMaterial(const QRectF& quad, const QRectF& pathBounds);

    // The square the field covers: the path's bounds, centred, with the
    // field's empty border around them.
    static QRectF quadFor(const QRectF& pathBounds, double sourceSize);
    // Position, texture coordinate and colour of each corner.
    static const QSGGeometry::AttributeSet& attributes();

private:
    // The quad's corners, with texture coordinates in the field's atlas for
    // solid fills (their material has no texture matrix) or 0..1 otherwise,
    // and the solid colour (so that one material draws every colour).
    void setQuad(const QRectF& quad);
    QRectF textureRectFor(int brushStyle) const;

    ulvo::refptr<ulvoSvgCache> m_cache;
    QSGTexture* m_texture = nullptr;
    QPainterPath m_path;
    bool m_pathDirty = false;
    QRectF m_pathBounds;
    QBrush m_brush;
    QBrush m_gradientBrush;
    bool m_materialDirty = false;
    int m_materialStyle = Qt::NoBrush;
    QRectF m_quadTextureRect { 0, 0, 1, 1 };
    QRectF m_quad { 0, 0, 1, 1 };
    QRgb m_quadColour = 0;
    QSGGeometry m_geometry;
    float m_opacity = 1.0f;
    bool m_keepFieldOnDisk = true;
};

class ulvoSvgPathStrokeNode : public ulvoSvgPathNode
{
public:
    using ulvoSvgPathNode::ulvoSvgPathNode;

    bool isSubtreeBlocked() const override;
    // The outline to stroke; the node fills the stroked outline.
    void setPainterPath(const QPainterPath& outline) override;
    void update() override;
    // The document's pen, applied at the next update; outlines of other
    // shapes are made at run time and stay out of the cache folder.
    void setDocumentPen(const QPen& pen);
    // The pen to apply at the next update.
    void setPen(const QPen& pen);
    const QPen& pendingPen() const { return m_pendingPen; }
    const QPen& appliedPen() const { return m_appliedPen; }

    // The outline of `outline` stroked with `pen` (dashes in the pen's
    // width units, as QPen keeps them).
    static QPainterPath stroke(const QPainterPath& outline, const QPen& pen);
    // Whether the pen draws anything (a pen, a brush and a width).
    static bool paints(const QPen& pen);
    // Whether both pens stroke the same outline (they may differ in brush).
    static bool sameOutline(const QPen& a, const QPen& b);

private:
    QPen m_appliedPen;
    QPen m_pendingPen;
    QPen m_documentPen;
    QPainterPath m_sourceOutline;
};

// A shape: its stroke quad, then its fill quad over it. Hidden quads are
// taken out of the tree (and still owned).
class ulvoSvgNode : public QSGNode
{
public:
    ulvoSvgNode(ulvoSvgPathNode* fill, ulvoSvgPathStrokeNode* stroke);
    ~ulvoSvgNode() override;

    ulvoSvgPathNode* fillNode() const { return m_fill; }
    ulvoSvgPathStrokeNode* strokeNode() const { return m_stroke; }
    bool fillVisible() const { return m_fillVisible; }
    bool strokeVisible() const { return m_strokeVisible; }
    void setFillVisible(bool visible);
    void setStrokeVisible(bool visible);
    void setOpacity(float opacity);

private:
    ulvoSvgPathNode* m_fill;
    ulvoSvgPathStrokeNode* m_stroke;
    bool m_fillVisible = true;
    bool m_strokeVisible = true;
};
