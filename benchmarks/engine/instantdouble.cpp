// Instant doubling's audio step on a deck of the built four-deck engine:
// disarmed (every deck pays it every block), and armed, where it reads the
// source deck's beat information, folds the target and delivers the jump
// and play events to the deck, beside arming it alone. The aim: the armed
// step under 0.5 % of a 512-frame block at 44.1 kHz (11.6 ms).

#include "../fourdeckengine.h"
#include "../inturns.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/instantdoublecontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/vantoraudioinfo.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/trackdeck.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{

// A source deck that stands 10 s into its track.
class StandingSource : public NetworkService::BeatInfoInterface, public ulvo::refcounted
{
public:
    DeckBeatInfo beatInfo() const noexcept override
    {
        DeckBeatInfo info;
        info.beat = 20.0;
        info.beatLength = 0.5;
        info.tempo = 120.0;
        info.positionInSamples = 441000.0;
        return info;
    }
};

struct DoublingRig {
    DoublingRig()
    {
        info.setSampleRate(44100);
        built.engine->setAudioInfo(&info);
        built.engine->idle();
        deck = built.engine->deckControl(1);
        control = deck->instantDoubleControl();
        const ulvo::refptr<BeatGridControl> grids = deck->trackDeckControl()->beatGridControl();
        (void)grids->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 120.0, 0.0, 120.0, true)), 2);
        control->registerBeatInfoSenders({ ulvo::refptr<NetworkService::BeatInfoInterface>(new StandingSource) });
        // The deck renders nowhere here: what was queued for it (its grid
        // among it) is taken up as a render would, so the armed step jumps.
        deck->trackDeckControl()->trackDeck()->eventManager()->processAudioEvents();
    }
    ~DoublingRig() { built.engine->setAudioInfo(nullptr); }
    DoublingRig(const DoublingRig&) = delete;
    DoublingRig& operator=(const DoublingRig&) = delete;

    const bench::FourDeckEngine built;
    VantorAudioInfo info;
    ulvo::refptr<DeckControl> deck;
    ulvo::refptr<InstantDoubleControl> control;
};

void BM_InstantDoubleStepArmedBesideArmingAlone(benchmark::State& state)
{
    DoublingRig rig;
    InstantDoubleControl& control = *rig.control;
    long long now = 0;
    long jumps = 0;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 64,
        [&] {
            control.followLocalDeck(1);
            control.audio(now += 11609977);
            jumps += control.followMode() == 0 ? 1 : 0;
        },
        [&] {
            control.followLocalDeck(1);
            benchmark::DoNotOptimize(control.followMode());
        });
    const double stepUs = times.measuredUs() - times.baselineUs();
    state.counters["stepUs"] = stepUs;
    state.counters["ofBlock"] = stepUs / 11609.977;
    state.counters["jumped"] = static_cast<double>(jumps) / static_cast<double>(std::max(1L, times.calls));
}
BENCHMARK(BM_InstantDoubleStepArmedBesideArmingAlone);

void BM_InstantDoubleStepDisarmedBesideAnEmptyCall(benchmark::State& state)
{
    DoublingRig rig;
    InstantDoubleControl& control = *rig.control;
    long long now = 0;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 256, [&] { control.audio(now += 11609977); }, [&] { benchmark::DoNotOptimize(now += 11609977); });
    state.counters["stepNs"] = (times.measuredUs() - times.baselineUs()) * 1000.0;
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_InstantDoubleStepDisarmedBesideAnEmptyCall);

} // namespace
