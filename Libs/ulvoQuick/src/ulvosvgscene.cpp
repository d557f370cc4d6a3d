// The SVG cache's documents as scene-graph nodes, and its gradient textures.
#include "ulvosvgcache.h"

#include "ulvosvgdocument.h"
#include "ulvosvglogging.h"
#include "ulvosvgmaterial.h"
#include "ulvosvgnodes.h"

#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGTexture>
#include <QUrl>

namespace
{

bool isShape(svgdoc::Kind kind)
{
    switch (kind) {
    case svgdoc::Kind::Arc:
    case svgdoc::Kind::Circle:
    case svgdoc::Kind::Ellipse:
    case svgdoc::Kind::Line:
    case svgdoc::Kind::Path:
    case svgdoc::Kind::Polygon:
    case svgdoc::Kind::Polyline:
    case svgdoc::Kind::Rect:
        return true;
    default:
        return false;
    }
}

// One element under `parent`: a transform node for groups and shapes, with a
// shape node holding the stroke and fill quads when the element has an outline.
void buildNodes(const svgdoc::Element& element, const ulvo::refptr<ulvoSvgCache>& cache, QSGNode* parent,
    QHash<QString, QSGNode*>& namedNodes)
{
    if (element.kind == svgdoc::Kind::Document) {
        for (const svgdoc::Element& child : element.children)
            buildNodes(child, cache, parent, namedNodes);
        return;
    }
    const bool shape = isShape(element.kind);
    if (!shape && element.kind != svgdoc::Kind::Group)
        return;
    auto* transformNode = new ulvoTransformNode;
    parent->appendChildNode(transformNode);
    QSGNode* standsFor = transformNode;
    if (shape && element.outline) {
        auto* fill = new ulvoSvgPathNode(cache);
        fill->setPainterPath(*element.outline);
        fill->setDocumentGradient(element.fill);
        fill->setBrush(element.fill);
        fill->update();
        auto* stroke = new ulvoSvgPathStrokeNode(cache);
        stroke->setDocumentPen(element.stroke);
        stroke->setPainterPath(*element.outline);
        stroke->update();
        auto* shapeNode = new ulvoSvgNode(fill, stroke);
        transformNode->appendChildNode(shapeNode);
        standsFor = shapeNode;
    }
    if (!element.id.isEmpty())
        namedNodes.insert(element.id, standsFor);
    transformNode->setTransform(element.transform);
    for (const svgdoc::Element& child : element.children)
        buildNodes(child, cache, transformNode, namedNodes);
}

QSGTexture::WrapMode wrapFor(QGradient::Spread spread)
{
    switch (spread) {
    case QGradient::RepeatSpread:
        return QSGTexture::Repeat;
    case QGradient::ReflectSpread:
        return QSGTexture::MirroredRepeat;
    default:
        return QSGTexture::ClampToEdge;
    }
}

} // namespace

QSGNode* ulvoSvgCache::createNodes(const QUrl& source, QHash<QString, QSGNode*>& namedNodes, QSizeF& sourceSize)
{
    // A resource URL ("qrc:/a.svg") names the resource ":/a.svg".
    const QString fileName = source.isLocalFile() ? source.toLocalFile() : QLatin1Char(':') + source.path();
    const svgdoc::ParseResult result = svgdoc::load(fileName);
    if (!result.document) {
        qCWarning(log_ulvo_svg) << "Cannot show" << source.toString() << ":" << result.error;
        return nullptr;
    }
    const QRectF viewBox = result.document->viewBox;
    sourceSize = viewBox.size();
    auto* root = new QSGTransformNode;
    auto* inner = new QSGTransformNode;
    QMatrix4x4 toViewBox;
    toViewBox.translate(float(-viewBox.x()), float(-viewBox.y()));
    inner->setMatrix(toViewBox);
    root->appendChildNode(inner);
    qCDebug(log_ulvo_svg) << "Creating nodes for:" << source;
    buildNodes(result.document->root, ulvo::refptr<ulvoSvgCache>(this), inner, namedNodes);
    return root;
}

QSGTexture* ulvoSvgCache::getGradient(const QBrush& brush)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QSurface* surface = context ? context->surface() : nullptr;
    if (!surface || surface->surfaceClass() != QSurface::Window)
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(static_cast<QWindow*>(surface));
    if (!window)
        return nullptr;
    QSGTexture* texture = window->createTextureFromImage(svgmaterial::gradientImage(brush));
    if (!texture)
        return nullptr;
    texture->setFiltering(QSGTexture::Linear);
    texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
    const QGradient* gradient = brush.gradient();
    texture->setVerticalWrapMode(gradient ? wrapFor(gradient->spread()) : QSGTexture::ClampToEdge);
    return texture;
}
