// Distance fields of painter paths and the atlases that hold them: the fast
// field against the table search, the values at and away from the edge, and
// how fields are packed into atlas textures on a real GL context.
#include "ulvodistancefield.h"
#include "ulvotextureatlas.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <future>
#include <memory>
#include <set>

namespace
{

QByteArray fieldBytes(const QImage& field)
{
    return QByteArray(reinterpret_cast<const char*>(field.constBits()), static_cast<int>(field.sizeInBytes()));
}

QImage oracleField(const QImage& source, int size)
{
    QImage output(size / 4, size, QImage::Format_ARGB32);
    output.fill(Qt::transparent);
    PixelIterator cursor(output, 1);
    distanceFieldFromImage(source, size, cursor, -1, false);
    return cursor.image;
}

QImage fastField(const QImage& source, int size)
{
    QImage output(size / 4, size, QImage::Format_ARGB32);
    output.fill(Qt::transparent);
    PixelIterator cursor(output, 1);
    distancefield::exactDistanceField(source, size, cursor);
    return cursor.image;
}

QPainterPath square()
{
    QPainterPath path;
    path.addRect(0, 0, 24, 24);
    return path;
}

// A GL context made current on an offscreen surface, or none where the
// platform has no OpenGL.
class GlContext
{
public:
    GlContext()
    {
        m_surface.create();
        if (!m_context.create() || !m_context.makeCurrent(&m_surface))
            return;
        m_current = true;
    }
    ~GlContext()
    {
        if (m_current)
            m_context.doneCurrent();
    }
    bool isCurrent() const { return m_current; }
    void makeCurrentAgain()
    {
        m_context.doneCurrent();
        m_current = m_context.makeCurrent(&m_surface);
    }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    bool m_current = false;
};

#define REQUIRE_GL(gl)                                                                                                 \
    if (!(gl).isCurrent())                                                                                             \
    GTEST_SKIP() << "no OpenGL on this platform (run under scripts/with-xvfb)"

} // namespace

TEST(SvgField, OffsetsTableIsOrderedByDistanceThenRowThenColumn)
{
    const distancefield::Offset* table = distancefield::offsetsTable();
    EXPECT_EQ(table[0].dx, 0);
    EXPECT_EQ(table[0].dy, 0);
    EXPECT_EQ(table[0].distance, 0);
    EXPECT_EQ(table[distancefield::kOffsetCount - 1].distance, 127);
    for (int k = 1; k < distancefield::kOffsetCount; ++k) {
        const auto& a = table[k - 1];
        const auto& b = table[k];
        const int da = a.dx * a.dx + a.dy * a.dy;
        const int db = b.dx * b.dx + b.dy * b.dy;
        ASSERT_TRUE(da < db || (da == db && (a.dy < b.dy || (a.dy == b.dy && a.dx < b.dx)))) << k;
        ASSERT_LT(db, 16384);
    }
}

TEST(SvgField, SquareIsFarInsideFarOutsideAndNever127AtTheEdge)
{
    const QImage source = distancefield::renderSource(square());
    const QImage field = oracleField(source, distancefield::kFieldSize);
    const QByteArray bytes = fieldBytes(field);
    ASSERT_EQ(bytes.size(), 128 * 128);
    const auto at = [&](int i, int j) { return static_cast<uchar>(bytes[i * 128 + j]); };
    EXPECT_EQ(at(64, 64), 255) << "deep inside";
    EXPECT_EQ(at(0, 0), 0) << "more than 127 source pixels outside";
    std::set<int> values;
    for (char c : bytes)
        values.insert(static_cast<uchar>(c));
    EXPECT_EQ(values.count(127), 0u);
    // The square fills source pixels 128..1919; texel j samples 8 + 16 j.
    // Texel 8 samples 136 (9 pixels from outside pixel 127), texel 7 samples 120 (8 from 128).
    EXPECT_EQ(at(64, 8), 127 + 9);
    EXPECT_EQ(at(64, 7), 127 - 8);
    // The field's own edge values: a source with its edge one pixel from a sample.
    QImage edge(2048, 2048, QImage::Format_ARGB32);
    edge.fill(Qt::transparent);
    for (int y = 0; y < 2048; ++y)
        for (int x = 137; x < 2048; ++x)
            edge.setPixel(x, y, 0xff000000u);
    const QByteArray edgeBytes = fieldBytes(fastField(edge, 128));
    EXPECT_EQ(static_cast<uchar>(edgeBytes[64 * 128 + 8]), 126) << "just outside";
    EXPECT_EQ(fieldBytes(oracleField(edge, 128)), edgeBytes);
    for (int y = 0; y < 2048; ++y)
        edge.setPixel(136, y, 0xff000000u);
    EXPECT_EQ(static_cast<uchar>(fieldBytes(fastField(edge, 128))[64 * 128 + 8]), 128) << "just inside";
    EXPECT_EQ(fieldBytes(fastField(source, 128)), bytes) << "the fast field equals the search";
}

TEST(SvgField, FirstTexelSamplesPixelEightEight)
{
    QImage source(2048, 2048, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    source.setPixel(8, 8, 0xff000000u);
    const QByteArray bytes = fieldBytes(oracleField(source, 128));
    EXPECT_EQ(static_cast<uchar>(bytes[0]), 128) << "inside, one pixel from the edge";
    source.setPixel(8, 8, 0);
    source.setPixel(9, 8, 0xff000000u);
    EXPECT_EQ(static_cast<uchar>(fieldBytes(oracleField(source, 128))[0]), 126);
}

TEST(SvgField, FastFieldEqualsTheSearchOnRandomPaths)
{
    QRandomGenerator random(63);
    // Smaller sources and fields keep the search quick (a texel still spans
    // 16 source pixels); the shapes and fill rules vary. Paths run in parallel.
    std::vector<QImage> sources;
    for (int n = 0; n < 50; ++n) {
        QPainterPath path;
        path.setFillRule(n % 2 ? Qt::OddEvenFill : Qt::WindingFill);
        const int shapes = 1 + random.bounded(4);
        for (int s = 0; s < shapes; ++s) {
            const double x = random.bounded(400.0), y = random.bounded(300.0);
            const double w = 5 + random.bounded(200.0), h = 5 + random.bounded(200.0);
            switch (random.bounded(3)) {
            case 0:
                path.addRect(x, y, w, h);
                break;
            case 1:
                path.addEllipse(x, y, w, h);
                break;
            default:
                path.moveTo(x, y);
                path.cubicTo(x + w, y, x, y + h, x + w, y + h);
                path.lineTo(x, y + h);
                path.closeSubpath();
            }
        }
        QImage source(512, 384, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        {
            QPainter painter(&source);
            painter.fillPath(path, Qt::black);
        }
        sources.push_back(source);
    }
    std::vector<std::future<bool>> results;
    for (const QImage& source : sources)
        results.push_back(std::async(std::launch::async,
            [source] { return fieldBytes(fastField(source, 32)) == fieldBytes(oracleField(source, 32)); }));
    for (size_t n = 0; n < results.size(); ++n)
        EXPECT_TRUE(results[n].get()) << "path " << n;
}

TEST(SvgField, SearchRangesLimitTheDistance)
{
    QImage source(2048, 2048, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    const struct {
        int range;
        int limit;
    } cases[] = { { 0, 16 }, { 1, 32 }, { 2, 64 } };
    for (const auto& c : cases) {
        QImage output(32, 128, QImage::Format_ARGB32);
        PixelIterator cursor(output, 1);
        distanceFieldFromImage(distancefield::renderSource(square()), 128, cursor, c.range, false);
        const QByteArray bytes = fieldBytes(cursor.image);
        for (char value : bytes) {
            const int v = static_cast<uchar>(value);
            ASSERT_TRUE(v == 0 || v == 255 || std::abs(v - 127) <= c.limit + 1) << c.range << " " << v;
        }
    }
}

TEST(SvgAtlas, FieldsArePlacedInRowsOfSevenAndFortyNineFit)
{
    GlContext gl;
    REQUIRE_GL(gl);
    ulvo::refptr<ulvoTextureAtlas> atlas(new ulvoTextureAtlas(QSize(1024, 1024), ulvoTextureAtlas::Alpha));
    QImage field(32, 128, QImage::Format_ARGB32);
    field.fill(0x80808080u);
    std::vector<std::unique_ptr<ulvoSubTexture>> textures;
    for (int n = 0; n < 49; ++n) {
        ASSERT_TRUE(atlas->hasSpaceFor(field.size())) << n;
        textures.emplace_back(atlas->addImage(field));
        ASSERT_TRUE(textures.back());
        EXPECT_EQ(textures.back()->rect().topLeft(), QPoint(144 * (n % 7), 144 * (n / 7))) << n;
    }
    EXPECT_FALSE(atlas->hasSpaceFor(field.size()));
    EXPECT_EQ(textures[1]->normalizedTextureSubRect(), QRectF(0.140625, 0, 0.125, 0.125));
    EXPECT_EQ(textures[1]->textureSize(), QSize(1024, 1024));
    EXPECT_EQ(textures[1]->textureId(), static_cast<int>(atlas->textureId()));
    EXPECT_TRUE(textures[1]->isAtlasTexture());
    EXPECT_EQ(atlas->image().size(), QSize(256, 1024));
    EXPECT_EQ(atlas->image().pixel(36, 0), 0x80808080u) << "the CPU copy holds the second field at texel 144";
    EXPECT_EQ(atlas->image().pixel(32, 0), 0u) << "the gap stays empty";
}

TEST(SvgAtlas, FromImageCopiesTheImage)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QImage image(256, 1024, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    const ulvo::refptr<ulvoTextureAtlas> atlas = ulvoTextureAtlas::fromImage(image, ulvoTextureAtlas::Alpha);
    EXPECT_EQ(atlas->size(), QSize(1024, 1024));
    EXPECT_EQ(atlas->image(), image);
    std::unique_ptr<ulvoSubTexture> texture(atlas->createTextureForPosition(QRect(144, 0, 128, 128)));
    EXPECT_EQ(texture->normalizedTextureSubRect(), QRectF(0.140625, 0, 0.125, 0.125));
}

TEST(SvgAtlas, PoolRefusesLargeImagesAndStartsNewAtlases)
{
    GlContext gl;
    REQUIRE_GL(gl);
    ulvo::refptr<ulvoTextureAtlasPool> pool(new ulvoTextureAtlasPool(QSize(64, 64), ulvoTextureAtlas::Rgba));
    QImage large(65, 10, QImage::Format_ARGB32);
    EXPECT_EQ(pool->addImage(large), nullptr);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    std::unique_ptr<ulvoSubTexture> first(pool->addImage(image));
    std::unique_ptr<ulvoSubTexture> second(pool->addImage(image));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->atlas(), second->atlas());
    EXPECT_EQ(second->rect().topLeft(), QPoint(0, 0));
}

TEST(SvgAtlas, WithoutContextNothingIsPlaced)
{
    ulvo::refptr<ulvoTextureAtlas> atlas(new ulvoTextureAtlas(QSize(1024, 1024), ulvoTextureAtlas::Alpha));
    QImage field(32, 128, QImage::Format_ARGB32);
    EXPECT_TRUE(atlas->image().isNull());
    EXPECT_EQ(atlas->_addImage(field), QRect());
    EXPECT_EQ(atlas->addImage(field), nullptr);
}

TEST(SvgAtlas, TexturesAreFreedOnlyWithAContextCurrent)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    // Released with the context current: freed at once.
    ulvo::refptr<ulvoTextureAtlas> atlas(new ulvoTextureAtlas(QSize(64, 64), ulvoTextureAtlas::Alpha));
    const GLuint first = atlas->textureId();
    ASSERT_TRUE(f->glIsTexture(first));
    atlas.reset();
    EXPECT_FALSE(f->glIsTexture(first));

    // Released on a thread without one (as the deletion thread does): freed
    // when the context is next made current, not there.
    atlas.reset(new ulvoTextureAtlas(QSize(64, 64), ulvoTextureAtlas::Alpha));
    const GLuint second = atlas->textureId();
    ASSERT_TRUE(f->glIsTexture(second));
    std::async(std::launch::async, [&] {
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
        atlas.reset();
    }).get();
    EXPECT_TRUE(f->glIsTexture(second)) << "nothing touched GL on the other thread";
    gl.makeCurrentAgain();
    EXPECT_FALSE(f->glIsTexture(second));
}
