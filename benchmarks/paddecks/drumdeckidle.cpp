// The drum deck's idle tick on a built deck (its real drum patch, a kit of
// eight samples, pattern 1 playing with steps in every lane): the pads'
// idle work, the lane hits, the transport and deck-type watch. Aim: under
// 0.5 ms, since it shares the engine's 35 ms idle tick with every other
// control. The counters give the figure as a share of the aim and of the tick.
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/speedslidercontrol.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr double kAimSeconds = 0.0005;
constexpr double kTickSeconds = 0.035;
constexpr int kRate = 44100;
constexpr int kBlock = 512;

bool writeTone(const QString& path, int frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = static_cast<quint32>(frames) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int k = 0; k < frames; ++k)
        out << static_cast<qint16>(12000.0 * std::sin(6.283185307 * 110.0 * k / kRate));
    return out.status() == QDataStream::Ok;
}

void DrumDeckIdleTick(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString sample = folder.filePath("hit.wav");
    if (!writeTone(sample, kRate / 10)) {
        state.SkipWithError("no sample");
        return;
    }
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), true));
    const ulvo::refptr<RefcountedStateNode> deckNode(new RefcountedStateNode(engine.get(), "Deck1", map.get(), true));
    const ulvo::refptr<ZIRControl> deck(
        new ZIRControl(0, nullptr, nullptr, deckNode.get(), map.get(), EnginePreferences(map.get()), nullptr));
    deckNode->addChildNode(deck.get());
    std::vector<char> steps(1024, 0);
    for (int step = 0; step < 32; step += 4) {
        steps[static_cast<std::size_t>(8 * step)] = 1;
        steps[static_cast<std::size_t>(8 * step + 4)] = 100;
    }
    for (int pad = 1; pad <= ZIRControl::kPads; ++pad) {
        const std::string node = "/Engine/Deck1/ZIR/Pad" + std::to_string(pad);
        translatorOf<StringTranslator>(map->findProperty(node + "/NewSamplePath"))->setString(sample);
        (void)map->findProperty("/Engine/Deck1/ZIR/Pad1/Lane" + std::to_string(pad))
            ->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    }
    translatorOf<ActionTriggerTranslator>(map->findProperty("/Engine/Deck1/ZIR/Play"))->trigger();
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(kRate));
    stream.setMaxFrames(kBlock);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    ZqVantorInstance& instance = *deck->zqInstance();
    (void)instance.resetBlock(&stream);
    std::vector<float> left(kBlock), right(kBlock);
    float* bus[2] = { left.data(), right.data() };
    long status = 0;
    for (auto _ : state) {
        // A tick's worth of audio between ticks (not timed), so hits and steps are there to report.
        for (int block = 0; block < 3; ++block)
            instance.audio(2, bus, 2, bus, kBlock, status, 0);
        const auto start = std::chrono::steady_clock::now();
        deck->idle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    deck->prepareExit();
    state.counters["percentOfAim"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAimSeconds / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["percentOfTick"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTickSeconds / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DrumDeckIdleTick)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace
