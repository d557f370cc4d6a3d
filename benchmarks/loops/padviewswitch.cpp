// A pad view switch through a deck's pad bank ("View" from CUES to LOOPS and
// back: the slicer rules, then the eight pads' 72 redirects rebound) beside
// setting the same 72 redirects directly to the same targets, in turns
// within the same run. The counter "ratio" is the switch's time over the
// direct rebinding's.

#include "../ownedapplication.h"

#include "engine/deck/deckcontrol.h"
#include "engine/pads/deckpadcontrol.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The 72 targets of a view for deck 1, pad by pad in binding order.
std::vector<std::string> targetsOf(const DeckPadControl::View& view)
{
    std::vector<std::string> targets;
    for (int pad = 0; pad < 8; ++pad) {
        const std::array<const DeckPadControl::View::Paths*, DeckPad::kRedirectCount> lists { &view.actionPaths,
            &view.shiftActionPaths, &view.statePaths, &view.flashPaths, &view.labelPaths, &view.colorPaths,
            &view.iconPaths, &view.backgroundActivePaths, &view.rejectedPaths };
        const std::size_t first = targets.size();
        for (const DeckPadControl::View::Paths* list : lists) {
            const auto index = static_cast<std::size_t>(pad);
            std::string path = *list && index < (*list)->size() ? (**list)[index] : std::string();
            if (const std::size_t at = path.find("%1"); at != std::string::npos)
                path.replace(at, 2, "1");
            targets.push_back(path);
        }
        // As the pads bind them: an empty State or Flash entry follows the Action.
        for (const std::size_t k : { std::size_t(2), std::size_t(3) }) {
            if (lists[k]->has_value() && targets[first + k].empty())
                targets[first + k] = targets[first];
        }
    }
    return targets;
}

void BM_PadViewSwitchBesideDirectRebinding(benchmark::State& state)
{
    // The deck's timers want the main thread's event machinery.
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_loops");
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), EnginePreferences(map.get()), 0));
    if (deck->padControls().empty()) {
        std::fprintf(stderr, "benchmark: the deck has no pad bank\n");
        std::exit(1);
    }
    const ulvo::refptr<DeckPadControl> pads = deck->padControls().front();
    const ulvo::refptr<Translator> translator = pads->viewProperty()->translator();
    auto* view = qobject_cast<StringListTranslator*>(translator.get());
    if (!view || view->getQStringList().size() != 7) {
        std::fprintf(stderr, "benchmark: the pad bank shows no track deck views\n");
        std::exit(1);
    }
    // Bare redirects of their own, bound to the same targets.
    std::vector<ulvo::refptr<RedirectProperty>> bare;
    for (int i = 0; i < 72; ++i)
        bare.push_back(map->getRedirectProperty("/Bench/Redirect" + std::to_string(i)));
    const auto& views = DeckPadControl::deckTypeViews()[0].views;
    const std::array<std::vector<std::string>, 2> targets { targetsOf(views[0]), targetsOf(views[1]) };

    Clock::duration switchTime {}, directTime {};
    long switches = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int to = turn == 0 ? 1 : 0;
            const Clock::time_point start = Clock::now();
            view->setCurrentIdx(to);
            const Clock::time_point middle = Clock::now();
            for (std::size_t i = 0; i < bare.size(); ++i)
                bare[i]->setupRedirectedProperty(targets[static_cast<std::size_t>(to)][i]);
            const Clock::time_point end = Clock::now();
            switchTime += middle - start;
            directTime += end - middle;
            ++switches;
        }
        benchmark::DoNotOptimize(pads->viewIndex());
    }
    state.counters["ratio"] = static_cast<double>(switchTime.count()) / static_cast<double>(directTime.count());
    state.counters["switchUs"] = std::chrono::duration<double, std::micro>(switchTime).count() / switches;
    state.counters["directUs"] = std::chrono::duration<double, std::micro>(directTime).count() / switches;
    deck->prepareExit();
}
BENCHMARK(BM_PadViewSwitchBesideDirectRebinding)->Unit(benchmark::kMicrosecond);

} // namespace
