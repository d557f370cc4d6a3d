// Sync in a built engine over a real state map: the root's first master, the
// global sync control's tempo stepping on a hand-driven engine clock, the
// lock events every deck gets, refused tempi, and two sox tracks with grids
// at 120 and 126 BPM rendered offline on the null device until they play in
// one tempo and phase; a jog or platter touch taking a playing deck out of
// beat sync.

#include "deckcontroltestsupport.h"
#include "enginehostsupport.h"
#include "gridtrackdata.h"

#include "../propertyat.h"

#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/samplerpadcontrol.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"
#include "engine/vantorengine.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"

#include "devices/ulvonullaudiodevice.h"
#include "synctestsupport.h"
#include "testsupport/logcapture.h"
#include "ulvo/realtimescope.h"
#include "state/files/configuration.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/support/filedecorator.h"
#include "ulvo/filefactory.h"

#include "engine/sync/syncupdater.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using enginetest::GridFactory;

// The files of every reader the tests open; while held, a read from
// `heldFrom` bytes on waits until the hold ends (the loader threads then
// stream nothing there, as from a slow drive).
class HeldReads : public ulvoFileFactory
{
public:
    HeldReads()
        : ulvoFileFactory(false)
    {
    }
    ulvo::refptr<ulvoFile> createFile(const std::string& path, bool cache) override
    {
        return ulvo::refptr<ulvoFile>(new HeldFile(
            ulvoFileFactory::createFile(path, cache), std::static_pointer_cast<HeldReads>(shared_from_this())));
    }
    void hold(std::int64_t from)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_heldFrom = from;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_heldFrom = -1;
        }
        m_released.notify_all();
    }

private:
    class HeldFile : public trackdata::FileDecorator
    {
    public:
        HeldFile(ulvo::refptr<ulvoFile> inner, std::shared_ptr<HeldReads> reads)
            : FileDecorator(std::move(inner))
            , m_reads(std::move(reads))
        {
        }
        ulvo::refptr<ulvoFile> clone() override
        {
            return ulvo::refptr<ulvoFile>(new HeldFile(FileDecorator::clone(), m_reads));
        }
        std::int64_t read(char* buffer, std::int64_t count) override
        {
            m_reads->waitWhileHeld(position());
            return FileDecorator::read(buffer, count);
        }

    private:
        const std::shared_ptr<HeldReads> m_reads;
    };
    void waitWhileHeld(std::int64_t at)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [&] { return m_heldFrom < 0 || at < m_heldFrom; });
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::int64_t m_heldFrom = -1;
};

// Ends a hold however the test leaves, before the engine's loaders are joined.
struct HoldEnds {
    HeldReads& reads;
    ~HoldEnds() { reads.release(); }
};

using enginetest::OfflineDevice;

struct SyncEngine : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<HeldReads> reads = std::make_shared<HeldReads>();
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>(reads);
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<GridFactory> factory { new GridFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;

    void build(const char* decks = "2", bool motorizedPlatters = false, const char* configuration = "KS05")
    {
        ASSERT_TRUE(folder.isValid());
        enginetest::registerBasics(*map, configuration, decks);
        if (motorizedPlatters)
            map->registerProperty(
                "/Configuration/MotorizedPlatters", StringTranslator::createInitialState("true", false), true);
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->preferences()
            .property(EnginePreference::SyncToExternal)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        engine->preferences()
            .property(EnginePreference::SyncMode)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Bar", "Beat", "Tempo" }, 0, false), true);
        engine->initEngine(nullptr, factory.get(), nullptr, nullptr);
    }
    void TearDown() override { enginetest::shutDown(engine); }
    SyncControl& sync() { return *engine->syncControl(); }
    // Renders `blocks` blocks, then the idle pass that follows them.
    [[nodiscard]] bool renderThenIdle(ulvoNullAudioDevice& device, int blocks)
    {
        const bool rendered = device.renderOffline(blocks);
        engine->idle();
        return rendered;
    }
    // Writes a sine of `seconds` with sox, gridded at `bpm` by the factory; empty when sox fails.
    QString griddedSine(const char* name, double seconds, double bpm, double hz = 440.0)
    {
        const QString path = deckcontroltest::soxSine(folder, QString::fromLatin1(name), seconds, hz);
        if (!path.isEmpty())
            factory->tempos[path] = bpm;
        return path;
    }
    // Loads `path` onto the deck under `node` ("/Engine/Deck1/") through its track name.
    void loadTrack(const std::string& node, const QString& path)
    {
        qobject_cast<StringTranslator*>(translator(node + "Track/TrackName").get())->setString(path);
    }
    // Deck 1 plays `path` synced and holds the lead, as a deck's master
    // button hands it. The deck itself rolls only once its first frames are
    // streamed (under load some blocks after the press): until then its beat,
    // and the group's it leads, stand still, so this waits for that too.
    void leadWithTrackDeck(ulvoNullAudioDevice& device, const QString& path)
    {
        const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
        const ulvo::refptr<TrackDeckControl> trackControl = engine->deckControl(0)->trackDeckControl();
        const ulvo::refptr<TrackDeck> track = trackControl->trackDeck();
        loadTrack("/Engine/Deck1/", path);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on("/Engine/Deck1/Track/SongLoaded"); }));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && trackControl->canBeSynchronized(); }));
        press("/Engine/Deck1/Sync");
        press("/Engine/Deck1/Track/PlayPause");
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return render(4) && engine->deckControl(0)->trackDeckIsPlaying() && track->isPlaying(); }));
        sync().activeDeckSyncControl(0)->requestThisAsMaster();
        ASSERT_TRUE(render(1));
        ASSERT_TRUE(on("/Engine/Deck1/DeckIsMaster"));
    }
    // Deck 1 plays `path` in beat sync while the master tempo is locked, so
    // the global clock leads it.
    void playBeatSyncedUnderTheLockedClock(ulvoNullAudioDevice& device, const QString& path)
    {
        const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
        toggle("/Engine/Master/MasterTempoLock", true);
        const ulvo::refptr<TrackDeckControl> control = engine->deckControl(0)->trackDeckControl();
        loadTrack("/Engine/Deck1/", path);
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return render(4) && on("/Engine/Deck1/Track/SongLoaded") && control->canBeSynchronized(); }));
        press("/Engine/Deck1/Sync");
        press("/Engine/Deck1/Track/PlayPause");
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && control->trackDeck()->isPlaying(); }));
        ASSERT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
        ASSERT_TRUE(sync().globalTempoIsMaster()) << "the locked clock leads";
    }
    // At a path or of the engine's preferences.
    ulvo::refptr<Translator> translator(const enginetest::At& path) const
    {
        const ulvo::refptr<Property> p = path.find(*map, engine->preferences());
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    double value(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return f ? static_cast<double>(f->unnormalized()) : std::numeric_limits<double>::quiet_NaN();
    }
    void setValue(const std::string& path, double v) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        if (auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get()))
            f->setUnnormalized(static_cast<float>(v));
    }
    // Moves a fader to a position 0..1 (its shown value is another unit).
    void setPosition(const std::string& path, float position) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        if (auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get()))
            f->setValue(position, TakeOver::kNone, 0);
    }
    bool on(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* s = qobject_cast<TwoStateTranslator*>(t.get());
        return s && s->state();
    }
    void toggle(const enginetest::At& path, bool state) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        auto* s = qobject_cast<TwoStateTranslator*>(t.get());
        ASSERT_TRUE(s) << path;
        s->toggle(state);
    }
    void press(const std::string& path) const
    {
        toggle(path, true);
        toggle(path, false);
    }
    QString text(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        return t ? t->string() : QString();
    }
    void setIndex(const enginetest::At& path, int index) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        auto* l = qobject_cast<StringListTranslator*>(t.get());
        ASSERT_TRUE(l) << path;
        l->setCurrentIdx(index);
    }
    // The engine clock moved by hand in blocks of at most 10 ms (longer
    // ones hand the time to the timer's own clock), one idle pass each.
    void advance(double seconds)
    {
        for (; seconds > 1e-9; seconds -= 0.01) {
            timer->updateTime(std::fmin(seconds, 0.01));
            timer->process();
        }
    }
};

} // namespace

TEST_F(SyncEngine, AfterBuildingTheGlobalClockLeads)
{
    build();
    EXPECT_EQ(sync().masterSource(), SyncControlDefinitions::Global);
    EXPECT_TRUE(sync().globalSyncControl()->isMaster());
    EXPECT_EQ(sync().deckCount(), 2u);
    ASSERT_TRUE(translator("/Engine/Sync/SyncAll")) << "the root's actions are registered";
    ASSERT_TRUE(translator("/Engine/Sync/UnSyncAll"));
    EXPECT_FALSE(on("/Engine/Sync/SyncAll"));
    EXPECT_FALSE(on("/Engine/Sync/UnSyncAll"));
    EXPECT_EQ(sync().audioThreadSyncBeat(), 0.0) << "the lock is off";
    for (unsigned d = 0; d < 2; ++d) {
        const ulvo::refptr<DeckSyncControl> control = sync().activeDeckSyncControl(d);
        ASSERT_TRUE(control);
        EXPECT_FALSE(control->syncEnabled());
        EXPECT_EQ(text("/Engine/Deck" + std::to_string(d + 1) + "/SyncMode"), "Off");
        EXPECT_EQ(control, sync().deckSyncControl(d, MixerChannelControl::ZIR)) << "one control per deck";
    }
    EXPECT_FALSE(sync().activeDeckSyncControl(2));
}

TEST_F(SyncEngine, SixConfiguredDecksAreCappedByTheDeckList)
{
    build("6");
    EXPECT_LE(sync().deckCount(), 4u);
    EXPECT_LE(sync().deckCount(), engine->numberOfDecks());
    sync().setDeckTempo(5, 128.0);
    sync().onSetDeckToMasterChanged(5);
    sync().onUnSync(5);
    toggle("/Engine/Sync/SyncAll", true);
    sync().idle();
    EXPECT_EQ(sync().deckTempo(5), 0.0);
}

TEST_F(SyncEngine, EveryDeckHearsOfEachMasterChange)
{
    build();
    const auto queued = [&](unsigned d) {
        return engine->deckControl(d)->trackDeckControl()->trackDeck()->eventManager()->counts().queued;
    };
    const long before[2] = { queued(0), queued(1) };
    sync().globalSyncControl()->disableMaster();
    EXPECT_FALSE(sync().globalSyncControl()->isMaster());
    for (unsigned d = 0; d < 2; ++d)
        EXPECT_EQ(queued(d), before[d] + 1) << "one lock event per deck, deck " << d + 1;
    sync().globalSyncControl()->enableMaster();
    EXPECT_TRUE(sync().globalSyncControl()->isMaster());
    for (unsigned d = 0; d < 2; ++d)
        EXPECT_EQ(queued(d), before[d] + 2) << "deck " << d + 1;
}

TEST_F(SyncEngine, HeldStepButtonsMoveTheMasterTempoByWholeBeatsOnEngineTime)
{
    build();
    struct Case {
        double start;
        const char* button;
        double first, second, last;
    };
    const Case cases[] = {
        { 120.4, "/Engine/Master/IncrementMasterTempo", 121.0, 122.0, 251.0 },
        { 120.6, "/Engine/Master/IncrementMasterTempo", 122.0, 123.0, 251.0 },
        { 120.4, "/Engine/Master/DecrementMasterTempo", 119.0, 118.0, 29.0 },
    };
    for (const Case& c : cases) {
        setValue("/Engine/Master/MasterTempo", c.start);
        EXPECT_NEAR(value("/Engine/Master/MasterTempoProxy"), c.start, 1e-4) << "the mirror follows";
        advance(0.001);
        const double start = timer->engineTime();
        toggle(c.button, true);
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), c.first, 1e-4) << "one step at once";
        // The engine time of each step in 10 ms passes. The first repeat
        // counts from the wall clock of the press, so a stalled machine may
        // only make it later; the later ones follow engine time alone.
        std::vector<std::pair<double, double>> steps;
        double shown = c.first;
        while (timer->engineTime() - start < 1.3) {
            advance(0.01);
            const double now = value("/Engine/Master/MasterTempo");
            if (now != shown)
                steps.emplace_back(timer->engineTime() - start, now);
            shown = now;
        }
        ASSERT_GE(steps.size(), 3u);
        EXPECT_GE(steps[0].first, 1.0 - 1e-9) << "nothing before a second";
        EXPECT_LT(steps[0].first, 1.15);
        EXPECT_NEAR(steps[0].second, c.second, 1e-4);
        for (std::size_t i = 1; i < steps.size(); ++i) {
            EXPECT_NEAR(steps[i].first - steps[i - 1].first, 0.05, 0.0101) << "one per 0.05 s";
            EXPECT_NEAR(steps[i].second - steps[i - 1].second, c.second - c.first, 1e-4);
        }
        advance(20.0);
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), c.last, 1e-4) << "stepping stops at its limit";
        toggle(c.button, false);
        EXPECT_NEAR(sync().globalSyncControl()->globalSyncable()->masterTempo(), c.last, 1e-4) << "the clock follows";
    }
}

TEST_F(SyncEngine, TempiThatAreNotFiniteOrNotAboveZeroAreRefused)
{
    build();
    setValue("/Engine/Master/MasterTempo", 124.0);
    const double bad[]
        = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -5.0, 0.0 };
    for (const double bpm : bad) {
        sync().setDeckTempo(0, bpm);
        EXPECT_EQ(sync().deckTempo(0), 1.0) << bpm;
        sync().globalSyncControl()->setMasterTempo(bpm);
        setValue("/Engine/Master/MasterTempoProxy", bpm);
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 124.0, 1e-4) << bpm;
        EXPECT_NEAR(sync().globalSyncControl()->masterTempo(), 124.0, 1e-4) << bpm;
    }
    sync().globalSyncControl()->setMasterTempo(5000.0);
    EXPECT_LE(value("/Engine/Master/MasterTempo"), 1000.0) << "clamped by the range";
    // The top of the range itself is a tempo the mirror and the tempo share.
    setValue("/Engine/Master/MasterTempoProxy", 1000.0);
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 1000.0, 1e-3);
    EXPECT_NEAR(value("/Engine/Master/MasterTempoProxy"), 1000.0, 1e-3);
    setValue("/Engine/Master/MasterTempo", 124.0);

    // Relative changes of a deck's tempo.
    sync().setDeckTempo(0, 120.0);
    EXPECT_EQ(sync().deckTempo(0), 120.0);
    sync().setDeckTempo(0, 120.001);
    EXPECT_EQ(sync().deckTempo(0), 120.0) << "8.3e-6 is no change";
    sync().setDeckTempo(0, 120.01);
    EXPECT_EQ(sync().deckTempo(0), 120.01);
}

TEST_F(SyncEngine, TwoDecksSyncInTempoAndPhase)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString first = griddedSine("first.wav", 30.0, 120.0);
    const QString second = griddedSine("second.wav", 30.0, 126.0, 660.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const QString paths[2] = { first, second };
    ulvo::refptr<TrackDeck> decks[2];
    for (int d = 0; d < 2; ++d) {
        const std::string node = "/Engine/Deck" + std::to_string(d + 1) + "/";
        const ulvo::refptr<TrackDeckControl> control = engine->deckControl(d)->trackDeckControl();
        decks[d] = control->trackDeck();
        loadTrack(node, paths[d]);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on(node + "Track/SongLoaded"); })) << node;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && control->canBeSynchronized(); })) << node;
    }

    EXPECT_NEAR(decks[0]->tempo(), 120.0, 0.01) << "each deck plays its grid's tempo";
    EXPECT_NEAR(decks[1]->tempo(), 126.0, 0.01);
    // Deck 1 synced and playing, then deck 2 synced and playing.
    press("/Engine/Deck1/Sync");
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
    EXPECT_TRUE(on("/Engine/Deck1/SyncLEDState"));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && engine->deckControl(0)->trackDeckIsPlaying(); }));
    press("/Engine/Deck2/Sync");
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");
    press("/Engine/Deck2/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && engine->deckControl(1)->trackDeckIsPlaying(); }));
    const auto phaseApart = [&] {
        const double a = decks[0]->beatToSyncTo();
        const double c = decks[1]->beatToSyncTo();
        const double d = std::fabs((a - std::floor(a)) - (c - std::floor(c)));
        return std::fmin(d, 1.0 - d);
    };
    // The second deck's stretcher is made off the audio thread: offline, the
    // render does not wait for it, so under load it takes more blocks to come
    // into phase. Settled means a second in phase, within the common limit.
    int inPhase = 0;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        if (!render(1))
            return false;
        inPhase = phaseApart() < 0.01 ? inPhase + 1 : 0;
        return inPhase >= 86;
    })) << "the decks come into phase";

    double worst = 0.0;
    const int blocks = static_cast<int>(10.0 * 44100.0 / 512.0);
    for (int b = 0; b < blocks; ++b) {
        ASSERT_TRUE(render(1));
        worst = std::fmax(worst, phaseApart());
    }
    EXPECT_LT(worst, 0.01) << "the beat fractions agree";
    EXPECT_NEAR(decks[1]->tempo(), 120.0, 0.01) << "deck 2 plays at deck 1's tempo";
    EXPECT_NEAR(sync().masterTempo(), 120.0, 0.01);

    toggle("/Engine/Sync/UnSyncAll", true);
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "Off");
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "Off");
    EXPECT_FALSE(on("/Engine/Sync/UnSyncAll")) << "the action sets itself back";
    toggle("/Engine/Sync/SyncAll", true);
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");

    // "Sync" pressed from a controller thread is carried out on idle.
    toggle("/Engine/Sync/UnSyncAll", true);
    ASSERT_TRUE(render(2));
    std::thread controller([&] { press("/Engine/Deck2/Sync"); });
    controller.join();
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "Off") << "nothing happens on the controller thread";
    ASSERT_TRUE(render(1));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");

    // A controller's inputs are carried out in the order it sent them.
    std::thread ordered([&] {
        press("/Engine/Deck1/Sync");
        press("/Engine/Sync/UnSyncAll");
    });
    ordered.join();
    ASSERT_TRUE(render(1));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "Off") << "\"UnSyncAll\" came after the deck's \"Sync\"";
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "Off");
    std::thread reordered([&] {
        press("/Engine/Sync/UnSyncAll");
        press("/Engine/Deck2/Sync");
    });
    reordered.join();
    ASSERT_TRUE(render(1));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync") << "the deck's \"Sync\" came last";

    // Presses from a controller thread while the engine renders and idles.
    toggle("/Engine/Sync/UnSyncAll", true);
    ASSERT_TRUE(render(2));
    std::atomic<bool> done { false };
    std::thread presser([&] {
        for (int i = 0; i < 40; ++i) {
            press("/Engine/Deck2/Sync");
            press("/Engine/Sync/UnSyncAll");
        }
        press("/Engine/Deck2/Sync");
        done = true;
    });
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return render(1) && done && text("/Engine/Deck2/SyncMode") == "BeatOrBarSync"; }));
    presser.join();
    ASSERT_TRUE(render(1));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync") << "the last press holds";

    // Following another device over the network, a synced deck's fader is locked.
    const auto speedEditable = [&](const char* path) {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return f && f->editable();
    };
    EXPECT_TRUE(speedEditable("/Engine/Deck2/Speed"));
    const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
    network->slave = true;
    sync().globalSyncControl()->setNetworkSyncControl(network);
    sync().updateSpeedSlidersEditableStatus();
    EXPECT_FALSE(speedEditable("/Engine/Deck2/Speed")) << "synced and following";
    toggle("/Engine/Sync/UnSyncAll", true);
    ASSERT_TRUE(render(1));
    EXPECT_TRUE(speedEditable("/Engine/Deck2/Speed")) << "unsynced, the fader is free";
    device.stop();
    device.setCallback(nullptr);
}

TEST_F(SyncEngine, TheSyncButtonByPreferenceDirectionAndPlayState)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("one.wav", 20.0, 124.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    const ulvo::refptr<TrackDeckControl> control = host->trackDeckControl();
    const ulvo::refptr<DeckSyncControl> deckSync = sync().activeDeckSyncControl(0);
    const auto decks0Tempo = [&] { return control->trackDeck()->tempo(); };

    press("/Engine/Deck1/Sync");
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "Off") << "nothing loaded: nothing happens";

    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return render(4) && control->canBeSynchronized() && std::fabs(decks0Tempo() - 124.0) < 0.01; }));

    struct Row {
        const char* name;
        int preference; // Bar, Beat, Tempo
        bool backward;
        bool playing;
        const char* state;
        bool master;
    };
    const Row rows[] = {
        { "paused, beat", 1, false, false, "BeatOrBarSync", false },
        { "paused, tempo", 2, false, false, "TempoSync", false },
        { "paused, bar", 0, false, false, "BeatOrBarSync", false },
        { "paused backwards, beat", 1, true, false, "TempoSync", false },
        { "playing, beat", 1, false, true, "BeatOrBarSync", true },
        { "playing, tempo", 2, false, true, "TempoSync", true },
    };
    for (const Row& row : rows) {
        setIndex(EnginePreference::SyncMode, row.preference);
        deckSync->disableSync();
        deckSync->setDirection(row.backward ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward);
        if (host->trackDeckIsPlaying() != row.playing) {
            press("/Engine/Deck1/Track/PlayPause");
            ASSERT_TRUE(testsupport::pumpUntil([&] { return render(2) && host->trackDeckIsPlaying() == row.playing; }))
                << row.name;
        }
        press("/Engine/Deck1/Sync");
        EXPECT_EQ(text("/Engine/Deck1/SyncMode"), row.state) << row.name;
        EXPECT_TRUE(on("/Engine/Deck1/SyncLEDState")) << row.name;
        EXPECT_EQ(deckSync->isMaster(), row.master) << row.name;
        EXPECT_EQ(on("/Engine/Deck1/DeckIsMaster"), row.master) << row.name;
        EXPECT_EQ(sync().masterSource() == SyncControlDefinitions::Deck1, row.master) << row.name;
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 124.0, 0.01) << row.name << ": the deck gives its tempo";
        ASSERT_TRUE(render(2));
        EXPECT_NEAR(sync().masterTempo(), 124.0, 0.01) << row.name << ": the clock follows";
        EXPECT_EQ(deckSync->canBeMaster(), !row.backward) << row.name;
    }
    press("/Engine/Deck1/Sync");
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "TempoSync") << "preference tempo: a second press keeps tempo sync";
    setIndex(EnginePreference::SyncMode, 0);
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "Off") << "a new preference switches a synced track deck off";
    EXPECT_FALSE(deckSync->isMaster());
    EXPECT_EQ(sync().masterSource(), SyncControlDefinitions::Global) << "the clock takes over";

    // The master tempo lock keeps the clock in the lead.
    press("/Engine/Deck1/Sync");
    EXPECT_TRUE(deckSync->isMaster());
    toggle("/Engine/Master/MasterTempoLock", true);
    EXPECT_EQ(sync().masterSource(), SyncControlDefinitions::Global);
    EXPECT_FALSE(deckSync->isMaster());
    EXPECT_FALSE(deckSync->canBeMaster());
    toggle("/Engine/Master/MasterTempoLock", false);
    // Unlocked, the playing synced deck leads again once it has been audible.
    const bool audible = sync().deckAudibleTimeCalculator(0)->audibleTime() > 0.0;
    EXPECT_EQ(sync().masterSource(), audible ? SyncControlDefinitions::Deck1 : SyncControlDefinitions::Global);

    sync().onQuit();
    deckSync->disableSync();
    press("/Engine/Deck1/Sync");
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "Off") << "after quitting the button does nothing";
    device.stop();
    device.setCallback(nullptr);
}

TEST_F(SyncEngine, StepButtonsAndTempiFromAControllerThreadKeepTheirOrderAndValues)
{
    build();
    engine->idle();
    setValue("/Engine/Master/MasterTempo", 120.4);
    ASSERT_NEAR(value("/Engine/Master/MasterTempo"), 120.4, 1e-4);
    // Pressed and released before the idle pass: one step all the same.
    std::thread controller([&] {
        toggle("/Engine/Master/IncrementMasterTempo", true);
        toggle("/Engine/Master/IncrementMasterTempo", false);
    });
    controller.join();
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 120.4, 1e-4) << "nothing happens on the controller thread";
    engine->idle();
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 121.0, 1e-4) << "the press steps once";
    advance(1.5);
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 121.0, 1e-4) << "a released button does not repeat";

    // The mirror then the tempo: the tempo written last holds.
    std::thread writer([&] {
        setValue("/Engine/Master/MasterTempoProxy", 130.0);
        setValue("/Engine/Master/MasterTempo", 125.0);
    });
    writer.join();
    engine->idle();
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 125.0, 1e-4);
    EXPECT_NEAR(value("/Engine/Master/MasterTempoProxy"), 125.0, 1e-4);
    EXPECT_NEAR(sync().globalSyncControl()->masterTempo(), 125.0, 1e-4);
}

TEST_F(SyncEngine, ExternalSyncSwitchesFromOtherThreadsAreTakenUpOnIdle)
{
    build();
    ASSERT_TRUE(sync().globalSyncControl()->isMaster());
    auto* tempo = qobject_cast<NormalizedFloatTranslator*>(translator("/Engine/Master/MasterTempo").get());
    ASSERT_TRUE(tempo);
    tempo->setEditable(false);
    std::thread network([&] { toggle(EnginePreference::SyncToExternal, true); });
    network.join();
    engine->idle();
    EXPECT_TRUE(tempo->editable()) << "the clock leads and nothing follows another device: the tempo is editable";
}

TEST_F(SyncEngine, WithoutANetworkTheStandInLeavesTheLeadingClocksTempoEditable)
{
    build();
    const ulvo::refptr<NetworkSyncControlBase> standIn = sync().networkSyncControl();
    ASSERT_TRUE(standIn) << "built without a network, the engine installs the stand-in";
    EXPECT_TRUE(standIn->isStandIn());
    EXPECT_EQ(sync().globalSyncControl()->networkSyncControl(), standIn);
    EXPECT_EQ(sync().globalSyncControl()->globalSyncable()->networkSyncControl(), standIn);
    EXPECT_FALSE(standIn->isSlave());
    EXPECT_FALSE(standIn->isMaster());
    EXPECT_FALSE(standIn->isAnyOtherDeviceMaster());
    EXPECT_EQ(standIn->tempo(), 0.0);
    EXPECT_EQ(standIn->getMasterBarPhaseDifference(), 0.0);
    sync().setupNetworkSyncControl(nullptr, nullptr);
    EXPECT_EQ(sync().networkSyncControl(), standIn) << "installed once";

    const char* const fields[] = { "/Engine/Master/MasterTempo", "/Engine/Master/MasterTempoProxy",
        "/Engine/Master/IncrementMasterTempo", "/Engine/Master/DecrementMasterTempo" };
    const auto editable = [&](const char* path) {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* c = dynamic_cast<const ExternalControllerTranslator*>(t.get());
        return c && c->editable();
    };
    ASSERT_TRUE(sync().globalSyncControl()->isMaster());
    for (const char* path : fields)
        EXPECT_TRUE(editable(path)) << path << ": the clock leads and nothing follows";
    // The stand-in's tempo (0) never reaches the master tempo.
    {
        OfflineDevice offline(engine.get());
        ASSERT_TRUE(offline.start());
        ASSERT_TRUE(renderThenIdle(offline.device, 8));
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 120.0, 1e-4);
        EXPECT_NEAR(sync().globalSyncControl()->globalSyncable()->tempo(), 120.0, 1e-9);
        EXPECT_GT(sync().globalSyncControl()->globalSyncable()->getCurrentBeat(), 0.0) << "the clock ran";
    }

    sync().globalSyncControl()->disableMaster();
    for (const char* path : fields)
        EXPECT_FALSE(editable(path)) << path << ": the clock does not lead";
    sync().globalSyncControl()->enableMaster();
    for (const char* path : fields)
        EXPECT_TRUE(editable(path)) << path << ": leading again";

    // A real control takes the stand-in's place once; the clock then
    // follows it, and a second one is refused.
    const ulvo::refptr<ScriptedNetworkSync> follower(new ScriptedNetworkSync);
    follower->slave = true;
    follower->networkTempo = 126.0;
    sync().globalSyncControl()->setNetworkSyncControl(follower);
    EXPECT_EQ(sync().globalSyncControl()->globalSyncable()->networkSyncControl().get(), follower.get());
    for (const char* path : fields)
        EXPECT_FALSE(editable(path)) << path << ": following another device";
    const ulvo::refptr<ScriptedNetworkSync> second(new ScriptedNetworkSync);
    sync().globalSyncControl()->setNetworkSyncControl(second);
    EXPECT_EQ(sync().globalSyncControl()->networkSyncControl().get(), follower.get()) << "the first real one stays";
}

// A scheduled switch to tempo sync that nobody would follow is discarded,
// unless another device on the network is synced and playing.
TEST_F(SyncEngine, AScheduledTempoSwitchIsKeptWhileAnotherNetworkDeviceIsSyncedAndPlaying)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("alone.wav", 30.0, 124.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    const auto render = [&](int blocks) { return renderThenIdle(offline.device, blocks); };
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    const ulvo::refptr<TrackDeckControl> control = host->trackDeckControl();
    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && control->canBeSynchronized(); }));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && host->trackDeckIsPlaying(); }));
    press("/Engine/Deck1/Sync");
    ASSERT_TRUE(render(2));
    const ulvo::refptr<DeckSyncControl> deckSync = sync().activeDeckSyncControl(0);
    ASSERT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
    ASSERT_TRUE(deckSync->isMaster());

    const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
    sync().globalSyncControl()->setNetworkSyncControl(network);
    ASSERT_EQ(sync().networkSyncControl().get(), network.get()) << "the root reads the clock's control";

    deckSync->scheduleSwitchToTempoSyncForIdleCall();
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync") << "nobody to follow: discarded";

    network->otherDeviceSyncedAndPlaying = true;
    deckSync->scheduleSwitchToTempoSyncForIdleCall();
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "TempoSync") << "another device follows: switched";
}

// A start from the cue point beside another synced deck that plays (a held
// CUE, a play-stutter) keeps only the tempo of the group: the deck's phase
// is its cue point's, not the master's.
TEST_F(SyncEngine, AStartFromTheCuePointBesideAPlayingSyncedDeckKeepsOnlyTheTempo)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString lead = griddedSine("lead.wav", 30.0, 124.0);
    const QString cued = griddedSine("cued.wav", 30.0, 124.0, 660.0);
    ASSERT_FALSE(lead.isEmpty() || cued.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    const auto render = [&](int blocks) { return renderThenIdle(offline.device, blocks); };
    leadWithTrackDeck(offline.device, lead);
    if (HasFatalFailure())
        return;
    using State = PlayPauseCueStutterMachine::StateId;
    const auto state = [&] { return engine->deckControl(1)->trackDeckControl()->playCueControl()->currentState(); };
    loadTrack("/Engine/Deck2/", cued);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return render(4) && on("/Engine/Deck2/Track/SongLoaded")
            && engine->deckControl(1)->trackDeckControl()->canBeSynchronized()
            && (state() == State::Paused || state() == State::PausedOnCuePoint);
    }));
    press("/Engine/Deck2/Sync");
    ASSERT_TRUE(render(2));
    ASSERT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");
    // On its cue point, then CUE held: it previews from there.
    press("/Engine/Deck2/Track/CueAction");
    ASSERT_TRUE(render(2));
    ASSERT_EQ(state(), State::PausedOnCuePoint);
    toggle("/Engine/Deck2/Track/CueAction", true);
    ASSERT_TRUE(render(2));
    ASSERT_EQ(state(), State::Cueing);
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "TempoSync") << "a held CUE";
    toggle("/Engine/Deck2/Track/CueAction", false);
    ASSERT_TRUE(render(2));

    // Playing in beat sync again, a play-stutter jumps back to the cue point.
    press("/Engine/Deck2/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && engine->deckControl(1)->trackDeckIsPlaying(); }));
    press("/Engine/Deck2/Sync");
    ASSERT_TRUE(render(2));
    ASSERT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");
    press("/Engine/Deck2/Track/PlayStutter");
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "TempoSync") << "a play-stutter";
    EXPECT_TRUE(on("/Engine/Deck1/DeckIsMaster")) << "the first deck still leads";
}

// A beat-synced deck alone that jumps to its cue point anchors the group's
// phase there: the clock that leads it (the master tempo locked) counts on
// from the cue point's beat.
TEST_F(SyncEngine, ABeatSyncedDeckAloneThatJumpsToItsCuePointAnchorsTheGroupsPhaseThere)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("alone.wav", 30.0, 120.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    const auto render = [&](int blocks) { return renderThenIdle(offline.device, blocks); };
    playBeatSyncedUnderTheLockedClock(offline.device, path);
    if (HasFatalFailure())
        return;
    const ulvo::refptr<TrackDeckControl> control = engine->deckControl(0)->trackDeckControl();
    // Some way into the bar (the deck's cue point is its first beat).
    const ulvo::refptr<GlobalSyncable> clock = sync().globalSyncControl()->globalSyncable();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const double phase = std::fmod(clock->getCurrentBeat(), 4.0);
        return render(1) && phase > 1.0 && phase < 3.0;
    }));
    ASSERT_EQ(control->playCueControl()->cueBeat(), 0.0);
    press("/Engine/Deck1/Track/CueAction");
    ASSERT_TRUE(render(1));
    const double phase = std::fmod(clock->getCurrentBeat(), 4.0);
    EXPECT_LT(phase, 0.1) << "the cue point's beat, 0, within a block: " << phase;
}

// The end of a scratch on the deck that leads the network, told by the
// scratch controls on the audio side (here: the rendering thread, between
// two blocks), while another device plays beat-synced and no other deck here
// does: the deck drops to tempo sync and the lead goes (urgently) to that
// device, in the idle pass that follows. Otherwise nothing happens.
TEST_F(SyncEngine, TheEndOfAScratchOnTheNetworksLeadingDeckHandsTheLeadOn)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("alone.wav", 30.0, 120.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    const auto render = [&](int blocks) { return renderThenIdle(offline.device, blocks); };
    playBeatSyncedUnderTheLockedClock(offline.device, path);
    if (HasFatalFailure())
        return;
    const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
    sync().globalSyncControl()->setNetworkSyncControl(network);
    network->otherDeviceSyncedAndPlaying = true;
    const ulvo::refptr<TrackDeck> deck = engine->deckControl(0)->trackDeckControl()->trackDeck();
    struct Row {
        bool leads;
        bool otherDeviceBeatSynced;
        bool handedOn;
    };
    for (const Row& row : { Row { false, true, false }, Row { true, false, false }, Row { true, true, true } }) {
        SCOPED_TRACE(
            std::string(row.leads ? "leads" : "follows") + (row.otherDeviceBeatSynced ? ", peer beat-synced" : ""));
        network->master = row.leads;
        network->otherDeviceBeatSynced = row.otherDeviceBeatSynced;
        network->masterStatusCalls.clear();
        network->delegations.clear();
        {
            const ulvo::RealtimeScope audio;
            deck->stopScratching();
            EXPECT_TRUE(
                !ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook) || audio.counts().clean())
                << "no allocation, free, lock wait or log";
        }
        EXPECT_TRUE(network->masterStatusCalls.empty()) << "nothing on the audio side";
        ASSERT_TRUE(render(1));
        if (!row.handedOn) {
            EXPECT_TRUE(network->masterStatusCalls.empty());
            EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
            continue;
        }
        EXPECT_FALSE(network->master);
        EXPECT_EQ(network->masterStatusCalls.front(), false);
        ASSERT_FALSE(network->delegations.empty());
        EXPECT_TRUE(network->delegations.front()) << "urgently";
        EXPECT_EQ(text("/Engine/Deck1/SyncMode"), "TempoSync");
    }
}

// While the global clock leads (the master tempo locked), a scheduled switch
// to tempo sync is carried out; with "/Configuration/ForceGlobalMaster" on,
// one that nobody would follow is dropped, as it is while a deck leads.
class ForcedGlobalMaster : public SyncEngine, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ForcedGlobalMaster, DecidesWhetherASwitchNobodyFollowsIsDroppedWhileTheClockLeads)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const bool forced = GetParam();
    map->registerProperty("/Configuration/ForceGlobalMaster",
        StringTranslator::createInitialState(forced ? "True" : "False", false), true);
    build();
    EXPECT_EQ(sync().forceGlobalMaster(), forced);
    EXPECT_EQ(on("/Engine/Master/MasterTempoLock"), forced) << "the setting starts the lock";
    const QString path = griddedSine("alone.wav", 30.0, 124.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    const auto render = [&](int blocks) { return renderThenIdle(offline.device, blocks); };
    playBeatSyncedUnderTheLockedClock(offline.device, path);
    if (HasFatalFailure())
        return;

    sync().activeDeckSyncControl(0)->scheduleSwitchToTempoSyncForIdleCall();
    ASSERT_TRUE(render(2));
    EXPECT_EQ(text("/Engine/Deck1/SyncMode"), forced ? "BeatOrBarSync" : "TempoSync");
}

INSTANTIATE_TEST_SUITE_P(Setting, ForcedGlobalMaster, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("On") : std::string("Off"); });

TEST_F(SyncEngine, ABeatTheClockRefusedOnTheAudioSideIsLoggedOnIdle)
{
    build();
    const ulvo::refptr<ulvo::SyncInfo> record = sync().globalSyncControl()->globalSyncable()->localSyncInfo();
    ASSERT_TRUE(record);
    record->setCurrentBeat(std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(record->hasProblems());
    testsupport::LogCapture log;
    engine->idle();
    bool logged = false;
    for (const testsupport::LogCapture::Entry& e : log.entries())
        logged = logged || (e.type == QtCriticalMsg && e.text.startsWith("beatphase broken:"));
    EXPECT_TRUE(logged);
    EXPECT_FALSE(record->hasProblems());
}

TEST_F(SyncEngine, TheLeadingClockFeedsMidiSyncOncePerBlock)
{
    build();
    const ulvo::refptr<RecordingMidiSync> midi(new RecordingMidiSync);
    sync().globalSyncControl()->globalSyncable()->setMidiSync(midi);
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    ASSERT_TRUE(device.renderOffline(4));
    engine->idle();
    const std::size_t before = midi->count();
    ASSERT_TRUE(device.renderOffline(100));
    device.stop();
    device.setCallback(nullptr);
    ASSERT_EQ(midi->count(), before + 100) << "one call per block";
    const std::vector<std::pair<double, double>> calls = midi->calls();
    const double step = 120.0 / (44100.0 * 60.0) * 512.0;
    for (std::size_t i = calls.size() - 99; i < calls.size(); ++i) {
        EXPECT_NEAR(calls[i].first - calls[i - 1].first, step, 1e-9) << i;
        EXPECT_EQ(calls[i].second, 120.0) << i;
    }
}

TEST_F(SyncEngine, InputsAFullHandOverDroppedAreLoggedOnIdle)
{
    build();
    std::thread controller([&] {
        for (std::size_t i = 0; i < SyncHandOver::kCapacity + 5; ++i)
            (void)sync().handOver({ SyncHandOver::Input::MidiSyncActive, 0, nullptr, 0.0 });
    });
    controller.join();
    testsupport::LogCapture log;
    engine->idle();
    bool logged = false;
    for (const testsupport::LogCapture::Entry& e : log.entries())
        logged = logged || (e.type == QtWarningMsg && e.text.contains("Sync inputs dropped: 5"));
    EXPECT_TRUE(logged);
}

// The pitch fader's tempo goes through the sync root: an unsynced deck plays
// it alone, a synced deck's becomes the master's and every synced deck's.
TEST_F(SyncEngine, AFaderMovePlaysOnItsDeckAndThroughSyncOnEverySyncedDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString first = griddedSine("first.wav", 30.0, 120.0);
    const QString second = griddedSine("second.wav", 30.0, 126.0, 660.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const QString paths[2] = { first, second };
    ulvo::refptr<TrackDeck> decks[2];
    for (int d = 0; d < 2; ++d) {
        const std::string node = "/Engine/Deck" + std::to_string(d + 1) + "/";
        const ulvo::refptr<DeckControl> host = engine->deckControl(d);
        const ulvo::refptr<TrackDeckControl> control = host->trackDeckControl();
        decks[d] = control->trackDeck();
        ASSERT_TRUE(host->activeDeckSyncControl()) << node;
        EXPECT_EQ(host->activeDeckSyncControl(), sync().deckSyncControl(d, MixerChannelControl::Track)) << node;
        EXPECT_EQ(host->activeDeckSyncControl(), sync().activeDeckSyncControl(d)) << node;
        loadTrack(node, paths[d]);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on(node + "Track/SongLoaded"); })) << node;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && control->canBeSynchronized(); })) << node;
    }
    press("/Engine/Deck1/Track/PlayPause");
    // The deck itself rolls once its first frames are streamed (under load
    // some blocks after the press): its beats are counted from then.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return render(4) && engine->deckControl(0)->trackDeckIsPlaying() && decks[0]->isPlaying(); }));
    const double masterBefore = sync().masterTempo();

    // Unsynced, at ±8 %: 0.75 is +4 %. The root learns the tempo, the deck plays it, nobody else moves.
    setPosition("/Engine/Deck1/Speed", 0.75f);
    EXPECT_NEAR(value("/Engine/Deck1/Track/CurrentBPM"), 124.8, 0.01);
    EXPECT_NEAR(sync().deckTempo(0), 124.8, 0.01) << "the root knows the fader's tempo";
    EXPECT_NEAR(sync().masterTempo(), masterBefore, 1e-9) << "an unsynced deck leaves the master alone";
    EXPECT_NEAR(value("/Engine/Deck2/Track/CurrentBPM"), 126.0, 0.01);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && std::fabs(decks[0]->tempo() - 124.8) < 0.01; }))
        << "the tempo reaches the playing deck";
    // Over a rendered stretch the deck's beats come at the new rate.
    const int blocks = 172;
    const double startBeat = decks[0]->getCurrentBeat();
    ASSERT_TRUE(render(blocks));
    const double beats = decks[0]->getCurrentBeat() - startBeat;
    EXPECT_NEAR(beats, 124.8 / 60.0 * blocks * 512.0 / 44100.0, 0.01) << "beats per rendered stretch";

    // Deck 1 plays and leads; deck 2, paused, takes its tempo.
    setIndex(EnginePreference::SyncMode, 1);
    press("/Engine/Deck1/Sync");
    press("/Engine/Deck2/Sync");
    ASSERT_TRUE(render(2));
    ASSERT_EQ(sync().masterSource(), SyncControlDefinitions::Deck1);
    ASSERT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync");
    EXPECT_NEAR(value("/Engine/Deck2/Track/CurrentBPM"), 124.8, 0.01) << "the follower took the master's tempo";
    const auto speedEditable = [&](const char* path) {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return f && f->editable();
    };
    ASSERT_TRUE(speedEditable("/Engine/Deck2/Speed")) << "a synced deck's fader moves unless it follows a device";

    // Either synced deck's fader sets the tempo of all: the follower's, then the leader's.
    struct Move {
        const char* fader;
        float position;
        double bpm;
    };
    const Move moves[] = {
        { "/Engine/Deck2/Speed", 0.8f, 126.0 * 1.048 }, // the follower's fader at +4.8 %
        { "/Engine/Deck1/Speed", 0.25f, 0.0 }, // the leader's fader at -4 % of whatever range it has by then
    };
    for (const Move& move : moves) {
        const auto queued = [&](int d) { return decks[d]->eventManager()->counts().queued; };
        const long before[2] = { queued(0), queued(1) };
        auto* fader = qobject_cast<NormalizedFloatTranslator*>(translator(move.fader).get());
        ASSERT_TRUE(fader) << move.fader;
        fader->setValue(move.position, TakeOver::kNone, 0);
        const std::string deck = std::string(move.fader).substr(0, 13);
        const double bpm = move.bpm > 0.0 ? move.bpm : value(deck + "/Track/CurrentBPM");
        // An idle pass before the next block: the clock still shows the old
        // group tempo, which must not win over the move.
        engine->idle();
        EXPECT_NEAR(value(deck + "/Track/CurrentBPM"), bpm, 0.01) << move.fader;
        EXPECT_NEAR(value("/Engine/Deck1/Track/CurrentBPM"), bpm, 0.01) << move.fader;
        EXPECT_NEAR(value("/Engine/Deck2/Track/CurrentBPM"), bpm, 0.01) << move.fader;
        EXPECT_NEAR(sync().deckTempo(0), bpm, 0.01) << move.fader;
        EXPECT_NEAR(sync().deckTempo(1), bpm, 0.01) << move.fader;
        EXPECT_NEAR(value("/Engine/Master/MasterTempo"), bpm, 0.01) << move.fader << ": the master tempo follows";
        // The relay comes back to the fader it started from and stops there:
        // a handful of events per deck, not one per round.
        for (int d = 0; d < 2; ++d)
            EXPECT_LE(queued(d) - before[d], 6) << move.fader << ", deck " << d + 1;
        // The same position again changes nothing anywhere.
        const long settled[2] = { queued(0), queued(1) };
        fader->setValue(move.position, TakeOver::kNone, 0);
        for (int d = 0; d < 2; ++d)
            EXPECT_EQ(queued(d), settled[d]) << move.fader << ", deck " << d + 1;
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            return render(1) && std::fabs(decks[0]->tempo() - bpm) < 0.01 && std::fabs(decks[1]->tempo() - bpm) < 0.01;
        })) << move.fader
            << ": both decks play it, not " << decks[0]->tempo() << " and " << decks[1]->tempo();
        ASSERT_TRUE(render(4));
        EXPECT_NEAR(sync().masterTempo(), bpm, 0.01) << move.fader << ": the clock follows";
    }
    device.stop();
    device.setCallback(nullptr);
}

// The deck container and the sync root name the same control for a deck:
// the root's answer for the deck's active type. With pad decks the root also
// holds a clip deck's and a drum deck's control per deck.
class SyncDeckTypes : public SyncEngine, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SyncDeckTypes, TheContainerAndTheRootAgreeOnTheActiveDecksSyncControl)
{
    build("2", false, GetParam());
    // Each row's configuration, from the row itself; its map must agree.
    const bool padDecks = std::string(GetParam()) == "ULVODJ";
    EXPECT_EQ(Configuration::isULVODJ(map.get()), padDecks);
    for (int d = 0; d < 2; ++d) {
        const ulvo::refptr<DeckControl> host = engine->deckControl(d);
        ASSERT_EQ(host->activeDeckType(), MixerChannelControl::Track);
        const ulvo::refptr<DeckSyncControl> control = host->activeDeckSyncControl();
        ASSERT_TRUE(control) << d;
        EXPECT_EQ(control, sync().activeDeckSyncControl(static_cast<unsigned long>(d))) << d;
        EXPECT_EQ(control, sync().deckSyncControl(static_cast<unsigned long>(d), MixerChannelControl::Track)) << d;
        for (const MixerChannelControl::DspType type : { MixerChannelControl::DivirOdodaz, MixerChannelControl::ZIR }) {
            const ulvo::refptr<DeckSyncControl> pad = sync().deckSyncControl(static_cast<unsigned long>(d), type);
            if (padDecks)
                EXPECT_TRUE(pad && pad != control) << d << " " << type << ": a control of its own";
            else
                EXPECT_EQ(pad, control) << d << " " << type << ": only the track deck's";
        }
        // The pad decks hold the root's controls of their types.
        EXPECT_EQ(host->djSamplerControl() != nullptr, padDecks) << d;
        EXPECT_EQ(host->zirControl() != nullptr, padDecks) << d;
        if (padDecks) {
            EXPECT_EQ(host->djSamplerControl()->deckSyncControl(),
                sync().deckSyncControl(static_cast<unsigned long>(d), MixerChannelControl::DivirOdodaz))
                << d;
            EXPECT_EQ(host->zirControl()->deckSyncControl(),
                sync().deckSyncControl(static_cast<unsigned long>(d), MixerChannelControl::ZIR))
                << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, SyncDeckTypes, ::testing::Values("KS05", "ULVODJ"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A pitch fader written on a controller thread is heard on the idle thread:
// the sync root and the deck learn the tempo there, never on the writer's.
TEST_F(SyncEngine, AFaderMovedOnAControllerThreadReachesTheRootOnIdle)
{
    build();
    ASSERT_TRUE(map->isIdleThread());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    ASSERT_TRUE(device.renderOffline(4));
    engine->idle();
    const ulvo::refptr<TrackDeck> deck = engine->deckControl(0)->trackDeckControl()->trackDeck();
    const double before = sync().deckTempo(0);
    const long queuedBefore = deck->eventManager()->counts().queued;
    const double bpmBefore = value("/Engine/Deck1/Track/CurrentBPM");
    ASSERT_GT(bpmBefore, 0.0);
    // Two moves in a row: the last one stands.
    std::thread controller([&] {
        setPosition("/Engine/Deck1/Speed", 0.25f);
        setPosition("/Engine/Deck1/Speed", 0.75f);
    });
    controller.join();
    EXPECT_EQ(sync().deckTempo(0), before) << "the root heard nothing on the controller thread";
    EXPECT_EQ(deck->eventManager()->counts().queued, queuedBefore) << "nor did the deck";
    const double expected = bpmBefore * 1.04;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        engine->idle();
        return std::fabs(sync().deckTempo(0) - expected) < 0.01;
    })) << "the root learns the fader's tempo on idle, not "
        << sync().deckTempo(0);
    EXPECT_NEAR(value("/Engine/Deck1/Track/CurrentBPM"), expected, 0.01);
    EXPECT_GT(deck->eventManager()->counts().queued, queuedBefore) << "the deck is told on idle";
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return device.renderOffline(1) && std::fabs(deck->tempo() - expected) < 0.01;
    })) << "the deck plays the last move, not "
        << deck->tempo();
    device.stop();
    device.setCallback(nullptr);
}

// The block applies a deck's queued commands ahead of its sync step only
// while the mixer renders that deck: one taken out of its channel's source
// slot keeps them until it renders there again.
TEST_F(SyncEngine, ADeckOutOfItsMixerSlotKeepsItsCommandsUntilItRendersAgain)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("slot.wav", 30.0, 120.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::refptr<TrackDeckControl> control = engine->deckControl(0)->trackDeckControl();
    const ulvo::refptr<TrackDeck> deck = control->trackDeck();
    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on("/Engine/Deck1/Track/SongLoaded"); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && control->canBeSynchronized(); }));
    ASSERT_NEAR(deck->tempo(), 120.0, 0.01);

    MixerChannel* const channel = engine->mixer()->mixer()->mixerChannel(0);
    ASSERT_TRUE(channel);
    ASSERT_EQ(channel->dspInSlot(MixerChannel::kSourceSlot), deck.get());
    channel->setDspToSlot(nullptr, MixerChannel::kSourceSlot);
    control->tempoChanged(126.0);
    ASSERT_TRUE(render(8));
    EXPECT_NEAR(deck->tempo(), 120.0, 0.01) << "a deck the mixer does not render takes no command up";

    channel->setDspToSlot(deck.get(), MixerChannel::kSourceSlot);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && std::fabs(deck->tempo() - 126.0) < 0.01; }))
        << "back in its slot, the deck plays the tempo queued meanwhile, not " << deck->tempo();
    device.stop();
    device.setCallback(nullptr);
}

// A master tempo set while the master deck has not yet played it (its
// commands wait) stands: the clock's older copy does not put it back.
TEST_F(SyncEngine, AMasterTempoTheMasterDeckTakesLateIsNotRevertedByTheClock)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build();
    const QString path = griddedSine("late.wav", 30.0, 120.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::refptr<TrackDeckControl> control = engine->deckControl(0)->trackDeckControl();
    const ulvo::refptr<TrackDeck> deck = control->trackDeck();
    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on("/Engine/Deck1/Track/SongLoaded"); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && control->canBeSynchronized(); }));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && engine->deckControl(0)->trackDeckIsPlaying(); }));
    setIndex(EnginePreference::SyncMode, 1);
    press("/Engine/Deck1/Sync");
    ASSERT_TRUE(render(2));
    ASSERT_EQ(sync().masterSource(), SyncControlDefinitions::Deck1);
    ASSERT_NEAR(sync().masterTempo(), 120.0, 0.01);

    // Out of its mixer slot the deck keeps its commands: the clock still has 120.
    MixerChannel* const channel = engine->mixer()->mixer()->mixerChannel(0);
    ASSERT_TRUE(channel);
    channel->setDspToSlot(nullptr, MixerChannel::kSourceSlot);
    setValue("/Engine/Master/MasterTempo", 123.0);
    ASSERT_TRUE(render(8));
    EXPECT_NEAR(sync().masterTempo(), 120.0, 0.01) << "the master deck has not played the new tempo";
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 123.0, 0.01) << "the move stands";

    channel->setDspToSlot(deck.get(), MixerChannel::kSourceSlot);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return render(1) && std::fabs(deck->tempo() - 123.0) < 0.01 && std::fabs(sync().masterTempo() - 123.0) < 0.01;
    })) << "the deck and the clock take it up, not "
        << deck->tempo() << " and " << sync().masterTempo();
    ASSERT_TRUE(render(4));
    EXPECT_NEAR(value("/Engine/Master/MasterTempo"), 123.0, 0.01);
    device.stop();
    device.setCallback(nullptr);
}

// The internal-mixer rule of a playing, synchronisable deck over its mixer
// channel: the fader, the channel's crossfader side and the crossfader.
// Each row starts from 3 s heard, then holds its mixer state for its time.
TEST_F(SyncEngine, TheInternalMixerRuleHoldsAnInaudibleDecksTimeForFiveSeconds)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    enginetest::configure(*map, "CrossFader", "True");
    enginetest::configure(*map, "ChannelVolumeControl", "True");
    build();
    const QString path = griddedSine("heard.wav", 30.0, 120.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::refptr<DeckControl> deck = engine->deckControl(0);
    const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && on("/Engine/Deck1/Track/SongLoaded"); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && control->canBeSynchronized(); }));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && deck->isPlaying(); }));

    const std::string fader = "/Engine/Mixer/Channel1/Volume/Level";
    const std::string left = "/Engine/Mixer/Channel1/Crossfader/SendLeft";
    const std::string right = "/Engine/Mixer/Channel1/Crossfader/SendRight";
    const std::string crossfader = "/Engine/Mixer/Crossfader/Position";
    ASSERT_TRUE(translator(fader) && translator(left) && translator(right) && translator(crossfader));
    enum Side { Left, Right, Neither };
    struct Mix {
        float fader;
        Side side;
        float crossfader;
    };
    const Mix heard { 0.8f, Left, 0.0f };
    const auto apply = [&](const Mix& mix) {
        toggle(left, mix.side == Left);
        toggle(right, mix.side == Right);
        setPosition(fader, mix.fader);
        setPosition(crossfader, mix.crossfader);
    };
    struct Row {
        const char* name;
        Mix mix;
        std::vector<double> steps; // seconds, each one step of the rule
        double audible;
        double inaudible;
    };
    const Row rows[] = {
        { "heard on the left side", heard, { 4.0 }, 7.0, 0.0 },
        { "heard on the right side", { 0.8f, Right, 1.0f }, { 4.0 }, 7.0, 0.0 },
        { "a fader just above closed", { 0.0081f, Left, 0.0f }, { 4.0 }, 7.0, 0.0 },
        { "a closed fader for 4 s keeps the time", { 0.008f, Left, 0.0f }, { 4.0 }, 3.0, 4.0 },
        { "a closed fader for 6 s resets it", { 0.008f, Left, 0.0f }, { 6.0 }, 0.0, 6.0 },
        { "a fader at 0 for exactly 5 s keeps it", { 0.0f, Left, 0.0f }, { 2.5, 2.5 }, 3.0, 5.0 },
        { "a fader at 0 past 5 s resets it", { 0.0f, Left, 0.0f }, { 2.5, 2.5, 0.1 }, 0.0, 5.1 },
        { "neither side for 4 s keeps the time", { 0.8f, Neither, 0.5f }, { 4.0 }, 3.0, 4.0 },
        { "neither side for 6 s resets it", { 0.8f, Neither, 0.5f }, { 6.0 }, 0.0, 6.0 },
        { "the left side with the crossfader right", { 0.8f, Left, 1.0f }, { 6.0 }, 0.0, 6.0 },
        { "the right side with the crossfader left", { 0.8f, Right, 0.0f }, { 4.0 }, 3.0, 4.0 },
        { "the left side at a gain of 0.06", { 0.8f, Left, 0.94f }, { 4.0 }, 7.0, 0.0 },
        { "the left side at a gain of 0.04", { 0.8f, Left, 0.96f }, { 4.0 }, 3.0, 4.0 },
    };
    for (const Row& row : rows) {
        const ulvo::refptr<DeckAudibleTimeCalculator> calculator(
            new DeckAudibleTimeCalculator(0, ulvo::refptr<MixerControl>(engine->mixer()), deck));
        apply(heard);
        ASSERT_TRUE(calculator->isDeckAudibleFromMixerChannel() && calculator->isDeckAudibleFromCrossfader())
            << row.name;
        calculator->calculateAudibleTimeForInternalMixerMode(3.0);
        apply(row.mix);
        for (const double step : row.steps)
            calculator->calculateAudibleTimeForInternalMixerMode(step);
        EXPECT_NEAR(calculator->audibleTime(), row.audible, 1e-9) << row.name;
        EXPECT_NEAR(calculator->inaudibleTime(), row.inaudible, 1e-9) << row.name;
    }

    // Heard again, the inaudible time starts over: 4 s away, 1 s heard, 4 s away.
    const ulvo::refptr<DeckAudibleTimeCalculator> calculator(
        new DeckAudibleTimeCalculator(0, ulvo::refptr<MixerControl>(engine->mixer()), deck));
    const Mix closed { 0.0f, Left, 0.0f };
    for (const Mix& mix : { heard, closed, heard, closed }) {
        apply(mix);
        calculator->calculateAudibleTimeForInternalMixerMode(mix.fader > 0.0f ? 1.0 : 4.0);
    }
    EXPECT_NEAR(calculator->audibleTime(), 2.0, 1e-9);
    EXPECT_NEAR(calculator->inaudibleTime(), 4.0, 1e-9);

    // A stopped deck starts again from 0; its inaudible time stays as it was.
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && !deck->isPlaying(); }));
    calculator->calculateAudibleTimeForInternalMixerMode(1.0);
    EXPECT_EQ(calculator->audibleTime(), 0.0);
    EXPECT_NEAR(calculator->inaudibleTime(), 4.0, 1e-9);
    device.stop();
    device.setCallback(nullptr);
}

// A touch on the deck's jog wheel, or a scratch on its motorised platter,
// takes a playing deck out of beat sync and out of the lead.
class SyncScratchTouch : public SyncEngine, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SyncScratchTouch, TouchingAPlayingSyncedDeckDropsBeatSyncAndTheLead)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const bool motorized = GetParam();
    build("2", motorized);
    const std::string touch
        = motorized ? "/Engine/Deck1/MotorizedPlatterScratch" : "/Engine/Deck1/ExternalScratchWheelTouch";
    ASSERT_TRUE(translator(touch)) << "the scratch source registers " << touch;
    const QString path = griddedSine("one.wav", 20.0, 124.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    const ulvo::refptr<TrackDeckControl> control = host->trackDeckControl();
    const ulvo::refptr<DeckSyncControl> deckSync = sync().activeDeckSyncControl(0);
    loadTrack("/Engine/Deck1/", path);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && control->canBeSynchronized(); }));
    setIndex(EnginePreference::SyncMode, 1);
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(2) && host->trackDeckIsPlaying(); }));
    press("/Engine/Deck1/Sync");
    ASSERT_EQ(text("/Engine/Deck1/SyncMode"), "BeatOrBarSync");
    ASSERT_TRUE(deckSync->isMaster());

    toggle(touch, true);
    EXPECT_EQ(text("/Engine/Deck1/SyncMode").toStdString(), "TempoSync") << touch;
    EXPECT_TRUE(on("/Engine/Deck1/SyncLEDState")) << "still synced";
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster")) << touch;
    EXPECT_FALSE(deckSync->isMaster()) << touch;
    toggle(touch, false);
    ASSERT_TRUE(render(2));

    // A touch from a controller thread is carried out on idle.
    deckSync->disableSync();
    press("/Engine/Deck1/Sync");
    ASSERT_EQ(text("/Engine/Deck1/SyncMode").toStdString(), "BeatOrBarSync");
    std::thread controller([&] { toggle(touch, true); });
    controller.join();
    EXPECT_EQ(text("/Engine/Deck1/SyncMode").toStdString(), "BeatOrBarSync") << "nothing on the controller thread";
    engine->idle();
    EXPECT_EQ(text("/Engine/Deck1/SyncMode").toStdString(), "TempoSync") << touch;
    toggle(touch, false);
    ASSERT_TRUE(render(2));
    device.stop();
    device.setCallback(nullptr);
}

INSTANTIATE_TEST_SUITE_P(JogAndPlatter, SyncScratchTouch, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MotorizedPlatter" : "JogWheel"; });

namespace
{

// How far apart two beats are within a cycle of `period` beats (1: within
// the beat, 4: within the bar), either way round.
double cyclicDistance(double a, double b, double period)
{
    const auto wrap = [period](double beat) { return beat - period * std::floor(beat / period); };
    const double d = std::fabs(wrap(a) - wrap(b));
    return std::fmin(d, period - d);
}

// The drum deck shown on its deck switches its own sync on and makes the
// deck's "Sync" editable; hidden again, its sync is off and "Sync" locked.
TEST_F(SyncEngine, ADrumDeckShownAndHiddenSwitchesItsSyncAndTheSyncButton)
{
    build("2", false, "ULVODJ");
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    const ulvo::refptr<ZIRControl> drums = host->zirControl();
    ASSERT_TRUE(drums);
    const ulvo::refptr<DeckSyncControl> control = drums->deckSyncControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control, sync().deckSyncControl(0, MixerChannelControl::ZIR));
    for (const ulvo::refptr<ZIRPadControl>& pad : drums->pads())
        EXPECT_EQ(pad->deckSyncControl(), control) << "the pads share it";
    const ulvo::refptr<StringListTranslator> type
        = translatorOf<StringListTranslator>(map->findProperty("/Engine/Deck1/Type"));
    const ulvo::refptr<ActionTriggerTranslator> button
        = translatorOf<ActionTriggerTranslator>(map->findProperty("/Engine/Deck1/Sync"));
    ASSERT_TRUE(type && button);
    EXPECT_FALSE(control->syncEnabled());
    // The control's syncable is the drum deck's instance: in the sync groups
    // while the drum deck plays in the channel, out of them while hidden.
    const ulvo::refptr<ulvo::Syncable> instance = control->syncable();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance.get(), static_cast<ulvo::Syncable*>(drums->zqInstance()));
    const ulvo::refptr<ulvo::Syncable> track = sync().deckSyncControl(0, MixerChannelControl::Track)->syncable();
    ASSERT_TRUE(track);
    ulvo::SyncUpdater& updater = *engine->syncUpdater();
    const auto inAnyGroup = [&](const ulvo::refptr<ulvo::Syncable>& s) {
        return updater.group(0)->holds(s) || updater.group(1)->holds(s);
    };
    EXPECT_TRUE(inAnyGroup(track));
    type->setCurrentIdx(MixerChannelControl::ZIR);
    ASSERT_EQ(host->activeDeckType(), MixerChannelControl::ZIR);
    EXPECT_TRUE(drums->isActive());
    EXPECT_TRUE(control->syncEnabled()) << "shown";
    EXPECT_TRUE(button->editable());
    EXPECT_TRUE(updater.group(0)->holds(instance)) << "synced: in the main group";
    type->setCurrentIdx(MixerChannelControl::Track);
    ASSERT_EQ(host->activeDeckType(), MixerChannelControl::Track);
    EXPECT_FALSE(control->syncEnabled()) << "hidden";
    EXPECT_FALSE(drums->isActive());
    EXPECT_FALSE(inAnyGroup(instance)) << "the hidden drum deck is out";
    EXPECT_TRUE(updater.group(1)->holds(track)) << "the unsynced track deck leads its own group";
    // Play and stop tell the instance whether the master phase runs.
    drums->updateSyncState(true);
    EXPECT_FALSE(drums->zqInstance()->masterPhaseStopped());
    drums->updateSyncState(false);
    EXPECT_TRUE(drums->zqInstance()->masterPhaseStopped());
    EXPECT_FALSE(control->isMaster());
}

// A deck shows one type at a time: the shown type's syncable sits in the
// groups by its sync state, the hidden ones' are in none. A track deck that
// led its own group leaves it whole, master seat and membership.
TEST_F(SyncEngine, AShownPadDeckTakesTheTrackDecksSyncableOutOfTheGroups)
{
    build("2", false, "ULVODJ");
    ulvo::SyncUpdater& updater = *engine->syncUpdater();
    const auto groupsHolding = [&](const ulvo::refptr<ulvo::Syncable>& s) {
        std::vector<int> held;
        for (int g = 0; g < 5; ++g) {
            if (updater.group(static_cast<unsigned long>(g))->holds(s))
                held.push_back(g);
        }
        return held;
    };
    const ulvo::refptr<StringListTranslator> type
        = translatorOf<StringListTranslator>(map->findProperty("/Engine/Deck1/Type"));
    ASSERT_TRUE(type);
    const ulvo::refptr<ulvo::Syncable> track = sync().deckSyncControl(0, MixerChannelControl::Track)->syncable();
    ASSERT_TRUE(track);
    using Groups = std::vector<int>;
    for (const MixerChannelControl::DspType pad : { MixerChannelControl::DivirOdodaz, MixerChannelControl::ZIR }) {
        SCOPED_TRACE(pad);
        const ulvo::refptr<DeckSyncControl> control = sync().deckSyncControl(0, pad);
        const ulvo::refptr<ulvo::Syncable> instance = control->syncable();
        ASSERT_TRUE(instance);
        EXPECT_EQ(groupsHolding(track), Groups { 1 }) << "the unsynced track deck leads its own group";
        type->setCurrentIdx(pad);
        EXPECT_TRUE(control->syncEnabled());
        EXPECT_EQ(groupsHolding(instance), Groups { 0 }) << "the shown pad deck syncs in the main group";
        EXPECT_EQ(groupsHolding(track), Groups {}) << "the hidden track deck is in no group, as master or member";
        type->setCurrentIdx(MixerChannelControl::Track);
        EXPECT_EQ(groupsHolding(instance), Groups {}) << "the hidden pad deck is in no group";
    }
    EXPECT_EQ(groupsHolding(track), Groups { 1 });
}

// A shown drum deck synced beside a playing track deck, on the real sync
// engine: started by its "Play" toggle it follows the track deck, which
// keeps the lead, in tempo and on the beat (no phase reset while another
// synced deck plays); when the track deck stops, the playing drum deck takes
// the lead at the same tempo; started again alone, its pattern begins from
// beat 0.
TEST_F(SyncEngine, ASyncedDrumDeckBesideATrackDeckFollowsItsLeadAndTakesItOver)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build("2", false, "ULVODJ");
    const QString path = griddedSine("lead.wav", 30.0, 126.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };

    const ulvo::refptr<TrackDeck> track = engine->deckControl(0)->trackDeckControl()->trackDeck();
    ASSERT_NO_FATAL_FAILURE(leadWithTrackDeck(device, path));

    const ulvo::refptr<ZIRControl> drums = engine->deckControl(1)->zirControl();
    ASSERT_TRUE(drums);
    ZqVantorInstance& instance = *drums->zqInstance();
    setIndex("/Engine/Deck2/Type", MixerChannelControl::ZIR);
    ASSERT_TRUE(render(1));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync") << "shown, the drum deck syncs";
    // The track deck's beat within the bar and the drum pattern's.
    const auto apart = [&] { return cyclicDistance(track->beatToSyncTo(), instance.getCurrentBeat(), 4.0); };
    toggle("/Engine/Deck2/ZIR/Play", true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && drums->sequencerPlaying(); }));
    ASSERT_TRUE(render(8));
    EXPECT_NEAR(instance.getBeatsPerMinute(), 126.0, 0.01) << "the drum deck plays at the lead's tempo";
    EXPECT_TRUE(on("/Engine/Deck1/DeckIsMaster")) << "the playing track deck keeps the lead";
    EXPECT_FALSE(on("/Engine/Deck2/DeckIsMaster"));
    for (int b = 0; b < 40; ++b) {
        ASSERT_TRUE(render(1));
        EXPECT_LT(apart(), 0.01) << "the pattern plays on the lead's beat, block " << b;
    }

    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && !engine->deckControl(0)->trackDeckIsPlaying(); }));
    ASSERT_TRUE(render(2));
    EXPECT_TRUE(on("/Engine/Deck2/DeckIsMaster")) << "the playing drum deck takes the lead";
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster"));
    EXPECT_NEAR(sync().masterTempo(), 126.0, 0.01);
    EXPECT_NEAR(instance.getBeatsPerMinute(), 126.0, 0.01);

    // Stopped and started again with no other synced deck playing: from beat 0.
    toggle("/Engine/Deck2/ZIR/Play", true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && !drums->sequencerPlaying(); }));
    ASSERT_TRUE(render(20));
    toggle("/Engine/Deck2/ZIR/Play", true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && drums->sequencerPlaying(); }));
    // The group's beat went back to 0 with the start (a block at 126 BPM
    // is 0.024 beats; the group had run for seconds before).
    const double groupBeat
        = engine->syncUpdater()->group(SyncControlDefinitions::MainGroup)->syncInfo()->getCurrentBeat();
    EXPECT_GE(groupBeat, 0.0);
    EXPECT_LT(groupBeat, 0.1) << "the main group starts again from beat 0";
    EXPECT_LT(instance.getCurrentBeat(), 0.1) << "and the pattern from the bar's first beat";
    device.stop();
    device.setCallback(nullptr);
}

// A leading track deck whose Play waits for its first streamed frames (held
// back by a slow drive) does not lead a still beat: a drum deck started
// meanwhile plays on at the lead's tempo with the group counting on; once
// the frames come and the lead rolls, the group's beat is the lead's again
// and the pattern plays on it.
TEST_F(SyncEngine, ADrumDeckStartedWhileTheLeadWaitsForItsFramesPlaysOnUntilTheLeadRolls)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build("2", false, "ULVODJ");
    const QString path = griddedSine("lead.wav", 30.0, 126.0);
    ASSERT_FALSE(path.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::SyncInfo& group = *engine->syncUpdater()->group(SyncControlDefinitions::MainGroup)->syncInfo();

    const ulvo::refptr<TrackDeck> track = engine->deckControl(0)->trackDeckControl()->trackDeck();
    ASSERT_NO_FATAL_FAILURE(leadWithTrackDeck(device, path));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return render(1) && !engine->deckControl(0)->trackDeckIsPlaying() && !track->isPlaying(); }));

    // The audio from about 11 s on (16-bit stereo) is held back; the paused
    // lead moves to beat 40 (19 s in), where nothing is streamed yet.
    const HoldEnds holdEnds { *reads };
    reads->hold(2 * 1024 * 1024);
    ASSERT_TRUE(track->eventManager()->scheduleEventForAudio(InstantDoubleEvents::Jump::create(40.0)));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && std::fabs(track->beatInfo().beat - 40.0) < 0.1; }));
    sync().activeDeckSyncControl(0)->requestThisAsMaster();
    ASSERT_TRUE(render(1));
    ASSERT_TRUE(on("/Engine/Deck1/DeckIsMaster"));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && engine->deckControl(0)->trackDeckIsPlaying(); }));
    ASSERT_TRUE(render(4));
    ASSERT_FALSE(track->isPlaying()) << "the lead's Play waits for its frames";

    const ulvo::refptr<ZIRControl> drums = engine->deckControl(1)->zirControl();
    ASSERT_TRUE(drums);
    ZqVantorInstance& instance = *drums->zqInstance();
    setIndex("/Engine/Deck2/Type", MixerChannelControl::ZIR);
    ASSERT_TRUE(render(1));
    // Started beside a lead that counts as playing, the pattern comes in
    // on the group's beat: within a bar (164 blocks) of a group that moves.
    toggle("/Engine/Deck2/ZIR/Play", true);
    int blocks = 0;
    for (; blocks < 400 && !drums->sequencerPlaying(); ++blocks)
        ASSERT_TRUE(render(1));
    ASSERT_TRUE(drums->sequencerPlaying()) << "the drum deck starts within " << blocks << " blocks";
    ASSERT_TRUE(render(2));
    EXPECT_TRUE(on("/Engine/Deck1/DeckIsMaster")) << "the waiting track deck keeps the lead";
    EXPECT_NEAR(instance.getBeatsPerMinute(), 126.0, 0.01) << "the drum deck plays at the lead's tempo";
    // A block of 512 frames at 126 BPM is 0.0244 beats: the group and the
    // pattern move on by that each block, as long as the lead waits.
    const double step = 512.0 * 126.0 / (60.0 * 44100.0);
    double groupBefore = group.getCurrentBeat();
    double patternBefore = instance.getCurrentBeat();
    for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(render(1));
        ASSERT_FALSE(track->isPlaying());
        EXPECT_NEAR(group.getCurrentBeat() - groupBefore, step, 1e-6) << "the group counts on, block " << b;
        const double moved = std::fmod(instance.getCurrentBeat() - patternBefore + 4.0, 4.0);
        EXPECT_NEAR(moved, step, 0.002) << "the pattern plays on, block " << b;
        groupBefore = group.getCurrentBeat();
        patternBefore = instance.getCurrentBeat();
    }

    // The frames come: the lead rolls and the group takes its beat again.
    reads->release();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && track->isPlaying(); }));
    const auto groupFollowsTrack
        = [&] { return cyclicDistance(group.getCurrentBeat(), track->beatToSyncTo(), 1.0) < 0.035; };
    const auto apart = [&] { return cyclicDistance(track->beatToSyncTo(), instance.getCurrentBeat(), 4.0); };
    ASSERT_TRUE(render(8));
    EXPECT_TRUE(on("/Engine/Deck1/DeckIsMaster")) << "the rolling track deck leads";
    EXPECT_FALSE(on("/Engine/Deck2/DeckIsMaster"));
    for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(render(1));
        EXPECT_TRUE(groupFollowsTrack()) << "the group's beat is the lead's, block " << b;
        EXPECT_LT(apart(), 0.01) << "the pattern plays on the lead's beat, block " << b;
    }
    device.stop();
    device.setCallback(nullptr);
}

// The clip deck beside a playing track deck that leads: a launched loop
// plays at the lead's tempo and neither takes the lead nor moves the main
// group's beat; when the track deck stops, the playing clip deck takes the
// lead; stopped and started again alone by "GlobalPlay", it starts the main
// group from beat 0.
TEST_F(SyncEngine, ASyncedClipDeckBesideATrackDeckFollowsItsLeadAndTakesItOver)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    build("2", false, "ULVODJ");
    const QString lead = griddedSine("lead.wav", 30.0, 126.0);
    const QString clip = deckcontroltest::soxSine(folder, "clip.wav", 4.8, 220.0);
    ASSERT_FALSE(lead.isEmpty());
    ASSERT_FALSE(clip.isEmpty());
    OfflineDevice offline(engine.get());
    ASSERT_TRUE(offline.start());
    ulvoNullAudioDevice& device = offline.device;
    const auto render = [&](int blocks) { return renderThenIdle(device, blocks); };
    const ulvo::SyncInfo& group = *engine->syncUpdater()->group(SyncControlDefinitions::MainGroup)->syncInfo();

    const ulvo::refptr<TrackDeck> track = engine->deckControl(0)->trackDeckControl()->trackDeck();
    ASSERT_NO_FATAL_FAILURE(leadWithTrackDeck(device, lead));

    const ulvo::refptr<DJSamplerControl> clips = engine->deckControl(1)->djSamplerControl();
    ASSERT_TRUE(clips);
    ZqVantorInstance& instance = *clips->zqInstance();
    setIndex("/Engine/Deck2/Type", MixerChannelControl::DivirOdodaz);
    qobject_cast<StringTranslator*>(translator("/Engine/Deck2/Sampler/Pad1/NewSamplePath").get())->setString(clip);
    ASSERT_TRUE(on("/Engine/Deck2/Sampler/Pad1/Filled"));
    // The deck host hands the clip deck the engine's track-data factory.
    const ulvo::refptr<ITrackData> clipData = clips->pads()[0]->trackData();
    ASSERT_TRUE(clipData) << "the pad holds its clip's track data";
    EXPECT_EQ(clipData->path(), clip);
    // The pad's stretcher takes the clip up over two idle passes.
    ASSERT_TRUE(render(4));
    EXPECT_EQ(text("/Engine/Deck2/SyncMode"), "BeatOrBarSync") << "shown, the clip deck syncs";
    auto* play = qobject_cast<IntegerTranslator*>(translator("/Engine/Deck2/Sampler/Pad1/Play").get());
    ASSERT_TRUE(play);
    // The group's beat is the last block's start, the track deck's its end:
    // a block (0.024 beats at 126 BPM) apart.
    const auto groupFollowsTrack
        = [&] { return cyclicDistance(group.getCurrentBeat(), track->beatToSyncTo(), 1.0) < 0.035; };
    ASSERT_TRUE(render(1));
    ASSERT_TRUE(groupFollowsTrack());
    const double before = group.getCurrentBeat();
    play->setUnnormalized(127);
    play->setUnnormalized(0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && clips->isPlaying(); }));
    ASSERT_TRUE(render(8));
    EXPECT_NEAR(instance.getBeatsPerMinute(), 126.0, 0.01) << "the clip deck plays at the lead's tempo";
    EXPECT_TRUE(on("/Engine/Deck1/DeckIsMaster")) << "the playing track deck keeps the lead";
    EXPECT_FALSE(on("/Engine/Deck2/DeckIsMaster"));
    EXPECT_GT(group.getCurrentBeat(), before) << "the launch left the group's beat alone";
    EXPECT_TRUE(groupFollowsTrack());

    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(4) && !engine->deckControl(0)->trackDeckIsPlaying(); }));
    ASSERT_TRUE(render(2));
    EXPECT_TRUE(on("/Engine/Deck2/DeckIsMaster")) << "the playing clip deck takes the lead";
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster"));
    EXPECT_NEAR(sync().masterTempo(), 126.0, 0.01);

    // Stopped and started again alone (both edges of "GlobalPlay" act: the
    // press stops, the release starts): the main group from beat 0.
    toggle("/Engine/Deck2/Sampler/GlobalPlay", true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && !clips->isPlaying(); }));
    ASSERT_TRUE(render(20));
    EXPECT_FALSE(on("/Engine/Deck2/DeckIsMaster")) << "stopped, it gives the lead up";
    ASSERT_GT(group.getCurrentBeat(), 1.0);
    toggle("/Engine/Deck2/Sampler/GlobalPlay", false);
    ASSERT_TRUE(render(1));
    EXPECT_GE(group.getCurrentBeat(), 0.0);
    EXPECT_LT(group.getCurrentBeat(), 0.1) << "the main group starts again from beat 0";
    // The loop comes back on the group's bar, and the deck leads again.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render(1) && clips->isPlaying(); }));
    ASSERT_TRUE(render(1));
    EXPECT_TRUE(on("/Engine/Deck2/DeckIsMaster"));
    EXPECT_NEAR(sync().masterTempo(), 126.0, 0.01);
    device.stop();
    device.setCallback(nullptr);
}

} // namespace
