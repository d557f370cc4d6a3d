// The sampler deck, against its aims:
// - SixteenPads: sixteen pads, each repitched by its own pitch and following
//   the deck's tempo, played through the four bus filters, one 512-frame
//   block at 44.1 kHz. Aim: under 5 % of the block's 11.6 ms (580 µs), as the
//   clip deck plays beside four track decks. The counter "percentOfBlock"
//   gives the share.
// - LoadAndAnalyse45s: a 45 s stereo sample loaded on a pad and analysed
//   (beats and pitch) with an empty cache folder. Aim: within 1 s, since a
//   dropped clip must be ready while the DJ waits.
// - LoadFromCache45s: the same load with the cache file present: the
//   counter "analyses" must be 0 (a second load analyses nothing).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djsampler.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/dj/djstretcher.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

QString& metaFolder()
{
    static QString folder;
    return folder;
}

class BenchPathHandler : public DefaultZqPathHandler
{
public:
    static ZqPathHandler* make() { return new BenchPathHandler; }
    char* resolvePath(const char* path) override
    {
        if (std::strcmp(path, "$SampleMetaData") != 0 || metaFolder().isEmpty())
            return nullptr;
        const QByteArray bytes = metaFolder().toUtf8();
        char* out = new char[static_cast<std::size_t>(bytes.size()) + 1];
        std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
        return out;
    }
};

// A stereo 16-bit loop of clicks at `bpm` over a quiet tone.
bool writeLoop(const QString& path, double seconds, double bpm)
{
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    auto u32 = [&file](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&file](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    u32(36 + frames * 4);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    file.write("data", 4);
    u32(frames * 4);
    const auto beat = static_cast<std::uint32_t>(rate * 60.0 / bpm);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float x = 0.02f * std::sin(0.03f * static_cast<float>(i));
        if (i % beat < 220)
            x += 0.7f * std::sin(0.3f * static_cast<float>(i % beat));
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(x * 32767.0f);
    }
    file.write(reinterpret_cast<const char*>(pcm.data()), static_cast<qint64>(pcm.size() * 2));
    return true;
}

struct Folder {
    QTemporaryDir dir;
    Folder()
    {
        metaFolder() = dir.filePath("meta");
        ZqPathHandler::setZqPathHandler(&BenchPathHandler::make);
    }
    ~Folder()
    {
        ZqPathHandler::setZqPathHandler(nullptr);
        metaFolder().clear();
    }
};

void SixteenPads(benchmark::State& state)
{
    Folder folder;
    const QString path = folder.dir.filePath("loop.wav");
    if (!writeLoop(path, 4.8, 100.0)) {
        state.SkipWithError("cannot write the loop");
        return;
    }
    qkStreamInfo info;
    info.setMaxFrames(512);
    (void)info.setTempo(123.0);
    ZqVoiceManager voices;
    ZqContent content;
    ZqPatch patch(nullptr, &info, &content, &voices);
    std::vector<std::unique_ptr<DJStretcher>> pads;
    std::vector<std::unique_ptr<DJDualFilter>> buses;
    std::array<qkDSP*, 16> padPointers {};
    std::array<qkDSP*, 4> busPointers {};
    for (std::size_t k = 0; k < 16; ++k) {
        pads.push_back(std::make_unique<DJStretcher>(&patch, &info));
        pads.back()->reset(&info);
        padPointers[k] = pads.back().get();
    }
    for (std::size_t b = 0; b < 4; ++b) {
        buses.push_back(std::make_unique<DJDualFilter>(&patch, &info));
        buses.back()->reset(&info);
        busPointers[b] = buses.back().get();
    }
    DJSampler sampler(&patch, &info);
    sampler.setChildren(padPointers, busPointers);
    sampler.reset(&info);
    const std::string file = path.toStdString();
    for (int k = 0; k < 16; ++k) {
        (void)sampler.setData(DJSampler::kIdLoadFresh + k, file.c_str(), static_cast<long>(file.size() + 1));
        pads[static_cast<std::size_t>(k)]->idle();
        sampler.setParameter(DJSampler::kPitch1 + k, 0.5f + 0.02f * static_cast<float>(k - 8));
        sampler.setParameter(DJSampler::kTempoSync1 + k, 0.0f);
        sampler.setParameter(DJSampler::kPlay1 + k, 1.0f);
    }
    std::vector<std::vector<float>> out(6, std::vector<float>(512));
    float* channels[6] = { out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data(), out[5].data() };
    for (auto _ : state) {
        long flags = 0;
        sampler.render(channels, channels, 512, flags, 0);
        info.updateCurrentBeat(512);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.counters["percentOfBlock"] = benchmark::Counter(
        (512.0 / 44100.0) / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(SixteenPads)->Unit(benchmark::kMicrosecond);

void load45s(benchmark::State& state, bool cached)
{
    Folder folder;
    const QString path = folder.dir.filePath("long.wav");
    if (!writeLoop(path, 45.0, 120.0)) {
        state.SkipWithError("cannot write the sample");
        return;
    }
    const std::string file = path.toStdString();
    qkStreamInfo info;
    if (cached) {
        ZqContent content;
        ZqPatch patch(nullptr, &info, &content);
        DJStretcher pad(&patch, &info);
        (void)pad.setData(DJStretcher::kIdLoadFromFile, file.c_str(), static_cast<long>(file.size() + 1));
    }
    int analyses = 0;
    for (auto _ : state) {
        if (!cached)
            QDir(metaFolder()).removeRecursively();
        ZqContent content;
        ZqPatch patch(nullptr, &info, &content);
        DJStretcher pad(&patch, &info);
        if (!pad.setData(DJStretcher::kIdLoadFromFile, file.c_str(), static_cast<long>(file.size() + 1))) {
            state.SkipWithError("the pad refused the sample");
            return;
        }
        pad.idle();
        analyses += pad.analysesRun();
    }
    state.counters["analyses"] = analyses;
}

void LoadAndAnalyse45s(benchmark::State& state)
{
    load45s(state, false);
}
BENCHMARK(LoadAndAnalyse45s)->Unit(benchmark::kMillisecond)->Iterations(3);

void LoadFromCache45s(benchmark::State& state)
{
    // A first, uncounted load writes the cache; the counted loads read it.
    load45s(state, true);
}
BENCHMARK(LoadFromCache45s)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
