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
// - SixteenGrainPads: SixteenPads in the grain engine's Drum/Perc mode, for
//   the record (no aim of its own).
// - RubberBandPad beside RubberBandAlone: one pad in the time-stretch kit's
//   mode playing a 100 BPM loop at 120 BPM, one 512-frame block, beside
//   Rubber Band alone stretching the same audio by the same ratio with the
//   same options, 512 frames retrieved. Aim: the pad within 1.2× Rubber Band
//   alone, since the adapter and the voice should add little.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djsampler.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/dj/djstretcher.h"

#include "soundengine/stretch/rubberbandkit.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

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

void sixteenPads(benchmark::State& state, float userMode)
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
        pads[static_cast<std::size_t>(k)]->setParameter(DJStretcher::kUserMode, userMode);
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

void SixteenPads(benchmark::State& state)
{
    sixteenPads(state, 0.0f); // Repitch
}
BENCHMARK(SixteenPads)->Unit(benchmark::kMicrosecond);

void SixteenGrainPads(benchmark::State& state)
{
    sixteenPads(state, 2.0f / 3.0f); // Drum/Perc
}
BENCHMARK(SixteenGrainPads)->Unit(benchmark::kMicrosecond);

// The loop both stretch runs play: 4.8 s of 100 BPM clicks, stereo.
std::vector<float> loopAudio(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> out;
    for (int i = 44; i + 1 < bytes.size(); i += 2) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.constData() + i, 2);
        out.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
}

void RubberBandPad(benchmark::State& state)
{
    Folder folder;
    const QString path = folder.dir.filePath("loop.wav");
    if (!writeLoop(path, 4.8, 100.0)) {
        state.SkipWithError("cannot write the loop");
        return;
    }
    qkStreamInfo info;
    info.setMaxFrames(512);
    (void)info.setTempo(120.0);
    ZqVoiceManager voices;
    ZqContent content;
    ZqPatch patch(nullptr, &info, &content, &voices);
    DJStretcher pad(&patch, &info);
    pad.reset(&info);
    pad.setParameter(DJStretcher::kUserMode, 1.0f / 3.0f); // the kit's mode
    const std::string file = path.toStdString();
    (void)pad.setData(DJStretcher::kIdLoadFromFile, file.c_str(), static_cast<long>(file.size() + 1));
    pad.idle(); // builds the kit instance
    if (!pad.kitReady()) {
        state.SkipWithError("no kit instance");
        return;
    }
    pad.setParameter(DJStretcher::kTempo, 0.1f);
    pad.setParameter(DJStretcher::kLoopMode, 1.0f);
    pad.setParameter(DJStretcher::kPlay, 1.0f);
    std::vector<float> left(512), right(512);
    float* channels[2] = { left.data(), right.data() };
    // Past the first block and the start's fade.
    for (int block = 0; block < 64; ++block) {
        long flags = 0;
        pad.render(channels, channels, 512, flags, 0);
        info.updateCurrentBeat(512);
    }
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        long flags = 0;
        pad.render(channels, channels, 512, flags, 0);
        info.updateCurrentBeat(512);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["kitEngine"] = pad.voiceEngine() == DJStretcher::Engine::Kit ? 1 : 0;
}
BENCHMARK(RubberBandPad)->Unit(benchmark::kMicrosecond);

void RubberBandAlone(benchmark::State& state)
{
    Folder folder;
    const QString path = folder.dir.filePath("loop.wav");
    if (!writeLoop(path, 4.8, 100.0)) {
        state.SkipWithError("cannot write the loop");
        return;
    }
    const std::vector<float> interleaved = loopAudio(path);
    const std::size_t frames = interleaved.size() / 2;
    std::vector<float> planar[2] = { std::vector<float>(frames), std::vector<float>(frames) };
    for (std::size_t i = 0; i < frames; ++i) {
        planar[0][i] = interleaved[2 * i];
        planar[1][i] = interleaved[2 * i + 1];
    }
    using RB = RubberBand::RubberBandStretcher;
    RB stretcher(44100, 2, static_cast<RB::Options>(RubberBandKit::engineOptions()), 1.0 / 1.2, 1.0);
    stretcher.setMaxProcessSize(static_cast<std::size_t>(RubberBandKit::kProcessFrames));
    std::vector<float> out[2] = { std::vector<float>(512), std::vector<float>(512) };
    float* outputs[2] = { out[0].data(), out[1].data() };
    std::size_t read = 0;
    const auto block = [&] {
        while (stretcher.available() < 512) {
            const std::size_t n = std::min<std::size_t>(
                std::max<std::size_t>(stretcher.getSamplesRequired(), 64), std::min<std::size_t>(1024, frames - read));
            const float* inputs[2] = { planar[0].data() + read, planar[1].data() + read };
            stretcher.process(inputs, n, false);
            read = (read + n) % frames;
        }
        return stretcher.retrieve(outputs, 512);
    };
    for (int i = 0; i < 64; ++i)
        (void)block();
    for (auto _ : state)
        benchmark::DoNotOptimize(block());
}
BENCHMARK(RubberBandAlone)->Unit(benchmark::kMicrosecond);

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
