// The deck waveform's tiles without OpenGL: the data images' layout and
// scaling, the CPU colour rules, the tile renderer's queue and its
// cancellation, and the view geometry.

#include "waveform/TileColors.h"
#include "waveform/TileImages.h"
#include "waveform/TileRenderer.h"
#include "waveform/WaveFormGeometry.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cmath>

namespace
{

// Bytes of one pixel of a data image in memory order.
struct Bytes {
    int v0, v1, v2, a;
};

Bytes bytesAt(const QImage& image, int x)
{
    const uchar* p = image.constScanLine(0) + 4 * x;
    return { p[0], p[1], p[2], p[3] };
}

ulvo::refptr<HighResolutionWaveformData> waveformOf(
    const std::vector<WaveformBlockRms>& blocks, qint64 total, const WaveformBlockRms& maximum)
{
    ulvo::refptr<HighResolutionWaveformData> data(new HighResolutionWaveformData);
    const QByteArray chunk = HighResolutionWaveformData::serialize(blocks.data(), blocks.size(), maximum, total, 441.0);
    EXPECT_TRUE(data->appendFromByteArray(chunk));
    return data;
}

// A curve that leaves values alone is not what the item uses; the tests
// that look at values compare with the item's own curve.
const WaveformBlockInOutCurve kCurve;

bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

TEST(WaveformTiles, FiveHundredBlocksGive524OpaqueAnd500TransparentPixels)
{
    std::vector<WaveformBlockRms> blocks(500, WaveformBlockRms(TriBandRms(100), TriBandRms(50)));
    blocks[0] = WaveformBlockRms(TriBandRms(200), TriBandRms(10));
    QImage rms = tileimages::blankImage(1024);
    QImage transient = tileimages::blankImage(1024);
    tileimages::fill(0, 500, blocks, WaveformBlockFloat(TriBandFloat(1.0f)), kCurve, 1024, &rms, &transient);
    int opaque = 0;
    for (int x = 0; x < 1024; ++x)
        opaque += bytesAt(rms, x).a == 255 ? 1 : 0;
    EXPECT_EQ(opaque, 524);
    EXPECT_EQ(bytesAt(rms, 523).a, 255);
    EXPECT_EQ(bytesAt(rms, 524).a, 0);
    EXPECT_EQ(bytesAt(rms, 1023).v0, 0);
    for (int x = 0; x <= 24; ++x)
        EXPECT_EQ(bytesAt(rms, x).v0, bytesAt(rms, 0).v0) << "the left border repeats block 0 at " << x;
    EXPECT_NE(bytesAt(rms, 25).v0, bytesAt(rms, 24).v0);
    EXPECT_EQ(bytesAt(transient, 0).a, 255);
}

TEST(WaveformTiles, CompleteWaveformsAreScaledByTheirMaximum)
{
    // Only the low band carries a value: the mapped curve leaves it alone.
    const WaveformBlockRms block(TriBandRms(128, 0, 0), TriBandRms(128, 0, 0));
    const WaveformBlockRms maximum(TriBandRms(128, 255, 255), TriBandRms(128, 255, 255));
    const std::vector<WaveformBlockRms> blocks(2000, block);
    struct Case {
        const char* what;
        qint64 total;
        int expected;
    };
    const Case cases[] = { { "complete: 128 is the maximum", 2000, 255 }, { "still arriving", 4000, 128 } };
    for (const Case& c : cases) {
        const ulvo::refptr<HighResolutionWaveformData> data = waveformOf(blocks, c.total, maximum);
        QImage rms = tileimages::blankImage(1024);
        tileimages::fill(0, 2000, data->entries(), tileimages::coefficients(*data), kCurve, 1024, &rms, nullptr);
        EXPECT_EQ(bytesAt(rms, 100).v0, c.expected) << c.what;
        EXPECT_EQ(bytesAt(rms, 100).a, 255) << c.what;
    }
}

TEST(WaveformTiles, AZeroMaximumKeepsTheCoefficientOne)
{
    const ulvo::refptr<HighResolutionWaveformData> data
        = waveformOf(std::vector<WaveformBlockRms>(10), 10, WaveformBlockRms());
    const WaveformBlockFloat c = tileimages::coefficients(*data);
    EXPECT_FLOAT_EQ(c.first.low, 1.0f);
    EXPECT_FLOAT_EQ(c.second.high, 1.0f);
}

TEST(WaveformTiles, TheColourRulesWeighHeightAndColourColours)
{
    WaveFormRMSMaterial::WaveformColor colors;
    colors.heightLowColor = QColor::fromRgbF(1, 0, 0, 1);
    colors.colorLowColor = QColor::fromRgbF(0, 1, 0, 1);
    const QVector3D lowOnly(1, 0, 0);
    struct Case {
        float weight;
        QVector4D expected;
    };
    for (const Case& c : { Case { 0.0f, QVector4D(1, 0, 0, 1) }, Case { 1.0f, QVector4D(0, 1, 0, 1) } }) {
        const QVector4D got = tilecolors::calcColor(lowOnly, QVector4D(c.weight, 0, 0, 1), colors);
        EXPECT_NEAR((got - c.expected).length(), 0.0f, 1e-5f) << c.weight;
    }
    // A low band at 0.5 lights the middle half of the height.
    EXPECT_EQ(tilecolors::calcDistances(QVector4D(0.5f, 0, 0, 1), 0.5f), QVector3D(1, 0, 0));
    EXPECT_EQ(tilecolors::calcDistances(QVector4D(0.5f, 0, 0, 1), 0.51f), QVector3D(0, 0, 0));
    EXPECT_EQ(tilecolors::getColorFromTextures(QVector4D(1, 1, 1, 0), QVector4D(), 0.0f, colors), QVector4D())
        << "no block, nothing drawn";
}

TEST(WaveformTiles, TheCpuPathRendersAJobOfTheItemsSize)
{
    std::vector<WaveformBlockRms> blocks(3000, WaveformBlockRms(TriBandRms(255, 0, 0), TriBandRms(0)));
    QImage rms = tileimages::blankImage(1024);
    QImage transient = tileimages::blankImage(1024);
    tileimages::fill(0, 3000, blocks, WaveformBlockFloat(TriBandFloat(1.0f)), kCurve, 1024, &rms, &transient);
    TileSettings settings;
    settings.height = 40;
    settings.colors.heightLowColor = QColor::fromRgbF(1, 0, 0, 1);
    TileRenderer::Job job(rms, transient, settings);
    EXPECT_TRUE(TileRenderer::processJob(job));
    ASSERT_TRUE(job.finished());
    EXPECT_EQ(job.result().size(), QSize(1024, 40));
    // A quarter down the height only the full low band is lit.
    const QColor lit = job.result().pixelColor(500, 10);
    EXPECT_GT(lit.red(), 240);
    EXPECT_LT(lit.green(), 10);
    EXPECT_EQ(lit.alpha(), 255);

    TileSettings flat = settings;
    flat.height = 0;
    TileRenderer::Job empty(rms, transient, flat);
    EXPECT_TRUE(TileRenderer::processJob(empty));
    EXPECT_TRUE(empty.result().isNull()) << "an item of no height has no rows";
}

TEST(WaveformTiles, TheRendererSkipsCancelledJobsAndRefusesWhileStopped)
{
    TileRenderer renderer;
    TileSettings settings;
    settings.height = 30;
    const QImage rms = tileimages::blankImage(1024);
    EXPECT_FALSE(renderer.addJob(rms, rms, settings)) << "not started: nothing is queued";
    renderer.setPriority(3);
    renderer.startThread();
    ASSERT_TRUE(waitFor([&] { return renderer.state() == ulvo::Thread::Running; }));
    // A long job holds the worker while the next ones wait to be taken.
    TileSettings tall = settings;
    tall.height = 200;
    const ulvo::refptr<TileRenderer::Job> blocker = renderer.addJob(rms, rms, tall);
    ASSERT_TRUE(blocker);
    const ulvo::refptr<TileRenderer::Job> cancelled = renderer.addJob(rms, rms, settings);
    const ulvo::refptr<TileRenderer::Job> kept = renderer.addJob(rms, rms, settings);
    ASSERT_TRUE(cancelled && kept);
    cancelled->cancel();
    ASSERT_TRUE(waitFor([&] { return kept->finished(); }));
    EXPECT_TRUE(blocker->finished());
    EXPECT_FALSE(cancelled->finished()) << "never rendered";
    EXPECT_TRUE(cancelled->result().isNull());
    renderer.stop();
    EXPECT_FALSE(renderer.addJob(rms, rms, settings)) << "stopped: nothing is queued";
}

TEST(WaveformTiles, AJobCancelledWhileRenderedEndsWithoutResult)
{
    TileRenderer renderer;
    renderer.startThread();
    ASSERT_TRUE(waitFor([&] { return renderer.state() == ulvo::Thread::Running; }));
    TileSettings tall;
    tall.height = 20000;
    const QImage rms = tileimages::blankImage(1024);
    const ulvo::refptr<TileRenderer::Job> job = renderer.addJob(rms, rms, tall);
    ASSERT_TRUE(job);
    job->cancel();
    const ulvo::refptr<TileRenderer::Job> next = renderer.addJob(rms, rms, TileSettings { 1024, 10, {} });
    ASSERT_TRUE(waitFor([&] { return next->finished(); }));
    EXPECT_FALSE(job->finished());
}

TEST(WaveformTiles, AStopEndsTheJobBeingRendered)
{
    TileRenderer renderer;
    renderer.startThread();
    TileSettings tall;
    tall.height = 8000;
    const QImage rms = tileimages::blankImage(1024);
    const ulvo::refptr<TileRenderer::Job> job = renderer.addJob(rms, rms, tall);
    ASSERT_TRUE(job);
    // Taken or still waiting, the tile is not rendered to its end.
    renderer.stop();
    EXPECT_FALSE(job->finished()) << "the stop did not wait for the whole tile";
    EXPECT_TRUE(job->result().isNull());

    std::atomic<bool> stopping { true };
    TileRenderer::Job direct(rms, rms, TileSettings { 1024, 10, {} });
    EXPECT_FALSE(TileRenderer::processJob(direct, &stopping));
    EXPECT_FALSE(direct.finished());
}

TEST(WaveformGeometry, ScaleTilesAndTransform)
{
    waveformgeometry::Input in;
    in.width = 1000;
    in.samplesPerBlock = 441;
    in.anchor = 441.0 * 3000;
    const waveformgeometry::Geometry g = waveformgeometry::compute(in);
    ASSERT_TRUE(g.valid);
    EXPECT_FLOAT_EQ(g.scale, 0.5f) << "2000 blocks across the width";
    EXPECT_DOUBLE_EQ(g.blockPosition, 3000.0);
    EXPECT_EQ(g.anchorTileStart, 2928);
    EXPECT_LE(g.firstBlock, 3000 - 1000);
    EXPECT_GE(g.endBlock, 3000 + 1000);
    const QPointF zeroLine = g.matrix.map(QPointF(3000, 0));
    EXPECT_NEAR(zeroLine.x(), 500.0, 1e-3);
    EXPECT_NEAR(g.matrix.map(QPointF(3200, 0)).x(), 600.0, 1e-3);
}

TEST(WaveformGeometry, NothingOfNoSizeIsDrawn)
{
    struct Case {
        const char* what;
        waveformgeometry::Input input;
    };
    waveformgeometry::Input base;
    base.width = 1000;
    base.samplesPerBlock = 441;
    std::vector<Case> cases;
    for (int i = 0; i < 6; ++i) {
        Case c { "", base };
        switch (i) {
        case 0:
            c = { "width 0", base };
            c.input.width = 0;
            break;
        case 1:
            c = { "zoom 0", base };
            c.input.zoom = 0;
            break;
        case 2:
            c = { "no seconds", base };
            c.input.secondsVisible = 0;
            break;
        case 3:
            c = { "sample rate 0", base };
            c.input.sampleRate = 0;
            break;
        case 4:
            c = { "samples per block 0", base };
            c.input.samplesPerBlock = 0;
            break;
        default:
            c = { "NaN anchor", base };
            c.input.anchor = std::nan("");
            break;
        }
        cases.push_back(c);
    }
    for (const Case& c : cases)
        EXPECT_FALSE(waveformgeometry::compute(c.input).valid) << c.what;
}
