// The waveform views drawn by the real OpenGL scene graph (Mesa under
// scripts/with-xvfb) and read back with grabWindow: the shader programs,
// the RMS tile's colours, the beat markers' rectangles, the overview of an
// analysed track and the riser curve.

#include "viewstestsupport.h"

#include "trackanalysis.h"

#include "waveform/BeatMeasureNode.h"
#include "waveform/QSG1DMipMappedTexture.h"
#include "waveform/RiserCurveItem.h"
#include "waveform/ShaderSource.h"
#include "waveform/WaveFormBeatNode.h"
#include "waveform/WaveFormRMSNode.h"
#include "waveform/WaveFormTileNode.h"
#include "waveform/WaveformOverviewItem.h"

#include "testsupport/logcapture.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QProcess>
#include <QSGTransformNode>
#include <QTemporaryDir>

#include <memory>

namespace
{

using viewstest::near;
using viewstest::NodeItem;

struct Program {
    const char* vertex;
    const char* fragment;
};

const Program kPrograms[] = {
    { ":/Shader/WaveForm/WaveFormRMS.vs", ":/Shader/WaveForm/WaveFormRMS.ps" },
    { ":/Shader/WaveForm/WaveFormTile.vs", ":/Shader/WaveForm/WaveFormTile.ps" },
    { ":/Shader/WaveForm/WaveFormBeat.vs", ":/Shader/WaveForm/WaveFormBeat.ps" },
    { ":/Shader/WaveformOverview/WaveformOverviewRMS.vs", ":/Shader/WaveformOverview/WaveformOverviewRMSButterfly.ps" },
    { ":/Shader/WaveformOverview/WaveformOverviewRMS.vs", ":/Shader/WaveformOverview/WaveformOverviewRMSPraline.ps" },
    { ":/Shader/Riser/RiserCurveView.vs", ":/Shader/Riser/RiserCurveView.ps" },
};

// Compiles and links every program on a context of the format; an empty
// string when all link, else the log of the first failure.
std::string linkAll(const QSurfaceFormat& format, bool* made)
{
    QOpenGLContext context;
    context.setFormat(format);
    *made = context.create();
    if (!*made)
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        *made = false;
        return {};
    }
    const bool es = context.isOpenGLES();
    if (format.renderableType() == QSurfaceFormat::OpenGLES && !es) {
        *made = false;
        return {};
    }
    std::string failures;
    for (const Program& p : kPrograms) {
        ShaderSource vertex(p.vertex, ShaderSource::Stage::Vertex);
        ShaderSource fragment(p.fragment, ShaderSource::Stage::Fragment);
        QOpenGLShaderProgram program;
        program.bindAttributeLocation("vertexPosition", 0);
        program.bindAttributeLocation("vertexTexCoord", 1);
        const bool ok = program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex.text(es))
            && program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.text(es)) && program.link();
        if (!ok)
            failures += std::string(p.fragment) + ": " + program.log().toStdString() + "\n";
    }
    context.doneCurrent();
    return failures;
}

TEST(ShaderPrograms, EveryProgramLinksOnDesktopAndOnES)
{
    if (!ViewWindow::openGLAvailable())
        GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";
    bool made = false;
    EXPECT_EQ(linkAll(QSurfaceFormat(), &made), "");
    EXPECT_TRUE(made);

    QSurfaceFormat es;
    es.setRenderableType(QSurfaceFormat::OpenGLES);
    es.setVersion(2, 0);
    bool madeES = false;
    EXPECT_EQ(linkAll(es, &madeES), "");
    if (!madeES)
        GTEST_SKIP() << "no OpenGL ES context here; the desktop programs linked";
}

// A 1024-texel, one-texel-high image with every texel the colour.
QImage texels(QRgb rgba, QImage::Format format = QImage::Format_RGBA8888)
{
    QImage image(1024, 1, format);
    image.fill(QColor::fromRgba(rgba));
    return image;
}

QSGNode* rmsTile(
    QSGNode* old, const QRectF& rect, QRgb height, QRgb color, QImage::Format format = QImage::Format_RGBA8888)
{
    if (old)
        return old;
    auto textures = std::make_unique<WaveFormRMSNode::TextureSet>();
    textures->heightTexture = QSG1DMipMappedTexture::create(texels(height, format));
    textures->colorTexture = QSG1DMipMappedTexture::create(texels(color, format));
    auto* node = new WaveFormRMSNode;
    node->setTextures(std::move(textures));
    node->setRect(rect);
    return node;
}

TEST(RMSTile, AFullLowBandAloneIsTheLowHeightColourOverTransparentBlack)
{
    // The textures' images in either byte order give the same picture.
    for (const QImage::Format format : { QImage::Format_RGBA8888, QImage::Format_ARGB32 }) {
        SCOPED_TRACE(format);
        ViewWindow view(QSize(200, 100), Qt::black);
        view.place(new NodeItem([format](QSGNode* old, QQuickWindow*) {
            return rmsTile(old, QRectF(0, 0, 200, 100), qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 0), format);
        }));
        VIEWS_SHOW_OR_SKIP(view);
        const QImage image = view.grab();
        ASSERT_EQ(image.size(), QSize(200, 100));
        // Away from the centre row and the edges: heightLowColor (0, 0, 0.4, 0.8)
        // mixed over transparent black by its alpha.
        for (const QPoint& p : { QPoint(100, 10), QPoint(20, 30), QPoint(180, 70), QPoint(100, 90) })
            EXPECT_TRUE(near(image.pixel(p), 0, 0, 82)) << p.x() << "," << p.y();
    }
}

TEST(RMSTile, ABandOfHeightZeroIsAFaintCentreLine)
{
    ViewWindow view(QSize(200, 100), Qt::black);
    view.place(new NodeItem([](QSGNode* old, QQuickWindow*) {
        return rmsTile(old, QRectF(0, 0, 200, 100), qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 0));
    }));
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = view.grab();
    EXPECT_GT(qBlue(image.pixel(100, 49)) + qBlue(image.pixel(100, 50)), 10);
    EXPECT_TRUE(near(image.pixel(100, 46), 0, 0, 0));
    EXPECT_TRUE(near(image.pixel(100, 53), 0, 0, 0));
    EXPECT_TRUE(near(image.pixel(100, 10), 0, 0, 0));
}

TEST(TileNode, ATileShowsItsImage)
{
    ViewWindow view(QSize(200, 100), Qt::black);
    view.place(new NodeItem([](QSGNode* old, QQuickWindow* window) -> QSGNode* {
        if (old)
            return old;
        QImage image(1024, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 160, 220));
        auto* node = new WaveFormTileNode;
        node->setRect(QRectF(0, 0, 200, 100));
        node->setTileTexture(std::unique_ptr<QSGTexture>(window->createTextureFromImage(image)));
        return node;
    }));
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = view.grab();
    EXPECT_TRUE(near(image.pixel(100, 50), 40, 160, 220, 255));
    EXPECT_TRUE(near(image.pixel(2, 2), 40, 160, 220, 255));
}

// Beat markers under a transform whose x lies on a pixel centre.
QSGNode* markers(QSGNode* old, const std::vector<std::pair<QPointF, BeatMarkerLook>>& marks, int offset)
{
    if (old)
        return old;
    auto* root = new QSGNode;
    for (const auto& [at, look] : marks) {
        auto* transform = new QSGTransformNode;
        QMatrix4x4 matrix;
        matrix.translate(static_cast<float>(at.x()), static_cast<float>(at.y()));
        transform->setMatrix(matrix);
        auto* node = new WaveFormBeatNode;
        node->setProperties(
            look.downbeat, look.manualAnchor, offset, look.markerWidth, look.lineWidth, look.smoothPower, look.color);
        node->setRect(QRectF(-30, 10, 60, 100));
        transform->appendChildNode(node);
        root->appendChildNode(transform);
    }
    return root;
}

// The rows of column x that are not black.
std::pair<int, int> drawnRows(const QImage& image, int x)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (qRed(image.pixel(x, y)) > 2) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return { first, last };
}

TEST(BeatMarkers, AMarkerIsCutByItsOffsetUnlessADownbeat)
{
    BeatMarkerLook beat;
    BeatMarkerLook downbeat;
    downbeat.downbeat = true;
    ViewWindow view(QSize(300, 130), Qt::black);
    view.place(new NodeItem([&](QSGNode* old, QQuickWindow*) {
        return markers(old, { { QPointF(100.5, 0), beat }, { QPointF(200.5, 0), downbeat } }, 5);
    }));
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = view.grab();
    // (-30, 10, 60, 100) cut by 5 at both ends: rows 15 to 104.
    EXPECT_EQ(drawnRows(image, 100), std::make_pair(15, 104));
    EXPECT_EQ(drawnRows(image, 200), std::make_pair(10, 109));
    // The coloured ends in the marker colour, the grey middle line between.
    EXPECT_TRUE(near(image.pixel(100, 16), 255, 255, 255));
    EXPECT_TRUE(near(image.pixel(100, 60), 77, 77, 77));
    EXPECT_TRUE(near(image.pixel(200, 60), 77, 77, 77));
    // Nothing beside the one-pixel line.
    EXPECT_TRUE(near(image.pixel(110, 60), 0, 0, 0));
}

TEST(BeatMarkers, ConsecutiveMaterialsDifferingInSmoothPowerEachGetTheirOwn)
{
    BeatMarkerLook linear;
    linear.markerWidth = 20.0f;
    linear.lineWidth = 20.0f;
    linear.smoothPower = 1.0f;
    BeatMarkerLook steep = linear;
    steep.smoothPower = 8.0f;
    ViewWindow view(QSize(300, 130), Qt::black);
    view.place(new NodeItem([&](QSGNode* old, QQuickWindow*) {
        return markers(old, { { QPointF(100.5, 0), linear }, { QPointF(200.5, 0), steep } }, 0);
    }));
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = view.grab();
    // Five pixels from the centre line the edge ramp is at one half:
    // 1 - 0.5^p of white at the top.
    EXPECT_TRUE(near(image.pixel(105, 12), 128, 128, 128));
    EXPECT_TRUE(near(image.pixel(205, 12), 254, 254, 254));
}

TEST(BeatLabels, ABarNumberIsLaidOutAndDrawn)
{
    ViewWindow view(QSize(120, 60), Qt::black);
    QQuickItem* owner = nullptr;
    double width = -1.0;
    auto* item = new NodeItem([&](QSGNode* old, QQuickWindow*) -> QSGNode* {
        if (old)
            return old;
        auto* label = new BeatMeasureNode(owner);
        EXPECT_EQ(label->textWidth(), -1.0);
        label->setText(QStringLiteral("17"), BeatMeasureNode::labelFont(30), Qt::white, QPointF(10, 10));
        width = label->textWidth();
        return label;
    });
    owner = item;
    view.place(item);
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = view.grab();
    EXPECT_GT(width, 10.0);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qRed(image.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(lit, 20);
    EXPECT_TRUE(near(image.pixel(110, 55), 0, 0, 0));
}

ulvo::refptr<FileTrackData> trackWithOverview(int count, TriBandRms value, qint64 total, TriBandRms maximum)
{
    ulvo::refptr<FileTrackData> track(new FileTrackData(QStringLiteral("/nonexistent.wav"), nullptr));
    const std::vector<TriBandRms> entries(static_cast<std::size_t>(count), value);
    EXPECT_TRUE(track->overviewWaveform()->appendFromByteArray(
        WaveformData<TriBandRms>::serialize(entries.data(), entries.size(), maximum, total, 70.0)));
    return track;
}

QString soxNoise(const QString& folder)
{
    const QString path = folder + QStringLiteral("/noise.wav");
    QProcess sox;
    sox.start(QStringLiteral("/usr/bin/sox"),
        { "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "20", "pinknoise", "vol", "0.5" });
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    return path;
}

class OverviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.place(item);
        item->setElapsedLowColor(Qt::red);
        item->setElapsedMidColor(Qt::red);
        item->setElapsedHighColor(Qt::red);
        item->setRemainingLowColor(Qt::green);
        item->setRemainingMidColor(Qt::green);
        item->setRemainingHighColor(Qt::green);
        item->setSongPosition(0.5f);
    }

    QImage nextFrame()
    {
        EXPECT_TRUE(view.waitForFrames(1));
        return view.grab();
    }

    ViewWindow view { QSize(1024, 64) };
    WaveformOverviewItem* item = new WaveformOverviewItem;
};

TEST_F(OverviewTest, AnAnalysedTrackShowsItsCompleteRowsInElapsedAndRemainingColours)
{
    const QTemporaryDir folder;
    const QString wav = soxNoise(folder.path());
    ASSERT_FALSE(wav.isEmpty()) << "sox could not write the track";
    const AnalysedTrack analysed = analyseTrack(wav, 1000);
    ASSERT_TRUE(analysed.error.isEmpty()) << analysed.error.toStdString();
    ASSERT_EQ(analysed.trackData->overviewWaveform()->entries().size(), 1000u);
    item->setTrackData(analysed.trackData.get());
    VIEWS_SHOW_OR_SKIP(view);
    const QImage butterfly = nextFrame();
    EXPECT_EQ(item->validEntryCount(), 1000);
    EXPECT_EQ(item->uploadedRows(), 31);
    EXPECT_TRUE(near(butterfly.pixel(256, 32), 255, 0, 0, 255));
    EXPECT_TRUE(near(butterfly.pixel(768, 32), 0, 255, 0, 255));
    // Entries 992 to 999 lie in the incomplete last row: not shown (empty
    // entries leave only the faint centre line).
    EXPECT_EQ(qAlpha(butterfly.pixel(1000, 20)), 0);
    EXPECT_LE(qAlpha(butterfly.pixel(1000, 32)), 5);
    EXPECT_EQ(qAlpha(butterfly.pixel(1020, 44)), 0);
    // Mirrored about the centre line.
    EXPECT_EQ(qAlpha(butterfly.pixel(256, 0)), qAlpha(butterfly.pixel(256, 63)));

    // Another style: a new node and texture next frame, stacked from the bottom.
    item->setDisplayType(WaveformOverviewItem::Praline);
    const QImage praline = nextFrame();
    EXPECT_NE(praline, butterfly);
    EXPECT_EQ(item->uploadedRows(), 31);
    EXPECT_GT(qAlpha(praline.pixel(256, 62)), 200);

    // A track without an overview clears the strip.
    const ulvo::refptr<FileTrackData> empty(new FileTrackData(QStringLiteral("/nonexistent.wav"), nullptr));
    item->setTrackData(empty.get());
    item->setDisplayType(WaveformOverviewItem::Butterfly);
    EXPECT_EQ(viewstest::transparentShare(nextFrame(), 3), 1.0);
    EXPECT_EQ(item->validEntryCount(), 0);
}

TEST_F(OverviewTest, FullBandsFillTheHeightInButterflyAndAreCutInPraline)
{
    const auto track = trackWithOverview(1024, TriBandRms(255), 2048, TriBandRms(255));
    item->setTrackData(track.get());
    VIEWS_SHOW_OR_SKIP(view);
    const QImage butterfly = nextFrame();
    EXPECT_EQ(item->uploadedRows(), 32);
    for (const int y : { 2, 32, 61 })
        EXPECT_TRUE(near(butterfly.pixel(1020, y), 0, 255, 0, 255)) << y;
    item->setDisplayType(WaveformOverviewItem::Praline);
    const QImage praline = nextFrame();
    for (const int y : { 0, 32, 63 })
        EXPECT_TRUE(near(praline.pixel(100, y), 255, 0, 0, 255)) << y;
}

TEST_F(OverviewTest, MoreThan1024EntriesLeaveTheTextureAsItWas)
{
    const auto track = trackWithOverview(1000, TriBandRms(200), 4096, TriBandRms(200));
    item->setTrackData(track.get());
    VIEWS_SHOW_OR_SKIP(view);
    const QImage before = nextFrame();
    const std::vector<TriBandRms> more(100, TriBandRms(50));
    const QByteArray chunk = WaveformData<TriBandRms>::serialize(more.data(), more.size(), TriBandRms(200), 4096, 70.0);
    ASSERT_TRUE(track->overviewWaveform()->appendFromByteArray(chunk));
    emit track->overviewWaveUpdated(chunk);
    EXPECT_EQ(nextFrame(), before);
    EXPECT_EQ(item->validEntryCount(), 1000);
    EXPECT_EQ(item->uploadedRows(), 31);

    // Another style starts its texture from what was shown.
    item->setDisplayType(WaveformOverviewItem::Praline);
    const QImage praline = nextFrame();
    EXPECT_EQ(item->validEntryCount(), 1000);
    EXPECT_GT(qAlpha(praline.pixel(256, 62)), 200);
    EXPECT_LT(viewstest::transparentShare(praline), 0.9);
}

TEST_F(OverviewTest, ANewTrackShowsNoneOfThePreviousTracksEntries)
{
    const auto full = trackWithOverview(1024, TriBandRms(255), 2048, TriBandRms(255));
    item->setTrackData(full.get());
    VIEWS_SHOW_OR_SKIP(view);
    const QImage before = nextFrame();
    EXPECT_EQ(item->uploadedRows(), 32);
    EXPECT_TRUE(near(before.pixel(700, 10), 0, 255, 0, 255));

    // Two rows of the next track: the cleared texture shows nothing beyond.
    const auto shorter = trackWithOverview(64, TriBandRms(255), 128, TriBandRms(255));
    item->setTrackData(shorter.get());
    const QImage after = nextFrame();
    EXPECT_EQ(item->validEntryCount(), 64);
    EXPECT_EQ(item->uploadedRows(), 2);
    EXPECT_TRUE(near(after.pixel(30, 10), 255, 0, 0, 255));
    for (const int x : { 100, 500, 700, 1020 })
        EXPECT_EQ(qAlpha(after.pixel(x, 10)), 0) << x;
}

// A track data whose analysis can be removed: both waveforms are replaced
// by empty ones, as the library's track data does.
class RemovableTrack : public FileTrackData
{
public:
    RemovableTrack()
        : FileTrackData(QStringLiteral("/nonexistent.wav"), nullptr)
    {
    }

    ulvo::refptr<WaveformData<TriBandRms>> overviewWaveform() const override { return m_overview; }
    ulvo::refptr<WaveformData<WaveformBlockRms>> highResWaveform() const override { return m_highResolution; }
    void removeAnalysisData() override
    {
        m_overview = ulvo::refptr<WaveformData<TriBandRms>>(new WaveformData<TriBandRms>());
        m_highResolution = ulvo::refptr<WaveformData<WaveformBlockRms>>(new WaveformData<WaveformBlockRms>());
        emit waveformDataChanged();
    }

    // One block of an analysis as the analyser sends it: the overview
    // chunk first, then the high-resolution one.
    void analyse(int entries, TriBandRms value)
    {
        const std::vector<TriBandRms> overview(static_cast<std::size_t>(entries), value);
        const QByteArray overviewChunk
            = WaveformData<TriBandRms>::serialize(overview.data(), overview.size(), value, entries, 70.0);
        ASSERT_TRUE(m_overview->appendFromByteArray(overviewChunk));
        emit overviewWaveUpdated(overviewChunk);
        const std::vector<WaveformBlockRms> blocks(16, WaveformBlockRms(value));
        const QByteArray blockChunk = WaveformData<WaveformBlockRms>::serialize(
            blocks.data(), blocks.size(), WaveformBlockRms(value), 16, 70.0);
        ASSERT_TRUE(m_highResolution->appendFromByteArray(blockChunk));
        emit highResolutionWaveUpdated(blockChunk);
    }

private:
    ulvo::refptr<WaveformData<TriBandRms>> m_overview { new WaveformData<TriBandRms>() };
    ulvo::refptr<WaveformData<WaveformBlockRms>> m_highResolution { new WaveformData<WaveformBlockRms>() };
};

TEST_F(OverviewTest, TheOverviewIsScaledByTheFinalMaximaAndFollowsARemovalAndAReanalysis)
{
    const ulvo::refptr<RemovableTrack> track(new RemovableTrack);
    item->setTrackData(track.get());
    VIEWS_SHOW_OR_SKIP(view);
    EXPECT_EQ(viewstest::transparentShare(nextFrame(), 3), 1.0);

    // The last block's high-resolution chunk comes after its overview chunk.
    track->analyse(1024, TriBandRms(200));
    emit track->detectionFinished(120.0);
    const QImage analysed = nextFrame();
    EXPECT_EQ(item->validEntryCount(), 1024);
    EXPECT_TRUE(near(analysed.pixel(256, 32), 255, 0, 0, 255));
    EXPECT_TRUE(near(analysed.pixel(768, 32), 0, 255, 0, 255));

    track->removeAnalysisData();
    EXPECT_EQ(viewstest::transparentShare(nextFrame(), 3), 1.0);
    EXPECT_EQ(item->validEntryCount(), 0);

    track->analyse(1024, TriBandRms(200));
    emit track->detectionFinished(120.0);
    EXPECT_EQ(nextFrame(), analysed);
    EXPECT_EQ(item->validEntryCount(), 1024);
}

TEST_F(OverviewTest, ASilentTrackDrawsOnlyTheCentreLineAndWarnsOfNothing)
{
    const testsupport::LogCapture log;
    const auto track = trackWithOverview(1024, TriBandRms(0), 1024, TriBandRms(0));
    item->setTrackData(track.get());
    VIEWS_SHOW_OR_SKIP(view);
    const QImage image = nextFrame();
    EXPECT_EQ(viewstest::transparentShare(image, 3), 1.0);
    EXPECT_LE(qAlpha(image.pixel(500, 32)), 5);
    EXPECT_EQ(item->uploadedRows(), 32);
    for (const auto& entry : log.entries())
        EXPECT_LT(entry.type, QtWarningMsg) << entry.text.toStdString();
}

class RiserTest : public ::testing::Test
{
protected:
    void SetUp() override { view.place(riser); }

    QImage nextFrame()
    {
        EXPECT_TRUE(view.waitForFrames(1));
        return view.grab();
    }

    ViewWindow view { QSize(400, 100) };
    RiserCurveItem* riser = new RiserCurveItem;
};

TEST_F(RiserTest, HiddenItDrawsNothing)
{
    riser->setCurve(0.9f);
    riser->setPosition(0.3f);
    VIEWS_SHOW_OR_SKIP(view);
    EXPECT_EQ(viewstest::transparentShare(nextFrame()), 1.0);
    riser->setShow(1);
    EXPECT_LT(viewstest::transparentShare(nextFrame()), 1.0);
    riser->setShow(0);
    EXPECT_EQ(viewstest::transparentShare(nextFrame()), 1.0);
}

TEST_F(RiserTest, TheRiseEndsAtTheRightEdgeOrInTheMiddleAtTwiceTheSeconds)
{
    const testsupport::LogCapture log;
    riser->setShow(1);
    VIEWS_SHOW_OR_SKIP(view);
    const auto grey = [](QRgb p) {
        return std::abs(qRed(p) - qGreen(p)) <= 3 && std::abs(qGreen(p) - qBlue(p)) <= 3 && qAlpha(p) > 0;
    };
    QImage image = nextFrame();
    EXPECT_GT(qRed(image.pixel(100, 50)), qGreen(image.pixel(100, 50)) + 50);
    EXPECT_FALSE(grey(image.pixel(300, 50)));
    riser->setAmountOfSecondsVisible(24.0f);
    image = nextFrame();
    EXPECT_GT(qRed(image.pixel(100, 50)), qGreen(image.pixel(100, 50)) + 50);
    EXPECT_TRUE(grey(image.pixel(300, 50)));
    // A shape QML may set below the curve's domain draws as the lowest one.
    riser->setCurve(0.3f);
    image = nextFrame();
    EXPECT_LT(viewstest::transparentShare(image), 1.0);
    for (const auto& entry : log.entries())
        EXPECT_LT(entry.type, QtWarningMsg) << entry.text.toStdString();
}

} // namespace
