#include "ulvosvgnodes.h"

#include "ulvosvgcache.h"
#include "ulvosvgmaterial.h"

#include <QMatrix4x4>
#include <QPainterPathStroker>
#include <QSGTexture>

#include <algorithm>

void ulvoTransformNode::setTransform(const QTransform& transform)
{
    m_transform = transform;
    setMatrix(QMatrix4x4(transform));
}

ulvoSvgPathNode::ulvoSvgPathNode(ulvo::refptr<ulvoSvgCache> cache)
    : m_cache(std::move(cache))
    , m_geometry(attributes(), 4)
{
    setFlags(QSGNode::OwnsMaterial);
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&m_geometry);
    setQuad(QRectF(0, 0, 1, 1));
    setMaterial(new ulvoSvgSolidColorMaterial(nullptr));
}

ulvoSvgPathNode::~ulvoSvgPathNode() = default;

bool ulvoSvgPathNode::isSubtreeBlocked() const
{
    // Nothing to draw, or no field yet to draw it with.
    return m_brush.style() == Qt::NoBrush || !m_texture;
}

void ulvoSvgPathNode::setPainterPath(const QPainterPath& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_pathBounds = path.boundingRect();
    m_pathDirty = true;
    m_materialDirty = true;
}

void ulvoSvgPathNode::setDocumentGradient(const QBrush& brush)
{
    if (brush.style() == Qt::LinearGradientPattern || brush.style() == Qt::RadialGradientPattern)
        m_gradientBrush = brush;
}

void ulvoSvgPathNode::setBrush(const QBrush& brush)
{
    if (brush == m_brush)
        return;
    const bool wasBlocked = isSubtreeBlocked();
    m_brush = brush;
    m_materialDirty = true;
    markDirty(QSGNode::DirtyMaterial);
    if (wasBlocked != isSubtreeBlocked())
        markDirty(QSGNode::DirtySubtreeBlocked);
}

void ulvoSvgPathNode::setOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (auto* m = static_cast<ulvoSvgMaterial*>(material()))
        m->setOpacity(opacity);
    markDirty(QSGNode::DirtyMaterial);
}

QRectF ulvoSvgPathNode::quadFor(const QRectF& bounds, double sourceSize)
{
    // The field's source holds the path in a square of sourceSize - 2 x border
    // pixels: the quad is that square's whole image in path units.
    const double border = ulvoSvgCache::kSourceBorderSize;
    const double m = std::max(bounds.width(), bounds.height());
    const double b = border * m / (sourceSize - 2 * border);
    return { bounds.x() + (bounds.width() - m) / 2 - b, bounds.y() + (bounds.height() - m) / 2 - b, m + 2 * b,
        m + 2 * b };
}

namespace
{

struct Corner {
    float x;
    float y;
    float u;
    float v;
    uchar r;
    uchar g;
    uchar b;
    uchar a;
};

} // namespace

const QSGGeometry::AttributeSet& ulvoSvgPathNode::attributes()
{
    static const QSGGeometry::Attribute list[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType, QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(
            2, 4, QSGGeometry::UnsignedByteType, QSGGeometry::ColorAttribute),
    };
    static const QSGGeometry::AttributeSet set = { 3, sizeof(Corner), list };
    return set;
}

QRectF ulvoSvgPathNode::textureRectFor(int brushStyle) const
{
    if (brushStyle == Qt::SolidPattern && m_texture)
        return m_texture->normalizedTextureSubRect();
    return { 0, 0, 1, 1 };
}

void ulvoSvgPathNode::setQuad(const QRectF& quad)
{
    m_quad = quad;
    m_quadTextureRect = textureRectFor(m_brush.style());
    m_quadColour = m_brush.style() == Qt::SolidPattern ? m_brush.color().rgba() : 0;
    const auto r8 = uchar(qRed(m_quadColour));
    const auto g8 = uchar(qGreen(m_quadColour));
    const auto b8 = uchar(qBlue(m_quadColour));
    const auto a8 = uchar(qAlpha(m_quadColour));
    auto* v = static_cast<Corner*>(m_geometry.vertexData());
    const auto l = float(quad.left());
    const auto t = float(quad.top());
    const auto r = float(quad.right());
    const auto b = float(quad.bottom());
    const auto tl = float(m_quadTextureRect.left());
    const auto tt = float(m_quadTextureRect.top());
    const auto tr = float(m_quadTextureRect.right());
    const auto tb = float(m_quadTextureRect.bottom());
    v[0] = { l, t, tl, tt, r8, g8, b8, a8 };
    v[1] = { l, b, tl, tb, r8, g8, b8, a8 };
    v[2] = { r, t, tr, tt, r8, g8, b8, a8 };
    v[3] = { r, b, tr, tb, r8, g8, b8, a8 };
    markDirty(QSGNode::DirtyGeometry);
}

void ulvoSvgPathNode::update()
{
    const bool wasBlocked = isSubtreeBlocked();
    const QRectF quad = quadFor(m_pathBounds, ulvoSvgCache::kSourceSize);
    if (m_pathDirty) {
        if (m_path.isEmpty()) {
            m_texture = nullptr;
            m_pathDirty = false;
        } else if (m_brush.style() != Qt::NoBrush && m_cache) {
            // Fields are made only for what is drawn; without a GL context
            // there is none, and the next update tries again.
            if (QSGTexture* texture = m_cache->get(m_path, m_keepFieldOnDisk)) {
                texture->setFiltering(QSGTexture::Linear);
                m_texture = texture;
                setQuad(quad);
                m_pathDirty = false;
            }
        }
    }
    updateMaterial(quad, m_pathBounds);
    // A solid fill and a gradient read the field through different coordinates.
    const QRgb colour = m_brush.style() == Qt::SolidPattern ? m_brush.color().rgba() : 0;
    if (textureRectFor(m_brush.style()) != m_quadTextureRect || colour != m_quadColour)
        setQuad(m_quad);
    if (wasBlocked != isSubtreeBlocked())
        markDirty(QSGNode::DirtySubtreeBlocked);
}

void ulvoSvgPathNode::updateMaterial(const QRectF& quad, const QRectF& pathBounds)
{
    const int style = m_brush.style();
    auto* m = static_cast<ulvoSvgMaterial*>(material());
    // A new brush style, or a new field (a new path), needs a new material.
    if (style != m_materialStyle || !m || m->pathTexture() != m_texture) {
        m_materialStyle = style;
        m_materialDirty = true;
        m = nullptr;
    }
    if (!m_materialDirty || !m_texture)
        return;
    switch (style) {
    case Qt::RadialGradientPattern: {
        auto* radial = m ? static_cast<ulvoSvgRadialGradientMaterial*>(m)
                         : new ulvoSvgRadialGradientMaterial(m_texture, m_cache->getGradient(m_brush));
        radial->setBrush(m_brush, quad, pathBounds);
        m = radial;
        break;
    }
    case Qt::LinearGradientPattern: {
        auto* linear = m ? static_cast<ulvoSvgLinearGradientMaterial*>(m)
                         : new ulvoSvgLinearGradientMaterial(m_texture, m_cache->getGradient(m_brush));
        linear->setBrush(m_brush, quad, pathBounds);
        m = linear;
        break;
    }
    case Qt::SolidPattern:
        if (!m)
            m = new ulvoSvgSolidColorMaterial(m_texture);
        break;
    default:
        break;
    }
    if (!m)
        m = new ulvoSvgSolidColorMaterial(nullptr);
    m->setBrush(m_brush);
    m->setOpacity(m_opacity);
    m_materialDirty = false;
    if (m != material())
        setMaterial(m);
    markDirty(QSGNode::DirtyMaterial);
}

bool ulvoSvgPathStrokeNode::isSubtreeBlocked() const
{
    return m_appliedPen.style() == Qt::NoPen || m_appliedPen.brush().style() == Qt::NoBrush
        || ulvoSvgPathNode::isSubtreeBlocked();
}

QPainterPath ulvoSvgPathStrokeNode::stroke(const QPainterPath& outline, const QPen& pen)
{
    QPainterPathStroker stroker;
    stroker.setCurveThreshold(0.1);
    stroker.setWidth(pen.widthF());
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
        stroker.setDashPattern(pen.dashPattern());
        stroker.setDashOffset(pen.dashOffset());
    }
    return stroker.createStroke(outline);
}

bool ulvoSvgPathStrokeNode::paints(const QPen& pen)
{
    return pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush && pen.widthF() > 0;
}

bool ulvoSvgPathStrokeNode::sameOutline(const QPen& a, const QPen& b)
{
    if (paints(a) != paints(b))
        return false;
    if (!paints(a))
        return true;
    const bool dashedA = a.style() != Qt::SolidLine;
    const bool dashedB = b.style() != Qt::SolidLine;
    return a.widthF() == b.widthF() && a.capStyle() == b.capStyle() && a.joinStyle() == b.joinStyle()
        && a.miterLimit() == b.miterLimit() && dashedA == dashedB
        && (!dashedA || (a.dashPattern() == b.dashPattern() && a.dashOffset() == b.dashOffset()));
}

void ulvoSvgPathStrokeNode::setPainterPath(const QPainterPath& outline)
{
    m_sourceOutline = outline;
    // A pen that draws nothing (no brush, no pen, no width) strokes nothing.
    ulvoSvgPathNode::setPainterPath(paints(m_appliedPen) ? stroke(outline, m_appliedPen) : QPainterPath());
}

void ulvoSvgPathStrokeNode::setDocumentPen(const QPen& pen)
{
    m_documentPen = pen;
    setDocumentGradient(pen.brush());
    setPen(pen);
}

void ulvoSvgPathStrokeNode::setPen(const QPen& pen)
{
    m_pendingPen = pen;
}

void ulvoSvgPathStrokeNode::update()
{
    if (m_pendingPen != m_appliedPen) {
        const bool wasBlocked = isSubtreeBlocked();
        // Only the outline's shape needs a new stroke; a new colour is a new brush.
        const bool restroke = !sameOutline(m_pendingPen, m_appliedPen);
        m_appliedPen = m_pendingPen;
        setBrush(m_appliedPen.brush());
        if (restroke) {
            setFieldKeptOnDisk(sameOutline(m_appliedPen, m_documentPen));
            setPainterPath(m_sourceOutline);
        }
        if (wasBlocked != isSubtreeBlocked())
            markDirty(QSGNode::DirtySubtreeBlocked);
    }
    ulvoSvgPathNode::update();
}

ulvoSvgNode::ulvoSvgNode(ulvoSvgPathNode* fill, ulvoSvgPathStrokeNode* stroke)
    : m_fill(fill)
    , m_stroke(stroke)
{
    appendChildNode(m_stroke);
    appendChildNode(m_fill);
}

ulvoSvgNode::~ulvoSvgNode()
{
    // Attached quads go with the node as its children.
    if (!m_fillVisible)
        delete m_fill;
    if (!m_strokeVisible)
        delete m_stroke;
}

void ulvoSvgNode::setFillVisible(bool visible)
{
    if (visible == m_fillVisible)
        return;
    m_fillVisible = visible;
    if (visible)
        appendChildNode(m_fill);
    else
        removeChildNode(m_fill);
}

void ulvoSvgNode::setStrokeVisible(bool visible)
{
    if (visible == m_strokeVisible)
        return;
    m_strokeVisible = visible;
    if (visible)
        prependChildNode(m_stroke);
    else
        removeChildNode(m_stroke);
}

void ulvoSvgNode::setOpacity(float opacity)
{
    m_fill->setOpacity(opacity);
    m_stroke->setOpacity(opacity);
}
