// The scratch sources' audio work beside plain references, in the same run:
// one 1024-frame block of a scratching jog wheel (a move every block) beside
// a memcpy of 8 KiB, and the platter state detector's per-sample update
// beside a plain one-pole loop over the same samples.

#include "engine/deck/scratch/jogwheelscratchcontrol.h"
#include "playback/deck/scratch/platterstatedetector.h"
#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"
#include "engine/preferences/enginepreferences.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/deltaactiontranslator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{

constexpr unsigned kFrames = 1024;

// Takes the block as the deck's scratch stage does: the pointer and count.
class SummingReceiver : public ScratchReceiver
{
public:
    void startScratching() override { }
    void sendScratchAngleData(double* angles, unsigned int count) override
    {
        last = angles;
        frames += count;
    }
    void stopScratching() override { }
    void startRampUp() override { }
    void stopRampUp() override { }
    void startRampDown() override { }
    void stopRampDown() override { }
    void startNudging() override { }
    void stopNudging() override { }
    void nudge(double) override { }
    void stopPausedMove() override { }
    void startPausedMove() override { }
    void stopPhaseMove() override { }
    void startPhaseMove() override { }
    double phaseMove(double step) override { return step; }
    const double* last = nullptr;
    unsigned long frames = 0;
};

template <class T> T* translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> p = map->findProperty(path);
    const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(t.get());
}

void BM_TouchMoveAudio1024(benchmark::State& state)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<RefcountedStateNode> deck(new RefcountedStateNode(engine.get(), "Deck1", map.get(), false));
    SummingReceiver receiver;
    const EnginePreferences preferences(map.get());
    const ulvo::refptr<ScratchControl> hub(
        new ScratchControl(static_cast<ulvo::INode*>(deck.get()), 0, map.get(), preferences));
    hub->setScratchReceiver(&receiver);
    hub->setSamplerate(44100.0f);
    map->updateObservers(preferences.freeStanding());
    translatorAt<TwoStateTranslator>(map.get(), "/Engine/Deck1/ExternalScratchWheelTouch")->toggle(true);
    JogWheelScratchControl& jog = *hub->jogWheel();
    double stamp = 0.0;
    for (auto _ : state) {
        // A move a block (queued as a controller thread would, under the queue's lock).
        stamp += kFrames / 44100.0;
        jog.createAngleEventAtTime(100.0, stamp, AngleEvent::Move);
        hub->audio(nullptr, kFrames, 0.0);
        benchmark::DoNotOptimize(receiver.last);
    }
    hub->setScratchReceiver(nullptr);
    hub->cleanForDestruction(false);
}
BENCHMARK(BM_TouchMoveAudio1024);

void BM_Memcpy8KiB(benchmark::State& state)
{
    std::array<char, 8192> from {};
    std::array<char, 8192> to {};
    char* source = from.data();
    char* target = to.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        benchmark::DoNotOptimize(target);
        std::memcpy(target, source, from.size());
        benchmark::ClobberMemory();
        ++source[0];
    }
}
BENCHMARK(BM_Memcpy8KiB);

std::vector<double> platterStream()
{
    std::vector<double> v(kFrames);
    for (unsigned i = 0; i < kFrames; ++i)
        v[i] = 200.0 / 44100.0 * (1.0 + 0.01 * static_cast<double>(i % 7));
    return v;
}

void BM_DetectorUpdateDiffPerSample(benchmark::State& state)
{
    PlatterStateDetector detector;
    detector.setSampleRate(44100.0);
    detector.setLayerActive(true);
    detector.setPlayState(4);
    const std::vector<double> stream = platterStream();
    for (auto _ : state) {
        for (const double x : stream)
            detector.updateDiff(x);
        benchmark::DoNotOptimize(detector.nudgeFactor());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DetectorUpdateDiffPerSample);

void BM_OnePolePerSample(benchmark::State& state)
{
    const std::vector<double> stream = platterStream();
    double y = 0.0;
    const double k = 0.0045;
    for (auto _ : state) {
        for (const double x : stream)
            y = y * (1.0 - k) + x * k;
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_OnePolePerSample);

} // namespace
