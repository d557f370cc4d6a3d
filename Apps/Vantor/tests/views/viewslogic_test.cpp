// The waveform views' arithmetic without OpenGL: the overview's packing,
// scales and curves, the tile texture rectangle, the riser's curve constants
// and sweep, the beat marker's drawn rectangle and the shader sources.

#include "waveform/BeatMeasureNode.h"
#include "waveform/OverviewPacking.h"
#include "waveform/QSG1DMipMappedTexture.h"
#include "waveform/RiserCurveItem.h"
#include "waveform/RiserCurveNode.h"
#include "waveform/ShaderSource.h"
#include "waveform/TileTextureRect.h"
#include "waveform/WaveFormBeatNode.h"
#include "waveform/WaveFormRMSNode.h"
#include "waveform/WaveFormTileNode.h"
#include "waveform/WaveformOverviewItem.h"
#include "waveform/WaveformOverviewNode.h"

#include "library/track/filetrackdata.h"

#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QSignalSpy>

#include <cmath>

namespace
{

using overviewpacking::Snapshot;

Snapshot snapshotOf(int count, TriBandRms value, qint64 total, TriBandRms maximum, TriBandRms highMaximum)
{
    Snapshot snapshot;
    snapshot.announcedTotal = total;
    snapshot.count = count;
    if (count <= overviewpacking::kMaxEntries)
        snapshot.entries.assign(static_cast<std::size_t>(count), value);
    snapshot.overviewMaximum = maximum;
    snapshot.highResolutionMaximum = highMaximum;
    return snapshot;
}

// The texel bytes of entry i as they are uploaded (red, green, blue, alpha).
std::array<int, 4> texel(const QImage& image, int i)
{
    const uchar* bytes = image.constScanLine(i / 32) + (i % 32) * 4;
    return { bytes[0], bytes[1], bytes[2], bytes[3] };
}

TEST(OverviewPacking, EntriesFillRowByRowAndOnlyCompleteRowsCount)
{
    struct Case {
        int count;
        int packed;
        int rows;
    };
    const Case cases[]
        = { { 0, 0, 0 }, { 31, 31, 0 }, { 32, 32, 1 }, { 1000, 1000, 31 }, { 1024, 1024, 32 }, { 1025, -1, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        QImage image = overviewpacking::emptyImage();
        const Snapshot snapshot = snapshotOf(c.count, TriBandRms(200, 100, 50), 0, {}, {});
        EXPECT_EQ(overviewpacking::pack(snapshot, overviewpacking::bandCurve(), image), c.packed);
        if (c.packed >= 0) {
            EXPECT_EQ(overviewpacking::completeRows(c.packed), c.rows);
        }
        if (c.packed > 0) {
            // Low in red, alpha 0; the byte after the last entry stays empty.
            EXPECT_EQ(texel(image, c.packed - 1)[0], 200);
            EXPECT_EQ(texel(image, c.packed - 1)[3], 0);
        }
        if (c.packed >= 0 && c.packed < 1024) {
            EXPECT_EQ(texel(image, c.packed), (std::array<int, 4> { 0, 0, 0, 0 }));
        }
    }
}

TEST(OverviewPacking, MoreThanTheTextureHoldsLeavesTheImageAlone)
{
    QImage image = overviewpacking::emptyImage();
    ASSERT_EQ(
        overviewpacking::pack(snapshotOf(10, TriBandRms(255), 0, {}, {}), overviewpacking::bandCurve(), image), 10);
    const QImage before = image;
    EXPECT_EQ(
        overviewpacking::pack(snapshotOf(5000, TriBandRms(1), 0, {}, {}), overviewpacking::bandCurve(), image), -1);
    EXPECT_EQ(image, before);
}

TEST(OverviewPacking, TexelBytesAreLowMidHighOfTheCurvedValues)
{
    // Still arriving: no scaling, only the curve (low passes unchanged).
    QImage image = overviewpacking::emptyImage();
    const TriBandRms value(128, 128, 128);
    ASSERT_EQ(overviewpacking::pack(
                  snapshotOf(1, value, 100, TriBandRms(255), TriBandRms(255)), overviewpacking::bandCurve(), image),
        1);
    const TriBandFloat curved = overviewpacking::bandCurve().mapInput(value.getFloat());
    const auto bytes = texel(image, 0);
    EXPECT_EQ(bytes[0], overviewpacking::channel(128 / 255.0f));
    EXPECT_EQ(bytes[1], overviewpacking::channel(curved.mid));
    EXPECT_EQ(bytes[2], overviewpacking::channel(std::min(curved.high, 1.0f)));
    EXPECT_EQ(bytes[3], 0);
}

TEST(OverviewPacking, ChannelsReduceAsFloatingColourComponents)
{
    struct Case {
        float value;
        int byte;
    };
    const Case cases[]
        = { { 0.0f, 0 }, { 1.0f, 255 }, { 0.5f, 128 }, { 2.0f, 255 }, { -1.0f, 0 }, { NAN, 0 }, { INFINITY, 255 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(overviewpacking::channel(c.value), c.byte);
    }
    EXPECT_EQ(overviewpacking::colorFromTriBand(TriBandFloat(1.0f, 0.5f, 0.0f)), qRgba(0, 128, 255, 0));
}

TEST(OverviewPacking, ScalesOnlyForACompleteOverviewAndZeroDivisorsKeepOne)
{
    struct Case {
        const char* name;
        qint64 total;
        int count;
        TriBandRms overviewMaximum;
        TriBandRms highMaximum;
        TriBandFloat input;
        TriBandFloat output;
    };
    const Case cases[] = {
        { "arriving", 2000, 1000, TriBandRms(100), TriBandRms(200), TriBandFloat(1.0f), TriBandFloat(1.0f) },
        { "not announced", 0, 0, TriBandRms(100), TriBandRms(200), TriBandFloat(1.0f), TriBandFloat(1.0f) },
        { "complete", 1000, 1000, TriBandRms(51), TriBandRms(102), TriBandFloat(2.5f), TriBandFloat(2.0f) },
        { "silent", 1000, 1000, TriBandRms(0), TriBandRms(0), TriBandFloat(1.0f), TriBandFloat(1.0f) },
        { "silent overview", 1000, 1000, TriBandRms(0, 51, 0), TriBandRms(102, 102, 0), TriBandFloat(2.5f, 2.5f, 1.0f),
            TriBandFloat(1.0f, 2.0f, 1.0f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scales
            = overviewpacking::scalesFor(snapshotOf(c.count, TriBandRms(0), c.total, c.overviewMaximum, c.highMaximum));
        EXPECT_FLOAT_EQ(scales.input.low, c.input.low);
        EXPECT_FLOAT_EQ(scales.input.mid, c.input.mid);
        EXPECT_FLOAT_EQ(scales.input.high, c.input.high);
        EXPECT_FLOAT_EQ(scales.output.low, c.output.low);
        EXPECT_FLOAT_EQ(scales.output.mid, c.output.mid);
        EXPECT_FLOAT_EQ(scales.output.high, c.output.high);
    }
}

TEST(OverviewPacking, ASilentOrHalfSilentTrackPacksFiniteTexels)
{
    const TriBandRms maxima[] = { TriBandRms(0), TriBandRms(0, 10, 0), TriBandRms(255, 0, 255) };
    for (const TriBandRms& maximum : maxima) {
        QImage image = overviewpacking::emptyImage();
        const Snapshot snapshot = snapshotOf(64, TriBandRms(0, 10, 0), 64, maximum, TriBandRms(0, 0, 0));
        ASSERT_EQ(overviewpacking::pack(snapshot, overviewpacking::bandCurve(), image), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(texel(image, i)[3], 0);
    }
}

TEST(OverviewPacking, TheBandCurvesLiftMidAndHigh)
{
    // x -> g (e^(kx) - 1) / (e^k - 1), with k and g from the strengths and gains.
    const auto curve = [](float x, float k, float g) { return g * (std::exp(k * x) - 1) / (std::exp(k) - 1); };
    const TriBandInOutCurve bands = overviewpacking::bandCurve();
    for (const float x : { 0.0f, 0.25f, 0.5f, 1.0f }) {
        SCOPED_TRACE(x);
        const TriBandFloat mapped = bands.mapInput(TriBandFloat(x));
        EXPECT_FLOAT_EQ(mapped.low, x);
        EXPECT_NEAR(mapped.mid, curve(x, 1.3736f, 1.1033f), 2e-4);
        EXPECT_NEAR(mapped.high, curve(x, 2.8646f, 1.2598f), 2e-4);
    }
}

TEST(TileTextureRect, TheBorderColumnsAreCutOff)
{
    const QRectF inner = tiletexture::interiorRect(QRectF(0, 0, 1, 1), 976);
    EXPECT_FLOAT_EQ(static_cast<float>(inner.x()), 24.0f / 1024);
    EXPECT_FLOAT_EQ(static_cast<float>(inner.width()), 976.0f / 1024);
    EXPECT_EQ(inner.y(), 0.0);
    EXPECT_EQ(inner.height(), 1.0);
    EXPECT_EQ(tiletexture::interiorRect(static_cast<const QSGTexture*>(nullptr), 976), QRectF(0, 0, 1, 1));
}

TEST(BodyNodes, WithoutTexturesTheyDrawTheWholeTextureAndNoGLIsTouched)
{
    // A window drawn earlier in this process may have left its context current.
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->doneCurrent();
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_EQ(QSG1DMipMappedTexture::create(QImage(1024, 1, QImage::Format_RGBA8888)), nullptr);
    EXPECT_EQ(overviewtexture::createEmpty(nullptr, overviewpacking::emptyImage()), nullptr);
    WaveFormRMSNode node;
    node.setRect(QRectF(0, 0, 976, 50));
    EXPECT_EQ(node.calculateTextureCoordinates(), QRectF(0, 0, 1, 1));
    node.setTextures(nullptr);
    EXPECT_EQ(node.textures(), nullptr);
    WaveformOverviewRMSNode overview(OverviewStyle::Praline);
    EXPECT_FALSE(overview.bindTexture());
    overviewtexture::uploadRows(overview, overviewpacking::emptyImage(), 32);
}

// A texture that counts its deletions (no GL name without a context).
class CountedTexture : public QSG1DMipMappedTexture
{
public:
    explicit CountedTexture(int& deleted)
        : QSG1DMipMappedTexture(QImage())
        , m_deleted(deleted)
    {
    }
    ~CountedTexture() override { ++m_deleted; }

private:
    int& m_deleted;
};

std::unique_ptr<WaveFormRMSNode::TextureSet> countedSet(int& deleted)
{
    auto set = std::make_unique<WaveFormRMSNode::TextureSet>();
    set->heightTexture = std::make_unique<CountedTexture>(deleted);
    set->colorTexture = std::make_unique<CountedTexture>(deleted);
    return set;
}

TEST(BodyNodes, ReplacingTexturesDeletesThePreviousOnes)
{
    int deleted = 0;
    {
        WaveFormRMSNode node;
        node.setTextures(countedSet(deleted));
        EXPECT_EQ(deleted, 0);
        node.setTextures(countedSet(deleted));
        EXPECT_EQ(deleted, 2);
        const auto* material = static_cast<const WaveFormRMSMaterial*>(node.material());
        EXPECT_EQ(material->heightTexture(), node.textures()->heightTexture.get());
        EXPECT_EQ(material->colorTexture(), node.textures()->colorTexture.get());
    }
    EXPECT_EQ(deleted, 4);

    deleted = 0;
    {
        WaveFormTileNode tile;
        tile.setTileTexture(std::make_unique<CountedTexture>(deleted));
        tile.setTileTexture(std::make_unique<CountedTexture>(deleted));
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(static_cast<const WaveFormTileMaterial*>(tile.material())->tileTexture(), tile.tileTexture());
    }
    EXPECT_EQ(deleted, 2);
}

TEST(BodyNodes, NewColoursReachTheDrawingWithTheNextTextures)
{
    int deleted = 0;
    WaveFormRMSNode node;
    node.setTextures(countedSet(deleted));
    WaveFormRMSMaterial::WaveformColor colors;
    colors.heightLowColor = Qt::red;
    node.setWaveColors(colors);
    const auto material = [&] { return static_cast<const WaveFormRMSMaterial*>(node.material()); };
    EXPECT_EQ(material()->waveformColor().heightLowColor, QColor::fromRgbF(0, 0, 0.4, 0.8));
    node.setTextures(countedSet(deleted));
    EXPECT_EQ(material()->waveformColor().heightLowColor, QColor(Qt::red));
    EXPECT_EQ(static_cast<const WaveFormRMSMaterial*>(node.opaqueMaterial())->waveformColor().heightLowColor,
        QColor(Qt::red));
}

TEST(BodyNodes, ATextureRectangleFollowsTheQuadWidth)
{
    int deleted = 0;
    WaveFormRMSNode node;
    node.setRect(QRectF(0, 10, 976, 80));
    node.setTextures(countedSet(deleted));
    const QRectF inner = node.calculateTextureCoordinates();
    EXPECT_FLOAT_EQ(static_cast<float>(inner.x()), 24.0f / 1024);
    EXPECT_FLOAT_EQ(static_cast<float>(inner.width()), 976.0f / 1024);
}

// The items' frames called as the scene graph would, but without a GL context.
class BareOverview : public WaveformOverviewItem
{
public:
    using WaveformOverviewItem::updatePaintNode;
};

class BareRiser : public RiserCurveItem
{
public:
    using RiserCurveItem::updatePaintNode;
};

TEST(Items, WithoutAContextTheyMakeNodesThatUploadNothing)
{
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->doneCurrent();
    ulvo::refptr<FileTrackData> track(new FileTrackData(QStringLiteral("/nonexistent.wav"), nullptr));
    const std::vector<TriBandRms> entries(64, TriBandRms(100));
    ASSERT_TRUE(track->overviewWaveform()->appendFromByteArray(
        WaveformData<TriBandRms>::serialize(entries.data(), entries.size(), TriBandRms(100), 64, 70.0)));
    BareOverview overview;
    overview.setSize(QSizeF(300, 40));
    overview.setTrackData(track.get());
    std::unique_ptr<QSGNode> node(overview.updatePaintNode(nullptr, nullptr));
    ASSERT_TRUE(node);
    EXPECT_EQ(static_cast<WaveformOverviewRMSNode*>(node.get())->rmsTexture(), nullptr);
    EXPECT_EQ(overview.uploadedRows(), 0);
    EXPECT_EQ(overview.updatePaintNode(node.get(), nullptr), node.get());
    // A new style replaces the node.
    overview.setDisplayType(WaveformOverviewItem::Praline);
    QSGNode* replaced = overview.updatePaintNode(node.release(), nullptr);
    node.reset(replaced);
    EXPECT_EQ(static_cast<WaveformOverviewRMSNode*>(node.get())->style(), OverviewStyle::Praline);

    BareRiser riser;
    riser.setCurve(0.3f);
    riser.setShow(1);
    std::unique_ptr<QSGNode> riserNode(riser.updatePaintNode(nullptr, nullptr));
    ASSERT_TRUE(riserNode);
    const auto* material
        = static_cast<const RiserCurveMaterial*>(static_cast<QSGGeometryNode*>(riserNode.get())->material());
    EXPECT_FLOAT_EQ(material->shape().A, 0.2f);
    EXPECT_EQ(material->show(), 1);
}

TEST(BeatMarker, MarkersThatAreNotDownbeatsAreCutByTheOffset)
{
    struct Case {
        bool downbeat;
        int offset;
        QRectF drawn;
    };
    const Case cases[] = { { false, 5, QRectF(-30, 15, 60, 90) }, { true, 5, QRectF(-30, 10, 60, 100) },
        { false, 0, QRectF(-30, 10, 60, 100) }, { false, 20, QRectF(-30, 30, 60, 60) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        WaveFormBeatNode node;
        node.setProperties(c.downbeat, false, c.offset, 1.0f, 1.0f, 2.0f, Qt::white);
        node.setRect(QRectF(-30, 10, 60, 100));
        EXPECT_EQ(node.drawnRect(), c.drawn);
        // A new offset takes effect at once.
        node.setProperties(c.downbeat, false, 0, 1.0f, 1.0f, 2.0f, Qt::white);
        EXPECT_EQ(node.drawnRect(), QRectF(-30, 10, 60, 100));
    }
}

TEST(BeatMarker, LooksDifferingInAnyValueAreDifferent)
{
    const BeatMarkerLook base;
    BeatMarkerLook power = base;
    power.smoothPower = 3.0f;
    BeatMarkerLook color = base;
    color.color = Qt::red;
    EXPECT_EQ(base, BeatMarkerLook());
    EXPECT_NE(base, power);
    EXPECT_NE(base, color);
}

TEST(RiserCurve, ShapeConstants)
{
    struct Case {
        float shape;
        float a;
        float inverted;
    };
    const Case cases[] = { { 0.5f, 0.2f, 0.0f }, { 0.505f, 10.2f, -0.005f }, { 1.0f, 10000000.2f, -0.5f },
        // Below 0.5 the logarithm's argument and the divisor would pass 0.
        { 0.3f, 0.2f, 0.0f }, { 0.4975f, 0.2f, 0.0f }, { NAN, 0.2f, 0.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const RiserCurveShape shape = RiserCurveShape::of(c.shape);
        EXPECT_NEAR(shape.A, c.a, c.a * 1e-5);
        EXPECT_TRUE(std::isfinite(shape.maxi));
        EXPECT_FLOAT_EQ(shape.maxi, std::log(shape.A + 1.0f));
        EXPECT_NEAR(shape.inverted, c.inverted, 1e-6);
        // The curve runs from 0 to 1.
        EXPECT_NEAR((std::exp(shape.maxi) - 1.0f) / shape.A, 1.0f, 1e-4);
    }
}

TEST(RiserCurve, TheSweepTurnsOnTick101AndTick202)
{
    RiserSweep sweep;
    int firstTurn = 0;
    int secondTurn = 0;
    for (int tick = 1; tick <= 300 && secondTurn == 0; ++tick) {
        const float step = sweep.step;
        sweep.tick();
        if (step > 0 && sweep.step < 0)
            firstTurn = tick;
        else if (step < 0 && sweep.step > 0)
            secondTurn = tick;
    }
    EXPECT_EQ(firstTurn, 101);
    EXPECT_EQ(secondTurn, 202);
    EXPECT_EQ(sweep.phase, 0.0f);
}

TEST(RiserCurve, SettersSignalChangesOnlyTheSecondsVisibleAlways)
{
    RiserCurveItem item;
    QSignalSpy seconds(&item, &RiserCurveItem::amountOfSecondsVisibleChanged);
    QSignalSpy rise(&item, &RiserCurveItem::lengthOfRiseChanged);
    QSignalSpy curve(&item, &RiserCurveItem::curveChanged);
    item.setAmountOfSecondsVisible(12.0f);
    item.setAmountOfSecondsVisible(12.0f);
    item.setLengthOfRise(12.0f);
    item.setCurve(0.505f);
    item.setCurve(0.3f);
    EXPECT_EQ(seconds.count(), 2);
    EXPECT_EQ(rise.count(), 0);
    EXPECT_EQ(curve.count(), 1);
    EXPECT_EQ(item.curve(), 0.3f);

    EXPECT_FALSE(item.isAnimating());
    item.setShow(1);
    EXPECT_TRUE(item.isAnimating());
    item.changeAnimation();
    EXPECT_FLOAT_EQ(item.animationPhase(), 0.01f);
    item.setShow(0);
    EXPECT_FALSE(item.isAnimating());
}

TEST(ShaderSources, FragmentSourcesGetTheESLinesOnce)
{
    ShaderSource fragment(":/Shader/WaveForm/WaveFormBeat.ps", ShaderSource::Stage::Fragment);
    const QByteArray first = fragment.text(true);
    const QByteArray second = fragment.text(true);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.startsWith(ShaderSource::kEsFragmentPrefix));
    EXPECT_EQ(first.count("#extension GL_OES_standard_derivatives: enable\n"), 1);
    EXPECT_EQ(first.count("precision highp float;\n"), 1);
    EXPECT_EQ(first.count("precision highp int;\n"), 1);

    ShaderSource vertex(":/Shader/WaveForm/WaveFormBeat.vs", ShaderSource::Stage::Vertex);
    EXPECT_FALSE(QByteArray(vertex.text(true)).contains("#extension"));
    ShaderSource desktop(":/Shader/WaveForm/WaveFormBeat.ps", ShaderSource::Stage::Fragment);
    EXPECT_FALSE(QByteArray(desktop.text(false)).contains("#extension"));
}

TEST(ShaderSourcesDeathTest, AMissingResourceEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ShaderSource missing(":/Shader/WaveForm/Missing.ps", ShaderSource::Stage::Fragment);
            missing.text(false);
        },
        "Resource missing!");
}

TEST(BeatLabels, TheLabelFaceIsAvailable)
{
    const QFont font = BeatMeasureNode::labelFont(12);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_FALSE(font.family().isEmpty());
}

} // namespace
