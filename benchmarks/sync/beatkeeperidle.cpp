// The beat keeper's idle pass over the four decks of a built engine, in
// turns with an empty idle receiver in the same run.

#include "../fourdeckengine.h"
#include "../inturns.h"

#include "engine/sync/beatkeepercontrol.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_BeatKeeperIdleOfFourDecksBesideAnEmptyReceiver(benchmark::State& state)
{
    const bench::FourDeckEngine built;
    BeatKeeperControl* const keeper = built.engine->beatKeeper();
    if (!keeper) {
        state.SkipWithError("the engine has no beat keeper");
        return;
    }
    const std::unique_ptr<bench::EmptyCall> empty = bench::makeEmptyCall();
    keeper->audio();
    keeper->idle();

    const bench::TurnTimes times = bench::timeInTurns(
        state, 64,
        [keeper] {
            keeper->audio();
            keeper->idle();
        },
        [&empty] {
            empty->call();
            benchmark::ClobberMemory();
        });
    state.counters["keeperUs"] = times.measuredUs();
    state.counters["emptyUs"] = times.baselineUs();
}
BENCHMARK(BM_BeatKeeperIdleOfFourDecksBesideAnEmptyReceiver);

} // namespace
