// Frames of the waveform views under the OpenGL scene graph (run under
// scripts/with-xvfb): an overview frame that repacks, uploads and draws 1024
// entries against a frame of an empty item in the same window, and an RMS
// tile 976 pixels wide against a plain textured quad of the same size; a
// frame of the scrolling deck waveform against an empty item's, and a CPU
// tile rendered by the tile renderer against QImage::scaled of its size.

#include "analysedtrackdata.h"
#include "positionring.h"
#include "viewwindow.h"

#include "library/track/filetrackdata.h"
#include "waveform/QSG1DMipMappedTexture.h"
#include "waveform/TileImages.h"
#include "waveform/TileRenderer.h"
#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormPositionItem.h"
#include "waveform/WaveFormRMSNode.h"
#include "waveform/WaveformOverviewItem.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSGSimpleTextureNode>

#include <functional>
#include <memory>
#include <vector>

namespace
{

// One application and one window for the whole run.
struct Environment {
    static Environment& get()
    {
        static Environment environment;
        return environment;
    }

    Environment()
    {
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
            qputenv("QSG_RENDER_LOOP", "basic");
        application = std::make_unique<QGuiApplication>(argc, argv);
        available = ViewWindow::openGLAvailable();
        if (!available)
            return;
        window = std::make_unique<ViewWindow>(QSize(1024, 100));
        available = window->show();
    }

    int argc = 1;
    char name[9] = "bench_vi";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<ViewWindow> window;
    bool available = false;
};

// Shows the item alone in the window for the benchmark's run.
class Shown
{
public:
    explicit Shown(QQuickItem* item)
        : m_item(item)
    {
        Environment::get().window->place(item);
    }
    ~Shown() { delete m_item; }

private:
    QQuickItem* m_item;
};

bool ready(benchmark::State& state)
{
    if (!Environment::get().available) {
        state.SkipWithError("no OpenGL window here: run under scripts/with-xvfb");
        return false;
    }
    return true;
}

void frame(benchmark::State& state)
{
    if (!Environment::get().window->waitForFrames(1))
        state.SkipWithError("the window stopped drawing");
}

void BM_EmptyItemFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    const Shown shown(new QQuickItem);
    for (auto _ : state)
        frame(state);
}
BENCHMARK(BM_EmptyItemFrame)->Unit(benchmark::kMicrosecond);

void BM_OverviewFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    const ulvo::refptr<FileTrackData> track(new FileTrackData(QStringLiteral("/nonexistent.wav"), nullptr));
    std::vector<TriBandRms> entries;
    for (int i = 0; i < 1024; ++i)
        entries.emplace_back(static_cast<unsigned char>(i % 256), static_cast<unsigned char>((i * 7) % 256),
            static_cast<unsigned char>((i * 13) % 256));
    const QByteArray chunk
        = WaveformData<TriBandRms>::serialize(entries.data(), entries.size(), TriBandRms(255), 1024, 70.0);
    track->overviewWaveform()->appendFromByteArray(chunk);
    auto* item = new WaveformOverviewItem;
    item->setTrackData(track.get());
    item->setSongPosition(0.5f);
    const Shown shown(item);
    frame(state);
    for (auto _ : state) {
        // A new chunk: the next frame packs, uploads and draws all 1024.
        emit track->overviewWaveUpdated(chunk);
        frame(state);
    }
    if (item->uploadedRows() != 32)
        state.SkipWithError("the overview was not uploaded");
}
BENCHMARK(BM_OverviewFrame)->Unit(benchmark::kMicrosecond);

QImage texels(QRgb rgba)
{
    QImage image(1024, 1, QImage::Format_RGBA8888);
    for (int x = 0; x < image.width(); ++x)
        image.setPixelColor(x, 0, QColor::fromRgba(rgba ^ static_cast<QRgb>(x * 0x010203)));
    return image;
}

void BM_RMSTileFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    const Shown shown(new NodeItem([](QSGNode* old, QQuickWindow*) -> QSGNode* {
        if (old)
            return old;
        auto textures = std::make_unique<WaveFormRMSNode::TextureSet>();
        textures->heightTexture = QSG1DMipMappedTexture::create(texels(qRgba(200, 120, 60, 255)));
        textures->colorTexture = QSG1DMipMappedTexture::create(texels(qRgba(40, 90, 160, 255)));
        auto* node = new WaveFormRMSNode;
        node->setTextures(std::move(textures));
        node->setRect(QRectF(0, 0, 976, 100));
        return node;
    }));
    for (auto _ : state)
        frame(state);
}
BENCHMARK(BM_RMSTileFrame)->Unit(benchmark::kMicrosecond);

void BM_TexturedQuadFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    const Shown shown(new NodeItem([](QSGNode* old, QQuickWindow* window) -> QSGNode* {
        if (old)
            return old;
        auto* node = new QSGSimpleTextureNode;
        node->setTexture(window->createTextureFromImage(texels(qRgba(200, 120, 60, 255))));
        node->setOwnsTexture(true);
        node->setRect(QRectF(0, 0, 976, 100));
        return node;
    }));
    for (auto _ : state)
        frame(state);
}
BENCHMARK(BM_TexturedQuadFrame)->Unit(benchmark::kMicrosecond);

// The deck waveform of a 60 s track at 120 BPM scrolling by one audio
// block of 1024 frames per frame.
void BM_ScrollingWaveformFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    const ulvo::refptr<AnalysedFileTrackData> track(
        new AnalysedFileTrackData(QStringLiteral("/nonexistent.wav"), nullptr));
    std::vector<WaveformBlockRms> blocks(6000);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = WaveformBlockRms(TriBandRms(static_cast<unsigned char>(60 + 150 * std::fabs(std::sin(i / 7.0)))),
            TriBandRms(static_cast<unsigned char>(i % 200)));
    track->highResWaveform()->appendFromByteArray(HighResolutionWaveformData::serialize(
        blocks.data(), blocks.size(), WaveformBlockRms(TriBandRms(210)), 6000, 441.0));
    track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 6000 * 441.0, 0.0, 120.0, true)), false);
    const PositionRing positionRing(256);
    const ulvo::refptr<LockFreeRingBuffer> ring = positionRing.buffer();
    auto* root = new QQuickItem;
    auto* position = new WaveFormPositionItem(root);
    position->setSize(QSizeF(1, 1));
    position->setPositionProperty(positionRing.qml.get());
    auto* item = new WaveFormItem(root);
    item->setSize(QSizeF(1024, 100));
    item->setPositionItem(position);
    item->setTrackData(track.get());
    const Shown shown(root);
    double at = 20.0 * 44100.0;
    auto step = [&] {
        WaveformPositionRecord r;
        r.fromPosition = at;
        r.toPosition = at + 1024.0;
        r.slipFrom = r.fromPosition;
        r.slipTo = r.toPosition;
        r.duration = 0.001;
        at += 1024.0;
        (void)ring->write(&r, sizeof r);
    };
    for (int i = 0; i < 20 && item->stats().drawnPasses < 3; ++i) {
        step();
        frame(state);
    }
    for (auto _ : state) {
        step();
        frame(state);
    }
    if (item->stats().tilesShown == 0)
        state.SkipWithError("the waveform was not drawn");
}
BENCHMARK(BM_ScrollingWaveformFrame)->Unit(benchmark::kMicrosecond);

// A tile's two data images and the settings of a 100-pixel item.
struct TileJobInput {
    QImage rms = tileimages::blankImage(1024);
    QImage transient = tileimages::blankImage(1024);
    TileSettings settings;

    TileJobInput()
    {
        std::vector<WaveformBlockRms> blocks(4000);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = WaveformBlockRms(TriBandRms(static_cast<unsigned char>(i % 251), 120, 60),
                TriBandRms(static_cast<unsigned char>(i % 199)));
        tileimages::fill(1000, 4000, blocks, WaveformBlockFloat(TriBandFloat(1.0f)), WaveformBlockInOutCurve(), 1024,
            &rms, &transient);
        settings.height = 100;
    }
};

void BM_TileProcessJob(benchmark::State& state)
{
    const TileJobInput input;
    for (auto _ : state) {
        TileRenderer::Job job(input.rms, input.transient, input.settings);
        benchmark::DoNotOptimize(TileRenderer::processJob(job));
    }
}
BENCHMARK(BM_TileProcessJob)->Unit(benchmark::kMicrosecond);

// The reference: QImage::scaled of the tile's supersampled picture to its size.
void BM_TileSizedImageScaled(benchmark::State& state)
{
    QImage picture(3 * 1024, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgba(90, 60, 30, 255));
    for (auto _ : state) {
        const QImage scaled = picture.scaled(1024, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_TileSizedImageScaled)->Unit(benchmark::kMicrosecond);

} // namespace
