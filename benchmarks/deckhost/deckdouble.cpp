// A deck copy (name, loop, slip, key lock, speed, sync and transport) from a
// loaded, looped, playing deck onto another, beside copying the transport's
// serialised state alone, in turns within the same run. Between two timed
// steps come two rendered blocks, each with the events it queued, so neither
// step starts from caches the other has just warmed, and the two take turns
// at going first; untimed warm-up turns come first.
// Before those blocks the source's speed is written once, untimed, before
// every step alike. In the run "WithWork" that write moves the speed for the
// last two copies of every four, so they have a speed to write; as the steps
// alternate, these fall to both steps alike.
// The timed copies keep the source's speed range: the range path is not
// timed, only checked by the change taken over at the end.
// Counters: p50 of both in microseconds and "ratioP50" (copy / transport
// alone); with work instead "movedCopyP50Us" and "movedRatioP50" for the
// copies that wrote a speed, and "unmovedCopyP50Us" and "unmovedRatioP50"
// for the others of the same run.

#include "deckhostbench.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/loopcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "library/track/griddedfiletrackdata.h"
#include "library/track/itrackdatafactory.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/readers/fileformats.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr unsigned int kBlock = 512;

using GriddedFactory = deckhostbench::FileFactory<GriddedFileTrackData, double>;
using deckhostbench::at;
using deckhostbench::percentile;

// `moveSource`: the last two copies of every four (warm-up ones too) find the
// source's speed moved since the copy before, so they have a speed to write.
void copyBesideTheTransportAlone(benchmark::State& state, bool moveSource)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    if (QProcess::execute("sox", { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "10", "sine", "440" })
        != 0) {
        state.SkipWithError("sox could not make the test file");
        return;
    }
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty(
        "/Client/SupportedFileTypes", StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<ITrackDataFactory> factory(new GriddedFactory(std::make_shared<ulvoFileFormats>(), 120.0));
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(static_cast<int>(kBlock));
    std::vector<ulvo::refptr<DeckControl>> decks;
    for (unsigned int i = 0; i < 2; ++i) {
        map->registerProperty("/Engine/Mixer/Channel" + std::to_string(i + 1) + "/DSPType",
            StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), false);
        ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), EnginePreferences(map.get()), i));
        engine->addChildNode(deck.get());
        deck->setupTrackDeck(factory, nullptr, nullptr, nullptr, nullptr, nullptr);
        deck->trackDeckControl()->stateChanged(map->findProperty("/Client/SupportedFileTypes").get());
        (void)deck->trackDeckControl()->trackDeck()->reset(&stream);
        deck->trackDeckControl()->setDeckSyncControl(
            ulvo::refptr<DeckSyncControl>(new DeckSyncControl(ulvo::refptr<SyncControl>(), i)));
        decks.push_back(deck);
    }
    DeckControl::connectTrackDecks(decks);
    const ulvo::refptr<DeckDoubleControl> doubler(new DeckDoubleControl(
        engine.get(), map.get(), EnginePreferences(map.get()), ulvo::refptr<SyncControl>(), decks));

    std::vector<float> left(kBlock), right(kBlock);
    long position = 0;
    auto render = [&] {
        float* out[2] = { left.data(), right.data() };
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
            control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
            control->trackDeck()->eventManager()->idle();
            control->idle();
        }
        position += kBlock;
    };
    TrackDeckControl& source = *decks[0]->trackDeckControl();
    TrackDeckControl& target = *decks[1]->trackDeckControl();
    at<StringTranslator>(map.get(), "/Engine/Deck1/Track/TrackName")->setString(path);
    const ulvo::refptr<TwoStateTranslator> loaded = at<TwoStateTranslator>(map.get(), "/Engine/Deck1/Track/SongLoaded");
    const bool ready = testsupport::pumpUntil([&] {
        render();
        return loaded && loaded->state() && source.isTrackLoaded();
    });
    if (!ready || !source.loopControl()->createLoop(4.0, 8.0, false)) {
        state.SkipWithError("the source deck did not load");
        return;
    }
    source.setKeyLockState(true);
    const ulvo::refptr<TwoStateTranslator> play = at<TwoStateTranslator>(map.get(), "/Engine/Deck1/Track/PlayPause");
    play->toggle(true);
    play->toggle(false);
    if (!testsupport::pumpUntil([&] {
            render();
            return source.isPlaying() && source.loopControl()->loopStartSet();
        })) {
        state.SkipWithError("the source deck did not play");
        return;
    }

    // The destination holds the same track before timing starts, so every
    // copy takes the situation over at once.
    at<StringTranslator>(map.get(), "/Engine/Deck2/Track/TrackName")->setString(path);
    if (!testsupport::pumpUntil([&] {
            render();
            return target.hasFinishedLoading(path);
        })) {
        state.SkipWithError("the destination deck did not load");
        return;
    }

    // A block, its events and the posted work.
    auto settle = [&] {
        render();
        QCoreApplication::processEvents();
    };
    long copiesMade = 0;
    auto copyTurn = [&] {
        const Clock::time_point start = Clock::now();
        doubler->doubleDeckSlot(0, 1);
        ++copiesMade;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    bool taken = true;
    auto transportTurn = [&] {
        const Clock::time_point start = Clock::now();
        taken = DeckDoubleControl::copyPlayState(decks[0]->trackDeckControl(), decks[1]->trackDeckControl());
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    // Copy number `index` (warm-up ones counted) finds the source's speed
    // moved: the last two of every four.
    auto movedAt = [&](long index) { return moveSource && index % 4 >= 2; };
    // The source's speed alternates between these, so every move changes it.
    constexpr double kMovedSpeeds[2] = { 1.03, 1.0 };
    long moves = 0;
    bool nextCopyMoved = false;
    // Between two timed steps: one write of the source's speed, a move when
    // the next step is a copy that finds one and the speed it holds
    // otherwise, then two settles. Every timed step, copy or transport,
    // moved or not, follows the same untimed write, so none finds the code
    // warmer than another.
    auto between = [&](bool copyNext) {
        nextCopyMoved = copyNext && movedAt(copiesMade);
        SpeedSliderControl& from = *source.speedSliderControl();
        from.setSpeedMultiplier(nextCopyMoved ? kMovedSpeeds[moves++ % 2] : from.speedMultiplier(), false);
        settle();
        settle();
    };
    // The speed is written at once; the loop once the copy's work has run.
    auto speedFollowed = [&] {
        const SpeedSliderControl& from = *source.speedSliderControl();
        const SpeedSliderControl& to = *target.speedSliderControl();
        return to.speedMultiplier() == from.speedMultiplier() && to.speedRangeIndex() == from.speedRangeIndex();
    };
    constexpr int kWarmUpTurns = 50;
    between(true);
    for (int i = 0; i < kWarmUpTurns; ++i) {
        (void)copyTurn();
        between(false);
        (void)transportTurn();
        between(true);
    }

    std::vector<double> copies;
    std::vector<double> movedCopies;
    std::vector<double> unmovedCopies;
    std::vector<double> transports;
    long takenCount = 0;
    long loopsCopied = 0;
    long speedsCopied = 0;
    // The two steps take turns at going first, so that neither always
    // follows the heavier settle (the one after a copy's queued work).
    bool copyFirst = true;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const bool copyStep = (step == 0) == copyFirst;
            if (copyStep) {
                copies.push_back(copyTurn());
                (nextCopyMoved ? movedCopies : unmovedCopies).push_back(copies.back());
                speedsCopied += speedFollowed() ? 1 : 0;
            } else {
                transports.push_back(transportTurn());
                takenCount += taken ? 1 : 0;
            }
            // The next step: the other one, or after the second, the one
            // the next turn starts with.
            const bool copyNext = step == 0 ? !copyStep : !copyFirst;
            state.PauseTiming();
            between(copyNext);
            if (copyStep)
                loopsCopied += target.loopControl()->loopStartSet() ? 1 : 0;
            state.ResumeTiming();
        }
        copyFirst = !copyFirst;
    }
    const double transportP50 = percentile(transports, 0.5);
    auto ratio = [&](double p50) { return transportP50 > 0.0 ? p50 / transportP50 : 0.0; };
    state.counters["transportP50Us"] = transportP50;
    if (moveSource) {
        // Copies with and without a speed to write are told apart: a
        // median of both would hide what a copy with work costs.
        const double movedP50 = percentile(movedCopies, 0.5);
        const double unmovedP50 = percentile(unmovedCopies, 0.5);
        state.counters["movedCopyP50Us"] = movedP50;
        state.counters["movedCopyP99Us"] = percentile(movedCopies, 0.99);
        state.counters["movedRatioP50"] = ratio(movedP50);
        state.counters["unmovedCopyP50Us"] = unmovedP50;
        state.counters["unmovedRatioP50"] = ratio(unmovedP50);
        state.counters["movedCopies"] = static_cast<double>(movedCopies.size());
    } else {
        const double copyP50 = percentile(copies, 0.5);
        state.counters["copyP50Us"] = copyP50;
        state.counters["copyP99Us"] = percentile(copies, 0.99);
        state.counters["ratioP50"] = ratio(copyP50);
    }
    state.counters["taken"] = static_cast<double>(takenCount);
    state.counters["loopsCopied"] = static_cast<double>(loopsCopied);
    state.counters["speedsCopied"] = static_cast<double>(speedsCopied);
    // The copies still take a change over at the end of the run (untimed):
    // a moved speed range, speed and loop on the source reach the destination.
    source.speedSliderControl()->setSpeedRangeIndex(3);
    source.speedSliderControl()->setSpeedMultiplier(1.02, false);
    const bool moved = source.loopControl()->createLoop(8.0, 12.0, false) && testsupport::pumpUntil([&] {
        settle();
        return source.loopControl()->loopIn() == 8.0;
    });
    doubler->doubleDeckSlot(0, 1);
    const bool followed = moved && source.speedSliderControl()->speedRangeIndex() == 3 && testsupport::pumpUntil([&] {
        settle();
        return target.loopControl()->loopIn() == 8.0 && speedFollowed();
    });
    state.counters["changeFollowed"] = followed ? 1.0 : 0.0;
    const bool copied = target.trackName() == source.trackName() && takenCount == state.iterations()
        && loopsCopied == state.iterations() && speedsCopied == state.iterations() && followed;
    for (const ulvo::refptr<DeckControl>& deck : decks)
        deck->prepareExit();
    // The posted load steps run (and let go of the decks) before the decks go.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!copied)
        state.SkipWithError("a copy did not reach the destination");
}

void BM_DeckCopyBesideTheTransportAlone(benchmark::State& state)
{
    copyBesideTheTransportAlone(state, false);
}
BENCHMARK(BM_DeckCopyBesideTheTransportAlone)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The same, with the last two copies of every four carrying a moved speed over.
void BM_DeckCopyWithWorkBesideTheTransportAlone(benchmark::State& state)
{
    copyBesideTheTransportAlone(state, true);
}
BENCHMARK(BM_DeckCopyWithWorkBesideTheTransportAlone)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
