// A load request through the deck host: "LoadToDeck" written until the
// track deck's "Track/TrackName" holds the path (the host's file check and
// load task on the track deck's task queue, and the track deck's own start:
// "SongLoading", "FileName" and the network path; its reader is asked for on
// the next turn of the event loop), beside posting an empty task to the same
// queue, in turns within the same run.
// Counters: p50 and p99 of both in microseconds, and "ratioP50"; and, for
// the share of the track deck's own load start, the p50 of writing
// "Track/TrackName" directly ("trackNameWriteP50Us"); and, for the least a
// load takes, the p50 of the host's file check alone on the same path
// ("fileCheckP50Us", over the empty task: "fileCheckRatioP50"), which makes
// the kernel look the path up.

#include "deckhostbench.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/loadablefile.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"

#include "library/track/filetrackdata.h"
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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

using FileFactory = deckhostbench::FileFactory<FileTrackData>;
using deckhostbench::at;
using deckhostbench::percentile;

void BM_LoadToDeckBesideAnEmptyTask(benchmark::State& state)
{
    const QTemporaryDir folder;
    QStringList paths;
    for (const char* file : { "a.wav", "b.wav" }) {
        const QString path = folder.filePath(QLatin1String(file));
        if (QProcess::execute("sox", { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", "440" })
            != 0) {
            state.SkipWithError("sox could not make the test file");
            return;
        }
        paths << path;
    }

    const auto formats = std::make_shared<ulvoFileFormats>();
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty(
        "/Client/SupportedFileTypes", StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
    map->registerProperty("/Engine/Mixer/Channel1/DSPType",
        StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), false);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), EnginePreferences(map.get()), 0));
    engine->addChildNode(deck.get());
    deck->setupTrackDeck(
        ulvo::refptr<ITrackDataFactory>(new FileFactory(formats)), nullptr, nullptr, nullptr, nullptr, nullptr);
    const ulvo::refptr<StringTranslator> loadToDeck = at<StringTranslator>(map.get(), "/Engine/Deck1/LoadToDeck");
    const ulvo::refptr<StringTranslator> trackName = at<StringTranslator>(map.get(), "/Engine/Deck1/Track/TrackName");
    const ulvo::refptr<TwoStateTranslator> loading
        = at<TwoStateTranslator>(map.get(), "/Engine/Deck1/Track/SongLoading");
    ulvo::TaskQueue& queue = deck->trackDeckControl()->taskQueue();
    // Between turns the deck renders, as the engine would: it takes the
    // events each load queues, so its queue never fills.
    constexpr int kBlock = 512;
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(kBlock);
    const ulvo::refptr<TrackDeck> trackDeck = deck->trackDeckControl()->trackDeck();
    (void)trackDeck->reset(&stream);
    std::vector<float> left(kBlock), right(kBlock);
    long position = 0;
    const auto loadDone = [&] {
        float* out[2] = { left.data(), right.data() };
        trackDeck->audio(0, nullptr, 2, out, kBlock, position, 0);
        trackDeck->eventManager()->idle();
        position += kBlock;
        return !loading || !loading->state();
    };

    std::vector<double> loads;
    std::vector<double> empties;
    std::vector<double> directs;
    std::vector<double> checks;
    int turn = 0;
    for (auto _ : state) {
        const QString& path = paths[turn++ % 2];
        const Clock::time_point start = Clock::now();
        loadToDeck->setString(path);
        const bool written = trackName->string() == path;
        const Clock::time_point loaded = Clock::now();
        queue.push({ nullptr, [] {} });
        const Clock::time_point empty = Clock::now();
        const bool readable = isRegularReadableFile(path);
        const Clock::time_point checked = Clock::now();
        if (!written || !readable) {
            state.SkipWithError(written ? "the file check refused the file" : "TrackName was not written");
            break;
        }
        loads.push_back(std::chrono::duration<double, std::micro>(loaded - start).count());
        empties.push_back(std::chrono::duration<double, std::micro>(empty - loaded).count());
        checks.push_back(std::chrono::duration<double, std::micro>(checked - empty).count());
        // The track deck's load finishes before the next turn (not timed).
        state.PauseTiming();
        testsupport::pumpUntil(loadDone);
        const QString& other = paths[turn++ % 2];
        const Clock::time_point direct = Clock::now();
        trackName->setString(other);
        directs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - direct).count());
        testsupport::pumpUntil(loadDone);
        state.ResumeTiming();
    }
    const double loadP50 = percentile(loads, 0.5);
    const double emptyP50 = percentile(empties, 0.5);
    state.counters["loadToDeckP50Us"] = loadP50;
    state.counters["loadToDeckP99Us"] = percentile(loads, 0.99);
    state.counters["emptyTaskP50Us"] = emptyP50;
    state.counters["emptyTaskP99Us"] = percentile(empties, 0.99);
    state.counters["trackNameWriteP50Us"] = percentile(directs, 0.5);
    state.counters["ratioP50"] = emptyP50 > 0.0 ? loadP50 / emptyP50 : 0.0;
    const double checkP50 = percentile(checks, 0.5);
    state.counters["fileCheckP50Us"] = checkP50;
    state.counters["fileCheckRatioP50"] = emptyP50 > 0.0 ? checkP50 / emptyP50 : 0.0;
    deck->prepareExit();
    // The posted load steps run (and let go of the deck) before it goes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_LoadToDeckBesideAnEmptyTask)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
