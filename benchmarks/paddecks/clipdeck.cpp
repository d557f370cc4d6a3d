// The clip deck over its real clip patch with a 2-second loop on each of its
// sixteen pads:
// - ClipDeckIdleTick: one idle tick of the deck (the instance's idle pass,
//   sixteen pad blink rules, four meters, the row states and the edges).
//   Aim: under 0.5 ms, as it shares the engine's 35 ms idle tick with every
//   other control.
// - ClipDeckSixteenStretchedPads: the instance rendering a 512-frame block at
//   44.1 kHz with all sixteen pads looping, tempo-synced and time-stretched
//   (keylock on, the time-stretch engine running on every pad). Aim:
//   under 20 % of the block's 11.6 ms period, so four track decks and the
//   rest of the mixer fit beside it on one core. "percentOfBlock" is the figure;
//   the run reports an error rather than a figure of silent pads.
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/samplerpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/timer/vantortimer.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djsampler.h"
#include "soundengine/parts/dj/djstretcher.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translatorof.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace clipdeckbench
{

constexpr int kRate = 44100;
constexpr int kFrames = 512;
constexpr double kBlockPeriodUs = kFrames / static_cast<double>(kRate) * 1e6;

bool writeLoop(const QString& path, double seconds, double hz)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto frames = static_cast<quint32>(seconds * kRate);
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 4);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(kRate) << quint32(kRate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 4);
    for (quint32 k = 0; k < frames; ++k) {
        const auto sample = static_cast<qint16>(8000.0 * std::sin(6.283185307 * hz * k / kRate));
        out << sample << sample;
    }
    return out.status() == QDataStream::Ok;
}

template <class Part> std::unique_ptr<qkDSP> make(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Part>(parent, info);
}

// The three clip parts.
class ClipParts : public ZqPartFactory
{
public:
    ClipParts()
    {
        for (const Row& row : ZqPartFactory::builtIn().rows()) {
            if (row.name == "DJSampler")
                registerType(row.name, &make<DJSampler>, row.category, row.voiceBytes);
            else if (row.name == "DJStretcher")
                registerType(row.name, &make<DJStretcher>, row.category, row.voiceBytes);
            else if (row.name == "DJDualFilter")
                registerType(row.name, &make<DJDualFilter>, row.category, row.voiceBytes);
        }
    }
};

// A clip deck on deck 1 with a loop on every pad, all playing.
struct ClipDeckBench {
    ClipDeckBench()
    {
        map->captureIdleThreadId();
        map->registerProperty("/Engine/Mixer/Channel1/DSPType",
            StringListTranslator::createInitialStateCStr(1, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), true);
        deckNode = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(engine.get(), "Deck1", map.get(), true));
        timer = std::make_unique<VantorTimer>(map.get());
        deck = ulvo::refptr<DJSamplerControl>(
            new DJSamplerControl(0, timer.get(), nullptr, deckNode.get(), map.get(), preferences, nullptr, &parts));
        deckNode->addChildNode(deck.get());
        stream.setSampleRate(static_cast<float>(kRate));
        stream.setMaxFrames(kFrames);
        stream.setNumInputChannels(2);
        stream.setNumOutputChannels(2);
        ready = deck->sampler() && deck->zqInstance()->resetBlock(&stream);
        for (int pad = 0; pad < DJSamplerControl::kPads && ready; ++pad) {
            const QString clip = folder.filePath(QStringLiteral("loop%1.wav").arg(pad));
            ready = writeLoop(clip, 2.0, 110.0 * (pad + 1));
            const std::string path = deck->path() + "/Pad" + std::to_string(pad + 1) + "/";
            translatorOf<StringTranslator>(map->findProperty(path + "NewSamplePath"))->setString(clip);
            ready = ready && deck->pads()[static_cast<std::size_t>(pad)]->somethingLoaded();
        }
        // Two idle passes with a block between: the pads take up their clips and
        // build their stretch kits (a start before that is dropped).
        render();
        deck->idle();
        render();
        deck->idle();
        // Every column plays all four of its rows.
        translatorOf<TwoStateTranslator>(map->findProperty(deck->path() + "/BusExclusive"))->toggle(false);
        deck->zqInstance()->setBeatsPerMinute(128.0);
        for (int pad = 0; pad < DJSamplerControl::kPads && ready; ++pad) {
            const std::string path = deck->path() + "/Pad" + std::to_string(pad + 1) + "/Play";
            translatorOf<IntegerTranslator>(map->findProperty(path))->setUnnormalized(127);
            translatorOf<IntegerTranslator>(map->findProperty(path))->setUnnormalized(0);
        }
        for (int block = 0; block < 64; ++block) {
            render();
            deck->zqInstance()->postAudioSync(ulvo::refptr<ulvo::SyncInfo>(), false, kFrames);
            if (block % 8 == 0)
                deck->idle();
        }
    }
    void render()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* outputs[] = { left.data(), right.data() };
        float* inputs[] = { silence.data(), silence.data() };
        long status = 0;
        deck->zqInstance()->audio(2, inputs, 2, outputs, kFrames, status, 0);
    }

    ClipParts parts;
    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    // Free-standing: the tempo limits at 30 and 250 BPM.
    const EnginePreferences preferences { map.get() };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> deckNode;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<DJSamplerControl> deck;
    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames),
                       silence = std::vector<float>(kFrames);
    bool ready = false;
};

void ClipDeckIdleTick(benchmark::State& state)
{
    ClipDeckBench bench;
    if (!bench.ready) {
        state.SkipWithError("the clip deck did not load its loops");
        return;
    }
    for (auto _ : state)
        bench.deck->idle();
}

void ClipDeckSixteenStretchedPads(benchmark::State& state)
{
    ClipDeckBench bench;
    if (!bench.ready) {
        state.SkipWithError("the clip deck did not load its loops");
        return;
    }
    int sounding = 0;
    for (int pad = 0; pad < DJSamplerControl::kPads; ++pad)
        sounding += bench.deck->sampler()->getParameter(SamplerPadControl::kRunning + pad) > 0.5f ? 1 : 0;
    if (sounding == 0) {
        // A figure of silent pads would say nothing of the stretchers' cost.
        state.SkipWithError("no pad sounds");
        return;
    }
    for (auto _ : state) {
        bench.render();
        benchmark::DoNotOptimize(bench.left.data());
    }
    state.counters["padsSounding"] = sounding;
    state.counters["percentOfBlock"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockPeriodUs * 1e-6 / 100.0,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace clipdeckbench

BENCHMARK(clipdeckbench::ClipDeckIdleTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(clipdeckbench::ClipDeckSixteenStretchedPads)->Unit(benchmark::kMicrosecond);
