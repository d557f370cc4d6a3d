// Saving and restoring a clip deck's set of 16 pads (each pad node with 24
// listed properties, its sample path among them) through the set file on
// disk. Aim: each under one interface frame (16 ms), since both run on the
// interface thread when the DJ presses Save or picks a set. The counter
// "percentOfFrame" is the figure against that frame.
#include "engine/paddecks/djpaddecksaveandrestore.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kPads = 16;
constexpr int kPropertiesPerPad = 24;
constexpr double kFrameSeconds = 0.016;

class AlwaysSave : public OverwriteQuestion
{
public:
    bool mayOverwrite(const QString&) override { return true; }
};

struct ClipDeckRig {
    ClipDeckRig()
    {
        map->captureIdleThreadId();
        for (int p = 1; p <= kPads; ++p) {
            ulvo::refptr<RefcountedStateNode> pad(
                new RefcountedStateNode(sampler.get(), "Pad" + std::to_string(p), map.get(), true));
            const std::string sample = "/Music/Samples/pad" + std::to_string(p) + ".wav";
            pad->registerProperty("SamplePath", StringTranslator::createInitialState(sample, false), StateNode::Listed);
            for (int i = 1; i < kPropertiesPerPad; ++i)
                pad->registerProperty("Setting" + std::to_string(i),
                    StringTranslator::createInitialState("value " + std::to_string(i), false), StateNode::Listed);
            pads.push_back(pad);
        }
        sets = std::make_unique<DJPadDeckSaveAndRestore>(0, kPads, ".jclipset", ".clipset", "2.1.0", folder.path(),
            folder.path() + "/ImportedAudio", "ClipDeck", sampler.get());
        sets->setOverwriteQuestion(&question);
    }

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> deck { new RefcountedStateNode(engine.get(), "Deck1", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> sampler { new RefcountedStateNode(deck.get(), "Sampler", map.get(), true) };
    std::vector<ulvo::refptr<RefcountedStateNode>> pads;
    AlwaysSave question;
    std::unique_ptr<DJPadDeckSaveAndRestore> sets;
};

void reportShare(benchmark::State& state)
{
    state.counters["percentOfFrame"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds / 100.0,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PadSetSave16Pads(benchmark::State& state)
{
    ClipDeckRig rig;
    for (auto _ : state) {
        if (!rig.sets->saveState("Bench")) {
            state.SkipWithError("save failed");
            break;
        }
    }
    reportShare(state);
}
BENCHMARK(PadSetSave16Pads)->Unit(benchmark::kMillisecond);

void PadSetLoad16Pads(benchmark::State& state)
{
    ClipDeckRig rig;
    if (!rig.sets->saveState("Bench")) {
        state.SkipWithError("save failed");
        return;
    }
    const QString file = rig.folder.path() + "/Bench.jclipset";
    for (auto _ : state) {
        if (!rig.sets->loadState(file)) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
            rig.sets->countDownLoad();
        state.ResumeTiming();
    }
    reportShare(state);
}
BENCHMARK(PadSetLoad16Pads)->Unit(benchmark::kMillisecond);

} // namespace
