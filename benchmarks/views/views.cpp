// Frames of the waveform views under the OpenGL scene graph (run under
// scripts/with-xvfb): an overview frame that repacks, uploads and draws 1024
// entries against a frame of an empty item in the same window, and an RMS
// tile 976 pixels wide against a plain textured quad of the same size.

#include "viewwindow.h"

#include "library/track/filetrackdata.h"
#include "waveform/QSG1DMipMappedTexture.h"
#include "waveform/WaveFormRMSNode.h"
#include "waveform/WaveformOverviewItem.h"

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

} // namespace
