// Loading a track onto a deck as the program does: TrackName written, the
// load worker's reader and deck jobs, the steps on the main thread, until
// SongLoaded reads "Song Loaded"; beside opening the same file's reader
// directly, in turns within the same run (a 5-minute stereo FLAC made by
// sox), and beside the same track loaded straight into a deck of its own
// (reader, source, stretcher), after one untimed load and open. "ratio" is
// the median of the turns' load over open (with "ratio min" and "ratio
// max"), "meanRatio" the mean load's over the mean open's and
// "ratioToDirectLoad" the load's over the direct deck load's. Each turn
// starts once the deck's worker has made the next load's stretcher and
// loader threads ahead, as it has a moment after any load (loads that follow
// each other at once are the back-to-back benchmark's).
// A second benchmark times, on one thread, the work a load cannot leave out
// and the four hand-overs between its threads, beside the same open. A
// further one loads the FLAC onto four decks and reports the resident memory
// each loaded deck adds ("residentMBPerDeck"). Another loads two FLACs in
// turns onto one deck with no unload between ("loadMs": a load that follows
// the last one at once, while the deck may still build ahead), and the last
// reports the resident memory an 8-channel stem FLAC's deck adds.

#include "../inturns.h"
#include "../ownedapplication.h"

#include "engine/deck/deckcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckbinding.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/fileformats.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

class FileFactory : public ITrackDataFactory
{
public:
    explicit FileFactory(std::shared_ptr<ulvoFileFormats> formats)
        : ITrackDataFactory(formats)
        , m_formats(std::move(formats))
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new FileTrackData(path, m_formats));
    }
    bool saveCacheEntries() override { return true; }

private:
    const std::shared_ptr<ulvoFileFormats> m_formats;
};

// A FLAC of `channels` channels (one sine each) and `seconds`, made by sox
// into `folder`; empty when it could not be.
QString makeFlac(const QTemporaryDir& folder, const QString& name, int channels, int seconds)
{
    if (!folder.isValid() || QStandardPaths::findExecutable("sox").isEmpty())
        return {};
    const QString file = folder.filePath(name);
    QStringList args { "-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", file, "synth",
        QString::number(seconds) };
    for (int c = 0; c < channels; ++c)
        args << "sine" << QString::number(440 + 110 * c);
    return QProcess::execute("sox", args) == 0 ? file : QString();
}

QTemporaryDir& benchFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// The 5-minute stereo FLAC, made once.
const QString& fiveMinuteFlac()
{
    static const QString path = makeFlac(benchFolder(), "five.flac", 2, 300);
    return path;
}

// A second one, so that loads can take turns without unloading.
const QString& otherFiveMinuteFlac()
{
    static const QString path = makeFlac(benchFolder(), "other.flac", 2, 300);
    return path;
}

// A 5-minute 8-channel stem FLAC, made once.
const QString& stemFlac()
{
    static const QString path = makeFlac(benchFolder(), "stems.flac", 8, 300);
    return path;
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Quits an event loop when a switch turns on.
class LoopQuitter : public Property::Observer, public ulvo::refcounted
{
public:
    LoopQuitter(const ulvo::refptr<Property>& property, QEventLoop& loop)
        : m_property(property)
        , m_loop(loop)
    {
        m_property->addObserver(this);
    }
    ~LoopQuitter() override { m_property->removeObserver(this); }
    void stateChanged(Property* p) override
    {
        const ulvo::refptr<Translator> t = p->translator();
        const auto* two = qobject_cast<TwoStateTranslator*>(t.get());
        if (two && two->state())
            m_loop.quit();
    }

private:
    const ulvo::refptr<Property> m_property;
    QEventLoop& m_loop;
};

// Runs `check` whenever a property changes.
class ChangeWatcher : public Property::Observer, public ulvo::refcounted
{
public:
    ChangeWatcher(const ulvo::refptr<Property>& property, std::function<void()> check)
        : m_property(property)
        , m_check(std::move(check))
    {
        m_property->addObserver(this);
    }
    ~ChangeWatcher() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override { m_check(); }

private:
    const ulvo::refptr<Property> m_property;
    const std::function<void()> m_check;
};

struct Host {
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<ITrackDataFactory> factory { new FileFactory(formats) };
    ulvo::refptr<RefcountedStateNode> engine;
    std::vector<ulvo::refptr<DeckControl>> decks;

    explicit Host(int deckCount)
    {
        map->captureIdleThreadId();
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        for (int d = 0; d < deckCount; ++d) {
            map->registerProperty("/Engine/Mixer/Channel" + std::to_string(d + 1) + "/DSPType",
                StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), false);
            decks.emplace_back(
                new DeckControl(engine.get(), map.get(), EnginePreferences(map.get()), static_cast<unsigned>(d)));
            engine->addChildNode(decks.back().get());
            decks.back()->setupTrackDeck(factory, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ulvo::refptr<Translator> translator(int deck, const char* name) const
    {
        const ulvo::refptr<Property> p = decks[static_cast<std::size_t>(deck)]->trackDeckControl()->trackProperty(name);
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    bool songLoaded(int deck) const
    {
        const ulvo::refptr<Translator> t = translator(deck, "SongLoaded");
        const auto* two = qobject_cast<TwoStateTranslator*>(t.get());
        return two && two->state();
    }
    // Whether the deck's worker has made what the next load takes ahead (its
    // stretcher and loader threads), as it has a moment after any load.
    bool workAheadDone(int deck) const
    {
        const ulvo::refptr<TrackDeck> trackDeck
            = decks[static_cast<std::size_t>(deck)]->trackDeckControl()->trackDeck();
        return testsupport::pumpUntil([&] {
            idle();
            return trackDeck->holdsSpareStretcher() && trackDeck->holdsLoadersAhead();
        });
    }
    void idle() const
    {
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            deck->trackDeckControl()->trackDeck()->idle();
            deck->idle();
        }
    }
    // Writes the path and runs the event loop until "Song Loaded" (so the
    // steps run back to back, as in the program's main loop).
    bool load(int deck, const QString& path) const
    {
        const ulvo::refptr<Property> loaded
            = decks[static_cast<std::size_t>(deck)]->trackDeckControl()->trackProperty("SongLoaded");
        QEventLoop loop;
        const ulvo::refptr<LoopQuitter> quitter(new LoopQuitter(loaded, loop));
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(60000);
        const ulvo::refptr<Translator> t = translator(deck, "TrackName");
        qobject_cast<StringTranslator*>(t.get())->setString(path);
        if (!songLoaded(deck))
            loop.exec();
        return songLoaded(deck);
    }
    // Writes the path over the loaded track and runs the event loop until
    // the deck's track is that path's and its loading completed.
    bool loadOver(int deck, const QString& path) const
    {
        const ulvo::refptr<TrackDeckControl> control = decks[static_cast<std::size_t>(deck)]->trackDeckControl();
        const auto done = [&] {
            ITrackData* const track = control->trackData();
            return songLoaded(deck) && track && track->path() == path;
        };
        QEventLoop loop;
        const ulvo::refptr<ChangeWatcher> watcher(new ChangeWatcher(control->trackProperty("SongLoadingComplete"), [&] {
            if (done())
                loop.quit();
        }));
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(60000);
        const ulvo::refptr<Translator> t = translator(deck, "TrackName");
        qobject_cast<StringTranslator*>(t.get())->setString(path);
        if (!done())
            loop.exec();
        return done();
    }
    bool unload(int deck) const
    {
        const ulvo::refptr<Translator> t = translator(deck, "Unload");
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(true);
        return testsupport::pumpUntil([&] {
            idle();
            return !songLoaded(deck) && !decks[static_cast<std::size_t>(deck)]->trackDeckControl()->trackData();
        });
    }
};

// Seconds of opening `path`'s reader directly into `track` (the track it
// held before let go of first, untimed).
double timedReaderOpen(
    const QString& path, const std::shared_ptr<ulvoFileFormats>& formats, ulvo::refptr<ITrackData>& track)
{
    track = nullptr;
    const auto start = Clock::now();
    track = ulvo::refptr<ITrackData>(new FileTrackData(path, formats));
    const std::shared_ptr<ulvoAudioFormatReader> reader = track->newReader(true);
    benchmark::DoNotOptimize(reader ? reader->numFrames() : 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_TrackNameToSongLoadedBesideOpeningTheReader(benchmark::State& state)
{
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_trackdeck");
    const QString& path = fiveMinuteFlac();
    if (path.isEmpty()) {
        state.SkipWithError("sox could not make the FLAC");
        return;
    }
    Host host(1);
    const std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    const ulvo::refptr<TrackDeck> directDeck = makeTrackDeck(1, nullptr, host.map, nullptr, 2);
    // A program's decks exist a while before the first load: what they do
    // meanwhile is done before the first turn.
    testsupport::pumpFor(std::chrono::milliseconds(300));
    // Seconds of one load, negative when the track did not load.
    const auto timedLoad = [&] {
        const auto start = Clock::now();
        return host.load(0, path) ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
    };
    ulvo::refptr<ITrackData> track;
    const auto timedOpen = [&] { return timedReaderOpen(path, formats, track); };
    // The process's first load and open pay for code and caches that both
    // then share: one of each before the turns.
    if (timedLoad() < 0.0 || !host.unload(0)) {
        state.SkipWithError("the track did not load");
        return;
    }
    (void)timedOpen();
    bench::PairRatios ratios;
    double loadSeconds = 0.0;
    double openSeconds = 0.0;
    double directSeconds = 0.0;
    for (auto _ : state) {
        const auto [load, open] = ratios.run(timedLoad, timedOpen);
        if (load < 0.0) {
            state.SkipWithError("the track did not load");
            return;
        }
        ratios.add(load, open);
        loadSeconds += load;
        openSeconds += open;

        // The same track straight into a deck of its own: the reader and
        // the deck's source, stretcher and first buffer, without the control.
        const auto start = Clock::now();
        if (!loadTrackFile(*directDeck, track)) {
            state.SkipWithError("the deck refused the track");
            return;
        }
        directSeconds += open + std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        if (!host.unload(0)) {
            state.SkipWithError("the track did not unload");
            return;
        }
        if (!host.workAheadDone(0)) {
            state.SkipWithError("the deck made nothing ahead for its next load");
            return;
        }
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["loadMs"] = loadSeconds / n * 1000.0;
    state.counters["openMs"] = openSeconds / n * 1000.0;
    state.counters["directLoadMs"] = directSeconds / n * 1000.0;
    state.counters["meanRatio"] = openSeconds > 0.0 ? loadSeconds / openSeconds : 0.0;
    ratios.report(state, "ratio");
    state.counters["ratioToDirectLoad"] = directSeconds > 0.0 ? loadSeconds / directSeconds : 0.0;
}
BENCHMARK(BM_TrackNameToSongLoadedBesideOpeningTheReader)->Unit(benchmark::kMillisecond)->Iterations(20);

// Four hand-overs between this thread and a worker thread of its own, each
// a queued call that wakes the other side's event loop: the load's hops to
// its worker and back, twice (reader, then deck).
class HandOvers
{
public:
    HandOvers()
    {
        m_thread.start();
        m_onWorker.moveToThread(&m_thread);
    }
    ~HandOvers()
    {
        m_thread.quit();
        m_thread.wait();
    }
    HandOvers(const HandOvers&) = delete;
    HandOvers& operator=(const HandOvers&) = delete;

    // Seconds of the four hand-overs.
    double timed()
    {
        QEventLoop loop;
        int hops = 0;
        std::function<void()> toWorker;
        const auto back = [&] {
            if (++hops == 4)
                loop.quit();
            else
                toWorker();
        };
        toWorker = [&] {
            ++hops;
            QMetaObject::invokeMethod(
                &m_onWorker, [&] { QMetaObject::invokeMethod(&m_onMain, back, Qt::QueuedConnection); },
                Qt::QueuedConnection);
        };
        const auto start = Clock::now();
        toWorker();
        loop.exec();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    QThread m_thread;
    QObject m_onWorker;
    QObject m_onMain;
};

// What a load cannot leave out, on one thread beside opening the reader: the
// worker's proving reader and default grid, then the deck's own load with
// its stretcher and loader threads made ahead (untimed), and, timed on their
// own, the four hand-overs between the threads. "ratio" (median of the
// turns) is that work over the open, "ratioWithHandOvers" the work and the
// hand-overs over it; the load's steps on the main thread are not in either.
void BM_TheLoadsOwnWorkBesideOpeningTheReader(benchmark::State& state)
{
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_trackdeck");
    const QString& path = fiveMinuteFlac();
    if (path.isEmpty()) {
        state.SkipWithError("sox could not make the FLAC");
        return;
    }
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    const ulvo::refptr<ITrackDataFactory> factory(new FileFactory(formats));
    const ulvo::refptr<TrackDeck> deck = makeTrackDeck(1, nullptr, map, nullptr, 2);
    HandOvers handOvers;
    ulvo::refptr<ITrackData> opened;
    const auto timedOpen = [&] { return timedReaderOpen(path, formats, opened); };
    ulvo::refptr<ITrackData> loaded;
    // Seconds of the work; negative when the deck refused the track.
    const auto timedWork = [&] {
        loaded = nullptr;
        const auto start = Clock::now();
        const ulvo::refptr<TrackDeckControlLoadWorker::ReaderPreparationInfo> reader(
            new TrackDeckControlLoadWorker::ReaderPreparationInfo(path));
        TrackDeckControlLoadWorker::prepareReader(factory.get(), {}, *reader);
        if (reader->status != TrackDeckControlLoadWorker::kSucceeded)
            return -1.0;
        const ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> load(
            new TrackDeckControlLoadWorker::TrackDeckLoadInfo);
        load->trackData = reader->trackData;
        load->trackDeck = deck;
        TrackDeckControlLoadWorker::loadIntoDeck(*load);
        if (load->status != TrackDeckControlLoadWorker::kSucceeded)
            return -1.0;
        loaded = load->trackData;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto makeAhead = [&] {
        deck->idle();
        deck->prepareNextLoad();
        return deck->holdsSpareStretcher() && deck->holdsLoadersAhead();
    };
    if (!makeAhead() || timedWork() < 0.0) {
        state.SkipWithError("the deck refused the track");
        return;
    }
    (void)timedOpen();
    (void)handOvers.timed();
    bench::PairRatios ratios;
    bench::PairRatios withHandOvers;
    double workSeconds = 0.0;
    double handOverSeconds = 0.0;
    double openSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ahead = makeAhead();
        state.ResumeTiming();
        if (!ahead) {
            state.SkipWithError("nothing was made ahead");
            return;
        }
        const auto [work, open] = ratios.run(timedWork, timedOpen);
        if (work < 0.0) {
            state.SkipWithError("the deck refused the track");
            return;
        }
        const double hops = handOvers.timed();
        ratios.add(work, open);
        withHandOvers.add(work + hops, open);
        workSeconds += work;
        handOverSeconds += hops;
        openSeconds += open;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["workMs"] = workSeconds / n * 1000.0;
    state.counters["handOversMs"] = handOverSeconds / n * 1000.0;
    state.counters["openMs"] = openSeconds / n * 1000.0;
    ratios.report(state, "ratio");
    withHandOvers.report(state, "ratioWithHandOvers");
}
BENCHMARK(BM_TheLoadsOwnWorkBesideOpeningTheReader)->Unit(benchmark::kMillisecond)->Iterations(20);

// What a host of `decks` decks adds to the resident memory, per deck, once
// each deck has loaded `path` and its loaders (and what a deck builds ahead)
// have settled; none when a track did not load.
std::optional<double> residentMBPerLoadedDeck(const QString& path, int decks)
{
    const double before = residentMB();
    Host host(decks);
    for (int d = 0; d < decks; ++d) {
        if (!host.load(d, path))
            return std::nullopt;
    }
    testsupport::pumpFor(std::chrono::milliseconds(500));
    host.idle();
    const double perDeck = (residentMB() - before) / decks;
    for (int d = 0; d < decks; ++d)
        (void)host.unload(d);
    return perDeck;
}

// Reports, as `counter`, what each of `decks` decks adds to the resident
// memory once it has loaded `path`.
void reportResidentMBPerLoadedDeck(benchmark::State& state, const QString& path, int decks, const char* counter)
{
    if (path.isEmpty()) {
        state.SkipWithError("sox could not make the FLAC");
        return;
    }
    double perDeck = 0.0;
    for (auto _ : state) {
        const std::optional<double> added = residentMBPerLoadedDeck(path, decks);
        if (!added) {
            state.SkipWithError("a track did not load");
            return;
        }
        perDeck = *added;
    }
    state.counters[counter] = perDeck;
}

void BM_ResidentMemoryPerLoadedDeck(benchmark::State& state)
{
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_trackdeck");
    reportResidentMBPerLoadedDeck(state, fiveMinuteFlac(), 4, "residentMBPerDeck");
}
BENCHMARK(BM_ResidentMemoryPerLoadedDeck)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BackToBackLoadsOnOneDeck(benchmark::State& state)
{
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_trackdeck");
    const QString paths[] = { fiveMinuteFlac(), otherFiveMinuteFlac() };
    if (paths[0].isEmpty() || paths[1].isEmpty()) {
        state.SkipWithError("sox could not make the FLACs");
        return;
    }
    Host host(1);
    if (!host.load(0, paths[1])) {
        state.SkipWithError("the track did not load");
        return;
    }
    double loadSeconds = 0.0;
    int next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!host.loadOver(0, paths[next])) {
            state.SkipWithError("the track did not load");
            return;
        }
        loadSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        next = 1 - next;
    }
    state.counters["loadMs"] = loadSeconds / static_cast<double>(state.iterations()) * 1000.0;
}
BENCHMARK(BM_BackToBackLoadsOnOneDeck)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResidentMemoryOfAStemDeck(benchmark::State& state)
{
    const std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_trackdeck");
    reportResidentMBPerLoadedDeck(state, stemFlac(), 1, "residentMB");
}
BENCHMARK(BM_ResidentMemoryOfAStemDeck)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
