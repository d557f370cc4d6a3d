// The SVG renderer's scene-graph side on its own classes: the node tree of a
// document, path nodes and their materials, gradient matrices and textures,
// stroking, and the stroke and gradient overrides. The GL cases (fields,
// materials) skip without OpenGL (run under scripts/with-xvfb).
#include "ulvogradient.h"
#include "ulvostroke.h"
#include "ulvosvgcache.h"
#include "ulvosvgmaterial.h"
#include "ulvosvgnodes.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLinearGradient>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <memory>

namespace
{

class GlContext
{
public:
    GlContext()
    {
        m_surface.create();
        m_current = m_context.create() && m_context.makeCurrent(&m_surface);
    }
    ~GlContext()
    {
        if (m_current)
            m_context.doneCurrent();
    }
    bool isCurrent() const { return m_current; }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    bool m_current = false;
};

#define REQUIRE_GL(gl)                                                                                                 \
    if (!(gl).isCurrent())                                                                                             \
    GTEST_SKIP() << "no OpenGL on this platform (run under scripts/with-xvfb)"

ulvo::refptr<ulvoSvgCache> makeCache()
{
    ulvo::refptr<ulvoSvgCache> cache(new ulvoSvgCache);
    cache->setShippedFolder(QString());
    return cache;
}

// The gradient coordinate the vertex shaders compute for a quad point.
QPointF gradientAt(const QMatrix4x4& m, double u, double v)
{
    const QVector4D p = m * QVector4D(float(u), float(v), 0, 1);
    return { p.x(), p.y() };
}

QString writeSvg(const QTemporaryDir& folder, const QByteArray& body)
{
    const QString name = folder.filePath(QStringLiteral("doc.svg"));
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"2 3 24 24\">" + body + "</svg>");
    return name;
}

} // namespace

TEST(SvgMaterial, LinearGradientsFollowTheirStartAndEnd)
{
    const struct {
        const char* what;
        QLinearGradient gradient;
        QGradient::CoordinateMode mode;
        double u;
        double t;
    } cases[] = {
        // User units, from x 0 to 12 on a quad from 0 to 24: the gradient
        // is not centred on the quad.
        { "user start", QLinearGradient(0, 0, 12, 0), QGradient::LogicalMode, 0.0, 0.0 },
        { "user middle", QLinearGradient(0, 0, 12, 0), QGradient::LogicalMode, 0.25, 0.5 },
        { "user end", QLinearGradient(0, 0, 12, 0), QGradient::LogicalMode, 0.5, 1.0 },
        { "user beyond", QLinearGradient(0, 0, 12, 0), QGradient::LogicalMode, 1.0, 2.0 },
        // Bounding-box units count from the path's bounds (2..22).
        { "box start", QLinearGradient(0, 0, 1, 0), QGradient::ObjectBoundingMode, 2.0 / 24, 0.0 },
        { "box end", QLinearGradient(0, 0, 1, 0), QGradient::ObjectBoundingMode, 22.0 / 24, 1.0 },
    };
    const QRectF quad(0, 0, 24, 24);
    const QRectF bounds(2, 2, 20, 20);
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        c.gradient.setCoordinateMode(c.mode);
        const QMatrix4x4 m = svgmaterial::linearGradientMatrix(c.gradient, quad, bounds);
        EXPECT_NEAR(gradientAt(m, c.u, 0.3).y(), c.t, 1e-5);
        EXPECT_NEAR(gradientAt(m, c.u, 0.3).x(), 0.5, 1e-6);
    }
    // A gradient of no length is its end colour everywhere.
    const QMatrix4x4 none = svgmaterial::linearGradientMatrix(QLinearGradient(3, 3, 3, 3), quad, bounds);
    EXPECT_NEAR(gradientAt(none, 0.1, 0.9).y(), 1.0, 0.01);
}

TEST(SvgMaterial, RadialGradientsMeasureInRadii)
{
    QRadialGradient box(0.5, 0.5, 0.5);
    box.setCoordinateMode(QGradient::ObjectBoundingMode);
    const QRectF quad(0, 0, 24, 24);
    const QRectF bounds(2, 2, 20, 10);
    const QMatrix4x4 m = svgmaterial::radialGradientMatrix(box, quad, bounds);
    const auto length = [](QPointF p) { return std::hypot(p.x(), p.y()); };
    EXPECT_NEAR(length(gradientAt(m, 12.0 / 24, 7.0 / 24)), 0.0, 1e-5);
    // An ellipse on a wide box: one radius at its right side and its bottom.
    EXPECT_NEAR(length(gradientAt(m, 22.0 / 24, 7.0 / 24)), 1.0, 1e-5);
    EXPECT_NEAR(length(gradientAt(m, 12.0 / 24, 12.0 / 24)), 1.0, 1e-5);

    const QMatrix4x4 user = svgmaterial::radialGradientMatrix(QRadialGradient(6, 6, 4), quad, bounds);
    EXPECT_NEAR(length(gradientAt(user, 10.0 / 24, 6.0 / 24)), 1.0, 1e-5);
    EXPECT_NEAR(length(gradientAt(user, 6.0 / 24, 8.0 / 24)), 0.5, 1e-5);
}

TEST(SvgMaterial, GradientImagesHoldSixtyFourSteps)
{
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setColorAt(0, QColor(255, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 255));
    const QImage image = svgmaterial::gradientImage(QBrush(gradient));
    ASSERT_EQ(image.size(), QSize(1, 64));
    EXPECT_GE(image.pixelColor(0, 0).red(), 250);
    EXPECT_GE(image.pixelColor(0, 63).blue(), 250);
    EXPECT_NEAR(image.pixelColor(0, 32).red(), 127, 4);
    // Any other brush: transparent.
    EXPECT_EQ(svgmaterial::gradientImage(QBrush(Qt::red)).pixelColor(0, 10).alpha(), 0);
}

TEST(SvgPathNode, TheQuadIsTheWholeFieldCentredOnThePath)
{
    // The path's square fills 1792 of the field's 2048 source pixels.
    EXPECT_EQ(ulvoSvgPathNode::quadFor(QRectF(0, 0, 1792, 896), 2048), QRectF(-128, -576, 2048, 2048));
    const QRectF icon = ulvoSvgPathNode::quadFor(QRectF(4, 4, 16, 16), 2048);
    EXPECT_NEAR(icon.width(), 16 * 2048.0 / 1792, 1e-9);
    EXPECT_NEAR(icon.center().x(), 12, 1e-9);
}

TEST(SvgPathNode, DashesAreInPenWidths)
{
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(40, 0);
    const struct {
        double width;
        QVector<qreal> pattern;
        int dashes;
    } cases[] = {
        { 1, { 4, 4 }, 5 },
        // 2-wide with 2 + 2 widths: 4 on, 4 off, as wide as the case above.
        { 2, { 2, 2 }, 5 },
        { 4, { 1, 1 }, 5 },
    };
    for (const auto& c : cases) {
        QPen pen(QBrush(Qt::white), c.width, Qt::SolidLine, Qt::FlatCap);
        pen.setDashPattern(c.pattern);
        const QPainterPath stroked = ulvoSvgPathStrokeNode::stroke(line, pen);
        EXPECT_EQ(stroked.toSubpathPolygons().size(), c.dashes) << "width " << c.width;
    }
}

TEST(SvgStroke, OnlyWhatQmlSetReplacesTheDocumentsPen)
{
    QPen document(QBrush(Qt::green), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    ulvoStroke stroke;
    EXPECT_FALSE(stroke.setPenFromSvg(document));
    EXPECT_EQ(stroke.pen(), document);
    int changes = 0;
    QObject::connect(&stroke, &ulvoStroke::strokeChanged, [&] { ++changes; });
    stroke.setDashPattern({ 1, 2 });
    stroke.setDashPattern({ 1, 2 });
    EXPECT_EQ(changes, 2) << "told also when unchanged";
    EXPECT_TRUE(stroke.setPenFromSvg(document));
    EXPECT_EQ(stroke.pen().dashPattern(), (QVector<qreal> { 1, 2 }));
    EXPECT_EQ(stroke.pen().widthF(), 3);
    EXPECT_EQ(stroke.pen().capStyle(), Qt::RoundCap);
    EXPECT_EQ(stroke.pen().brush().color(), QColor(Qt::green));
    stroke.setWidth(7);
    EXPECT_TRUE(stroke.setPenFromSvg(document));
    EXPECT_EQ(stroke.pen().widthF(), 7);
}

TEST(SvgGradient, OverridesApplyToTheirKind)
{
    QLinearGradient linear(0, 0, 10, 0);
    linear.setColorAt(0, Qt::red);
    linear.setColorAt(1, Qt::blue);
    linear.setSpread(QGradient::ReflectSpread);
    QRadialGradient radial(5, 5, 5);
    radial.setColorAt(0, Qt::white);

    ulvoGradient gradient;
    EXPECT_EQ(gradient.createBrush(QBrush(Qt::red)).color(), QColor(Qt::red));
    gradient.setStart(QPointF(2, 2));
    gradient.setRadius(9);
    const QBrush moved = gradient.createBrush(QBrush(linear));
    ASSERT_EQ(moved.style(), Qt::LinearGradientPattern);
    EXPECT_EQ(static_cast<const QLinearGradient*>(moved.gradient())->start(), QPointF(2, 2));
    EXPECT_EQ(static_cast<const QLinearGradient*>(moved.gradient())->finalStop(), QPointF(10, 0));
    const QBrush wider = gradient.createBrush(QBrush(radial));
    ASSERT_EQ(wider.style(), Qt::RadialGradientPattern);
    EXPECT_EQ(static_cast<const QRadialGradient*>(wider.gradient())->radius(), 9);

    // A type of its own turns the gradient, stops and spread kept.
    gradient.setType(ulvoGradient::Radial);
    const QBrush turned = gradient.createBrush(QBrush(linear));
    ASSERT_EQ(turned.style(), Qt::RadialGradientPattern);
    EXPECT_EQ(turned.gradient()->stops(), linear.stops());
    EXPECT_EQ(turned.gradient()->spread(), QGradient::ReflectSpread);
    EXPECT_EQ(static_cast<const QRadialGradient*>(turned.gradient())->radius(), 9);
}

TEST(SvgScene, DocumentsBecomeNamedNodes)
{
    QTemporaryDir folder;
    const QString file = writeSvg(folder,
        "<g id=\"group\" fill=\"#ff0000\"><rect id=\"box\" x=\"2\" y=\"3\" width=\"4\" height=\"5\"/>"
        "<line id=\"line\" x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" stroke=\"#000\"/></g>"
        "<defs><rect id=\"hidden\" width=\"2\" height=\"2\"/></defs>"
        "<circle id=\"dot\" cx=\"10\" cy=\"10\" r=\"2\" transform=\"translate(1 1)\" fill=\"none\"/>");
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    QHash<QString, QSGNode*> named;
    QSizeF size(-1, -1);
    std::unique_ptr<QSGNode> root(cache->createNodes(QUrl::fromLocalFile(file), named, size));
    ASSERT_TRUE(root);
    EXPECT_EQ(size, QSizeF(24, 24));
    ASSERT_EQ(root->childCount(), 1);
    // The inner node moves the view box to the origin.
    const auto* inner = static_cast<QSGTransformNode*>(root->firstChild());
    EXPECT_EQ(inner->matrix().map(QPointF(2, 3)), QPointF(0, 0));

    EXPECT_EQ(named.size(), 4) << "defs stay out";
    EXPECT_TRUE(dynamic_cast<ulvoTransformNode*>(named.value("group")));
    EXPECT_TRUE(dynamic_cast<ulvoTransformNode*>(named.value("line")));
    EXPECT_EQ(named.value("line")->childCount(), 0) << "a line has no outline";
    auto* box = dynamic_cast<ulvoSvgNode*>(named.value("box"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->fillNode()->brush().color(), QColor(Qt::red)) << "inherited from the group";
    EXPECT_EQ(box->fillNode()->boundingBox(), QRectF(2, 3, 4, 5));
    // The stroke is drawn first, the fill over it.
    EXPECT_EQ(box->firstChild(), box->strokeNode());
    EXPECT_EQ(box->lastChild(), box->fillNode());
    auto* dot = dynamic_cast<ulvoSvgNode*>(named.value("dot"));
    ASSERT_TRUE(dot);
    EXPECT_EQ(static_cast<ulvoTransformNode*>(dot->parent())->transform(), QTransform::fromTranslate(1, 1));
    EXPECT_TRUE(dot->fillNode()->isSubtreeBlocked()) << "no fill draws nothing";
    EXPECT_TRUE(dot->strokeNode()->isSubtreeBlocked()) << "no stroke draws nothing";
}

TEST(SvgScene, AMissingDocumentMakesNothing)
{
    testsupport::LogCapture log;
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    QHash<QString, QSGNode*> named;
    QSizeF size(-1, -1);
    EXPECT_EQ(cache->createNodes(QUrl::fromLocalFile(QStringLiteral("/nonexistent/x.svg")), named, size), nullptr);
    EXPECT_EQ(size, QSizeF(-1, -1));
    EXPECT_TRUE(named.isEmpty());
    EXPECT_TRUE(log.messages().join('\n').contains(QLatin1String("x.svg")));
}

TEST(SvgPathNode, WithoutAFieldNothingIsDrawn)
{
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    ulvoSvgPathNode node(cache);
    QPainterPath path;
    path.addRect(0, 0, 10, 10);
    node.setPainterPath(path);
    node.setBrush(QBrush(Qt::red));
    node.update();
    // No GL context: no field, and no quad sampling whatever texture is bound.
    EXPECT_EQ(node.texture(), nullptr);
    EXPECT_TRUE(node.isSubtreeBlocked());
    EXPECT_EQ(cache->textureCount(), 0);
}

TEST(SvgPathNodeGl, MaterialsFollowTheBrushAndThePath)
{
    GlContext gl;
    REQUIRE_GL(gl);
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    ulvoSvgPathStrokeNode node(cache);
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    node.setPen(QPen(Qt::NoBrush, 1));
    node.setPainterPath(square);
    node.update();
    EXPECT_TRUE(node.isSubtreeBlocked());
    EXPECT_EQ(cache->textureCount(), 0) << "an invisible stroke makes no field";

    node.setPen(QPen(QBrush(Qt::white), 1));
    node.update();
    ASSERT_TRUE(node.texture());
    EXPECT_FALSE(node.isSubtreeBlocked());
    auto* solid = dynamic_cast<ulvoSvgSolidColorMaterial*>(node.material());
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->pathTexture(), node.texture());
    EXPECT_EQ(solid->brush().color(), QColor(Qt::white));
    EXPECT_EQ(node.boundingBox(), QRectF(-0.5, -0.5, 11, 11));

    // A new colour: the same field, the same material with the new brush.
    QSGTexture* narrow = node.texture();
    const int fields = cache->textureCount();
    node.setPen(QPen(QBrush(Qt::green), 1));
    node.update();
    EXPECT_EQ(node.texture(), narrow);
    EXPECT_EQ(node.material(), solid);
    EXPECT_EQ(solid->brush().color(), QColor(Qt::green));
    EXPECT_EQ(cache->textureCount(), fields);

    // A wider pen: a new outline, a new field, and a material that draws it.
    node.setPen(QPen(QBrush(Qt::white), 3));
    node.update();
    EXPECT_NE(node.texture(), narrow);
    EXPECT_EQ(static_cast<ulvoSvgMaterial*>(node.material())->pathTexture(), node.texture());
    // Shapes are antialiased at their edges: there is no opaque variant.
    EXPECT_EQ(node.opaqueMaterial(), nullptr);

    // A gradient brush: gradient materials with the node's opacity.
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, Qt::red);
    node.setPen(QPen(QBrush(gradient), 3));
    node.setOpacity(0.5f);
    node.update();
    auto* linear = dynamic_cast<ulvoSvgLinearGradientMaterial*>(node.material());
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->opacity(), 0.5f);
    EXPECT_EQ(node.opaqueMaterial(), nullptr);
}

TEST(SvgPathNodeGl, OnlyTheDocumentsStrokeGoesToTheCacheFolder)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QTemporaryDir folder;
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    cache->setCacheFolder(folder.path());
    ulvoSvgPathStrokeNode node(cache);
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    node.setDocumentPen(QPen(QBrush(Qt::white), 1));
    node.setPainterPath(square);
    node.update();
    // Dashes set at run time, as a knob's corona turns.
    QPen dashed(QBrush(Qt::white), 1, Qt::DashLine);
    for (const double offset : { 0.0, 1.0, 2.0 }) {
        dashed.setDashOffset(offset);
        node.setPen(dashed);
        node.update();
    }
    EXPECT_EQ(cache->textureCount(), 4);
    cache->writeCache();
    const ulvo::refptr<ulvoSvgCache> rerun = makeCache();
    rerun->setCacheFolder(folder.path());
    rerun->loadCache();
    EXPECT_EQ(rerun->textureCount(), 1);
}

TEST(SvgPathStrokeNode, OnlyTheOutlinesShapeNeedsANewStroke)
{
    QPen base(QBrush(Qt::white), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    auto with = [&](auto change) {
        QPen pen = base;
        change(pen);
        return pen;
    };
    QPen dashed = with([](QPen& p) { p.setDashPattern({ 2, 1 }); });
    struct Row {
        const char* what;
        QPen pen;
        bool same;
    } const rows[] = {
        { "the same pen", base, true },
        { "another colour", with([](QPen& p) { p.setBrush(QBrush(Qt::red)); }), true },
        { "a gradient", with([](QPen& p) { p.setBrush(QBrush(QLinearGradient(0, 0, 1, 0))); }), true },
        { "another width", with([](QPen& p) { p.setWidthF(3); }), false },
        { "another cap", with([](QPen& p) { p.setCapStyle(Qt::RoundCap); }), false },
        { "another join", with([](QPen& p) { p.setJoinStyle(Qt::BevelJoin); }), false },
        { "another miter limit", with([](QPen& p) { p.setMiterLimit(8); }), false },
        { "dashes", dashed, false },
        { "no brush", with([](QPen& p) { p.setBrush(Qt::NoBrush); }), false },
        { "no pen", with([](QPen& p) { p.setStyle(Qt::NoPen); }), false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ulvoSvgPathStrokeNode::sameOutline(base, row.pen), row.same) << row.what;
    QPen shifted = dashed;
    shifted.setDashOffset(1);
    EXPECT_FALSE(ulvoSvgPathStrokeNode::sameOutline(dashed, shifted));
    QPen recoloured = dashed;
    recoloured.setColor(Qt::red);
    EXPECT_TRUE(ulvoSvgPathStrokeNode::sameOutline(dashed, recoloured));
    // Pens that draw nothing stroke the same (empty) outline.
    EXPECT_TRUE(ulvoSvgPathStrokeNode::sameOutline(QPen(Qt::NoPen), QPen(Qt::NoBrush, 3)));
}

TEST(SvgPathNode, OverridesKeepTheDocumentsGradient)
{
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    ulvoSvgPathNode node(cache);
    QLinearGradient document(0, 0, 0, 1);
    document.setColorAt(0, Qt::red);
    node.setDocumentGradient(QBrush(document));
    node.setBrush(QBrush(document));
    // Linear -> radial -> linear overrides, each made from the document's.
    node.setBrush(QBrush(QRadialGradient(0.5, 0.5, 0.5)));
    node.setBrush(QBrush(QLinearGradient(1, 0, 0, 0)));
    EXPECT_EQ(node.gradientBrush(), QBrush(document));
    // A solid colour is no gradient to keep.
    node.setDocumentGradient(QBrush(Qt::blue));
    EXPECT_EQ(node.gradientBrush(), QBrush(document));
}

TEST(SvgPathNodeGl, SolidShapesOfOneAtlasShareOneMaterialState)
{
    GlContext gl;
    REQUIRE_GL(gl);
    ulvo::refptr<ulvoSvgCache> cache = makeCache();
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    QPainterPath disc;
    disc.addEllipse(0, 0, 10, 10);
    ulvoSvgPathNode red(cache);
    red.setPainterPath(square);
    red.setBrush(QBrush(Qt::red));
    red.update();
    ulvoSvgPathNode blue(cache);
    blue.setPainterPath(disc);
    blue.setBrush(QBrush(Qt::blue));
    blue.update();
    ASSERT_TRUE(red.texture() && blue.texture());
    // The colour and the field's place travel with the quad: one batch draws both.
    EXPECT_EQ(red.material()->compare(blue.material()), 0);
    const QRectF place = red.texture()->normalizedTextureSubRect();
    const auto* corner = static_cast<const float*>(red.geometry()->vertexData());
    EXPECT_FLOAT_EQ(corner[2], float(place.left()));
    EXPECT_FLOAT_EQ(corner[3], float(place.top()));
    blue.setOpacity(0.5f);
    blue.update();
    EXPECT_NE(red.material()->compare(blue.material()), 0);
}
