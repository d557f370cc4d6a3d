// Two whole engines of this process, each with a real network exchange, in a
// network namespace of the test's own: a deck's start and stop reach the
// network sync as they happen and the other engine by the next exchange,
// without waiting for a tick to notice; a second engine that starts synced
// follows the one that leads, and the decks hear of each other's play;
// scratching the deck that leads the network hands the lead to the other.

#include "../deckcontrol/deckcontroltestsupport.h"
#include "../deckcontrol/enginehostsupport.h"
#include "../deckcontrol/gridtrackdata.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/network/networksynccontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/synccontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "engine/vantorengine.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/trackdeck.h"
#include "trackdata/beatgrid/beatgrid.h"

#include "devices/ulvonullaudiodevice.h"
#include "exchangetestsupport.h"
#include "testsupport/besideprogram.h"
#include "ulvo/realtimescope.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace netsyncengines
{
namespace
{

using networktest::waitWithEvents;

using enginetest::GridFactory;

// One program: its exchange and its engine, rendered offline (by hand) or
// in real time on the null device, synced to the network in bar sync.
struct Program {
    explicit Program(bool offline)
        : peer(QList<ulvoNetworkExchange::ServiceInfo> { { "StateMap", false }, { "Broadcast", true },
            { "Syncing", true }, { "TimeSynchronization", true }, { "BeatInfo", true } })
        , device(ulvoNullAudioDevice::kDefaultName, 2, 0, offline)
    {
        enginetest::registerBasics(*map, "KS05", "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->preferences()
            .property(EnginePreference::SyncToExternal)
            ->replace(TwoStateTranslator::createInitialState(true, false, "Off", "On", false), true);
        engine->preferences()
            .property(EnginePreference::SyncMode)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Bar", "Beat", "Tempo" }, 0, false), true);
        engine->initEngine(nullptr, factory.get(), nullptr, peer.network.get());
        callback = std::make_unique<enginetest::EngineCallback>(engine.get());
    }
    ~Program()
    {
        device.stop();
        device.setCallback(nullptr);
        enginetest::shutDown(engine);
        engine.reset();
    }

    NetworkSyncControl& network() const { return *engine->networkSyncControl(); }
    // This program's record of `other`, or null.
    ulvo::refptr<SyncableHost> recordOf(const Program& other) const
    {
        for (const ulvo::refptr<SyncableHost>& host : network().hosts()) {
            if (host->hostID() == other.peer.uuid())
                return host;
        }
        return {};
    }
    ulvo::refptr<TrackDeckControl> deck() const { return engine->deckControl(0)->trackDeckControl(); }
    template <class T> T* translator(const std::string& path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        return property ? qobject_cast<T*>(property->translator().get()) : nullptr;
    }
    void press(const std::string& path) const
    {
        auto* button = translator<TwoStateTranslator>(path);
        ASSERT_TRUE(button) << path;
        button->toggle(true);
        button->toggle(false);
    }
    QString text(const std::string& path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        return property && property->translator() ? property->translator()->string() : QString();
    }
    // One offline block, then the engine's idle pass; no event of the
    // event loop runs (so no tick of the network sync either).
    [[nodiscard]] bool renderThenIdle()
    {
        const bool rendered = device.renderOffline(1);
        engine->idle();
        return rendered;
    }
    // Deck 1 with a 30 s sine, bar-synced and paused.
    [[nodiscard]] bool loadSynced()
    {
        const QString path = deckcontroltest::soxSine(folder, QStringLiteral("sine.wav"), 30.0);
        if (path.isEmpty() || !device.setSampleRate(44100) || !device.setBufferSize(512))
            return false;
        device.setCallback(callback.get());
        if (!device.start())
            return false;
        translator<StringTranslator>("/Engine/Deck1/Track/TrackName")->setString(path);
        const auto ready = [&] {
            const ulvo::refptr<TrackDeckControl> control = deck();
            return text("/Engine/Deck1/Track/SongLoaded") == "Song Loaded" && control->canBeSynchronized();
        };
        if (!waitUntilReady(ready))
            return false;
        press("/Engine/Deck1/Sync");
        return text("/Engine/Deck1/SyncMode") == "BeatOrBarSync";
    }
    [[nodiscard]] bool waitUntilReady(const std::function<bool()>& condition)
    {
        if (!device.isOffline())
            return waitWithEvents(condition, std::chrono::seconds(60));
        return waitWithEvents([&] { return renderThenIdle() && condition(); }, std::chrono::seconds(60));
    }

    QTemporaryDir folder;
    exchangetest::ExchangePeer peer;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<GridFactory> factory { new GridFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    std::unique_ptr<enginetest::EngineCallback> callback;
    ulvoNullAudioDevice device;
};

// A renders offline (by hand), B in real time; each holds its record of
// the other before a test begins.
struct NetworkSyncEngines : networktest::PrivateNetworkTest {
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        a = std::make_unique<Program>(true);
        b = std::make_unique<Program>(false);
        ASSERT_TRUE(waitWithEvents(
            [&] {
                const QStringList services { "TimeSynchronization", "Syncing" };
                return exchangetest::servesAll(a->peer.host(b->peer.uuid()), services)
                    && exchangetest::servesAll(b->peer.host(a->peer.uuid()), services) && a->recordOf(*b)
                    && b->recordOf(*a);
            },
            std::chrono::seconds(20)));
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
    }

    std::unique_ptr<Program> a;
    std::unique_ptr<Program> b;
};

// Renders a program's blocks from the event loop as the wall clock makes
// them due, so its beat keeps the pace of the peers' clocks (a peer's phase
// is projected on the clock): a late timer renders the ones it missed.
class PacedRendering
{
public:
    explicit PacedRendering(Program& program)
        : m_program(program)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { catchUp(); });
        m_clock.start();
        m_timer.start();
    }
    // While held the test renders by hand; the blocks due meanwhile are
    // not rendered again.
    void hold() { m_held = true; }
    void resume() { m_held = false; }

private:
    void catchUp()
    {
        const std::int64_t due = m_clock.nsecsElapsed() * 44100 / 512 / 1000000000;
        for (int burst = 0; !m_held && !m_failed && m_rendered < due && burst < 200; ++burst, ++m_rendered) {
            if (!m_program.renderThenIdle()) {
                ADD_FAILURE() << "the device stopped rendering";
                m_failed = true;
            }
        }
        if (m_held || m_failed)
            m_rendered = due;
    }

    Program& m_program;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::int64_t m_rendered = 0;
    bool m_held = false;
    bool m_failed = false;
};

// Whether the sync stage of the program's deck 1 heard that another device
// plays synced (for a program rendered on this thread).
bool hearsAnotherDevicePlay(const Program& program)
{
    return program.deck()->trackDeck()->stack().syncModifier()->anyOtherDeviceSyncedAndPlaying();
}

// Scratches the program's deck 1 over eight blocks rendered by hand, runs
// `meanwhile`, then ends the scratch as the scratch controls do on the audio
// side (it only raises a flag there) and renders one more block.
void scratchOverEightBlocks(Program& program, const std::function<void()>& meanwhile)
{
    const ulvo::refptr<TrackDeckControl> deck = program.deck();
    deck->startScratching();
    for (int block = 0; block < 8; ++block)
        ASSERT_TRUE(program.renderThenIdle());
    meanwhile();
    {
        const ulvo::RealtimeScope audio;
        deck->stopScratching();
        EXPECT_TRUE(!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook) || audio.counts().clean())
            << "no allocation, free, lock wait or log";
    }
    ASSERT_TRUE(program.renderThenIdle());
}

TEST_F(NetworkSyncEngines, AStartAndAStopReachTheNetworkSyncAsTheyHappenAndThePeerByTheNextExchange)
{
    ASSERT_TRUE(a->loadSynced());
    // Synced but paused: nothing plays synced. The master tempo is locked,
    // so the deck will not lead (taking the lead would tell the network too).
    ASSERT_EQ(a->network().syncState(), NetworkSync::NotSynced);
    a->translator<TwoStateTranslator>("/Engine/Master/MasterTempoLock")->toggle(true);

    // The start is told as it is pressed: no event (and no tick) ran since.
    a->press("/Engine/Deck1/Track/PlayPause");
    EXPECT_EQ(a->network().syncState(), NetworkSync::BeatOrBarSynced) << "told at the press";
    EXPECT_EQ(a->text("/Engine/Deck1/DeckIsMaster"), "Off");
    ASSERT_TRUE(waitWithEvents([&] { return b->recordOf(*a)->isBeatOrBarSynced(); }))
        << "the peer hears of it by the next exchange";

    // The deck rolls, then stops: the stop is told as the deck reports it.
    const ulvo::refptr<PlayCueControl> transport = a->deck()->playCueControl();
    ASSERT_TRUE(a->waitUntilReady([&] { return a->deck()->trackDeck()->isPlaying(); }));
    a->press("/Engine/Deck1/Track/PlayPause");
    EXPECT_EQ(a->network().syncState(), NetworkSync::BeatOrBarSynced) << "nothing is told before the deck stops";
    int blocks = 0;
    while (transport->playingOrQuickCueHeld() && blocks < 2000) {
        ASSERT_TRUE(a->renderThenIdle());
        ++blocks;
    }
    ASSERT_FALSE(transport->playingOrQuickCueHeld()) << "the deck never reported its stop";
    EXPECT_EQ(a->network().syncState(), NetworkSync::NotSynced) << "told in the idle pass that heard of the stop";
    ASSERT_TRUE(waitWithEvents([&] {
        const ulvo::refptr<SyncableHost> record = b->recordOf(*a);
        return !record->isBeatOrBarSynced() && !record->isTempoSynced();
    })) << "the peer hears of it by the next exchange";
}

// Slip mode holds a stop back while the slip position plays on: the deck
// paused in slip mode still counts as playing synced, and the end of slip
// mode on the stopped deck is told in the idle pass that hears of it.
TEST_F(NetworkSyncEngines, TheEndOfSlipModeOnAStoppedDeckReachesTheNetworkSyncAsItHappens)
{
    ASSERT_TRUE(a->loadSynced());
    a->translator<TwoStateTranslator>("/Engine/Master/MasterTempoLock")->toggle(true);
    auto* slip = a->translator<TwoStateTranslator>("/Engine/Deck1/Track/SlipMode");
    ASSERT_TRUE(slip);
    slip->toggle(true);
    a->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(a->waitUntilReady([&] { return a->deck()->trackDeck()->isPlaying(); }));
    ASSERT_EQ(a->network().syncState(), NetworkSync::BeatOrBarSynced);

    const ulvo::refptr<PlayCueControl> transport = a->deck()->playCueControl();
    a->press("/Engine/Deck1/Track/PlayPause");
    int blocks = 0;
    while (transport->playingOrQuickCueHeld() && blocks < 2000) {
        ASSERT_TRUE(a->renderThenIdle());
        ++blocks;
    }
    ASSERT_FALSE(transport->playingOrQuickCueHeld()) << "the deck never reported its stop";
    for (int block = 0; block < 4; ++block)
        ASSERT_TRUE(a->renderThenIdle());
    EXPECT_EQ(a->network().syncState(), NetworkSync::BeatOrBarSynced) << "held back while slip mode plays on";

    slip->toggle(false);
    blocks = 0;
    while (a->network().syncState() == NetworkSync::BeatOrBarSynced && blocks < 200) {
        ASSERT_TRUE(a->renderThenIdle());
        ++blocks;
    }
    EXPECT_EQ(a->network().syncState(), NetworkSync::NotSynced) << "told as slip mode ends, with no tick run";
}

// netpeer taking part as a program whose decks play beat-synced: its own
// uuid and the device it names the master, from its lines.
class SyncedPeer
{
public:
    SyncedPeer() { m_process.start(testsupport::besideProgram(ULVO_NETPEER_PATH), { "--exchange", "--sync" }); }
    ~SyncedPeer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QUuid uuid()
    {
        read();
        return m_uuid;
    }
    QUuid master()
    {
        read();
        return m_master;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QStringList words = QString::fromUtf8(m_process.readLine()).trimmed().split(' ');
            if (words.size() >= 2 && words[0] == QLatin1String("started"))
                m_uuid = QUuid(words[1]);
            else if (words.size() >= 2 && words[0] == QLatin1String("master"))
                m_master = QUuid(words[1]);
        }
    }

    QProcess m_process;
    QUuid m_uuid;
    QUuid m_master;
};

// A leads the network with its master tempo locked (its global clock leads
// its deck); a program whose decks play beat-synced follows it. A scratch on
// A's deck, started and ended by the scratch controls on the audio side
// (here: the thread that renders A offline, between two blocks), hands the
// lead to the other program by the idle pass after its end (the deck's sync
// may drop to tempo sync while it is scratched already), and A follows.
TEST_F(NetworkSyncEngines, AScratchOnTheDeckThatLeadsTheNetworkHandsTheLeadOn)
{
    ASSERT_TRUE(a->loadSynced());
    PacedRendering render(*a);
    a->translator<TwoStateTranslator>("/Engine/Master/MasterTempoLock")->toggle(true);
    a->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents([&] { return a->network().isMaster(); }, std::chrono::seconds(20)));
    SyncedPeer peer;
    const QUuid own = a->peer.uuid();
    // Whoever the first checks chose, A asks for the lead as a DJ does.
    ASSERT_TRUE(waitWithEvents(
        [&] { return a->network().isAnyOtherDeviceBeatOrBarSyncedAndPlaying(); }, std::chrono::seconds(20)));
    auto* request = a->translator<ActionTriggerTranslator>("/Engine/Sync/GlobalSync/Network/RequestMaster");
    ASSERT_TRUE(request);
    request->toggle(true);
    ASSERT_TRUE(waitWithEvents(
        [&] {
            return a->network().isMaster() && peer.master() == own
                && a->network().isAnyOtherDeviceBeatOrBarSyncedAndPlaying();
        },
        std::chrono::seconds(20)))
        << "A master " << a->network().isMaster() << " | the peer's master " << qPrintable(peer.master().toString());

    render.hold();
    scratchOverEightBlocks(*a, [] {});
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(a->network().isMaster()) << "given up by the idle pass after the scratch";
    EXPECT_EQ(a->text("/Engine/Deck1/SyncMode").toStdString(), "TempoSync");
    render.resume();
    ASSERT_TRUE(
        waitWithEvents([&] { return !peer.uuid().isNull() && peer.master() == peer.uuid() && a->network().isSlave(); },
            std::chrono::seconds(20)))
        << "the other program takes the lead and A follows it";
}

// A leads the network with its deck (the master tempo is not locked); B
// loads after A has started, so its deck learns of A's play at the load,
// and starts synced: B follows A, A keeps the lead and its deck its phase
// (it only gains somebody beside it). A new track on A's deck hears it
// again; with A's network sync turned off its deck hears that no other
// device counts, and once B has left that nobody else plays.
TEST_F(NetworkSyncEngines, ASecondProgramThatStartsSyncedFollowsTheOneThatLeads)
{
    ASSERT_TRUE(a->loadSynced());
    PacedRendering render(*a);
    a->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents([&] { return a->network().isMaster() && a->text("/Engine/Deck1/DeckIsMaster") == "On"; },
        std::chrono::seconds(20)));
    ASSERT_TRUE(waitWithEvents([&] { return b->recordOf(*a)->isBeatOrBarSynced(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(b->loadSynced());
    ASSERT_TRUE(waitWithEvents([&] { return b->network().isSlave(); }, std::chrono::seconds(20)));

    b->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents(
        [&] { return a->recordOf(*b)->isBeatOrBarSynced() && hearsAnotherDevicePlay(*a); }, std::chrono::seconds(20)))
        << "A's deck hears of B's play by the exchange that tells it";
    // What A's deck would ask on hearing it is carried out by the idle pass
    // of the same block; two more, by hand, settle it.
    render.hold();
    for (int block = 0; block < 2; ++block)
        ASSERT_TRUE(a->renderThenIdle());
    EXPECT_TRUE(a->network().isMaster()) << "A keeps the lead";
    EXPECT_EQ(a->text("/Engine/Deck1/SyncMode").toStdString(), "BeatOrBarSync");
    EXPECT_EQ(a->text("/Engine/Deck1/DeckIsMaster").toStdString(), "On");
    EXPECT_TRUE(b->network().isSlave()) << "B follows A";
    EXPECT_EQ(b->text("/Engine/Deck1/SyncMode").toStdString(), "BeatOrBarSync");
    render.resume();
    ASSERT_TRUE(waitWithEvents([&] { return a->network().isMaster() && b->network().isSlave(); }))
        << "by the exchanges after it as well";

    // Another track on A's deck starts its stack afresh; no peer's state
    // changes, so the load tells the deck again.
    const std::shared_ptr<const std::atomic<unsigned>> starts = a->deck()->trackDeck()->trackStarts();
    const unsigned before = starts->load();
    const QString other = deckcontroltest::soxSine(a->folder, QStringLiteral("other.wav"), 30.0, 330.0);
    ASSERT_FALSE(other.isEmpty());
    a->translator<StringTranslator>("/Engine/Deck1/Track/TrackName")->setString(other);
    EXPECT_TRUE(waitWithEvents([&] { return starts->load() > before && hearsAnotherDevicePlay(*a); }))
        << "the deck hears again after a load that B plays";

    const auto syncToExternal = [&](bool on) {
        a->engine->preferences()
            .property(EnginePreference::SyncToExternal)
            ->replace(TwoStateTranslator::createInitialState(on, false, "Off", "On", false), true);
    };
    syncToExternal(false);
    EXPECT_TRUE(waitWithEvents([&] { return !hearsAnotherDevicePlay(*a); }))
        << "with the network's sync off, no other device counts";
    syncToExternal(true);
    EXPECT_TRUE(waitWithEvents([&] { return hearsAnotherDevicePlay(*a); })) << "and on again, B does";

    b.reset();
    EXPECT_TRUE(waitWithEvents([&] { return !hearsAnotherDevicePlay(*a); })) << "a program that left plays no longer";
}

// As above, B follows A; a scratch on A's deck (started and ended by the
// scratch controls on the audio side, here between two blocks A renders by
// hand) hands nothing on while it lasts; its end hands the lead to B by the
// next idle pass, and A follows B.
TEST_F(NetworkSyncEngines, TheEndOfAScratchOnTheLeadingDeckHandsTheLeadToTheOtherProgram)
{
    ASSERT_TRUE(a->loadSynced());
    PacedRendering render(*a);
    a->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents([&] { return a->network().isMaster(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(b->loadSynced());
    ASSERT_TRUE(waitWithEvents([&] { return b->network().isSlave(); }, std::chrono::seconds(20)));
    b->press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents(
        [&] { return a->recordOf(*b)->isBeatOrBarSynced() && hearsAnotherDevicePlay(*a) && a->network().isMaster(); },
        std::chrono::seconds(20)));

    render.hold();
    scratchOverEightBlocks(*a, [&] { EXPECT_TRUE(a->network().isMaster()) << "the scratch itself hands nothing on"; });
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(a->network().isMaster()) << "given up by the idle pass after the scratch";
    EXPECT_EQ(a->text("/Engine/Deck1/SyncMode").toStdString(), "TempoSync");
    render.resume();
    EXPECT_TRUE(
        waitWithEvents([&] { return b->network().isMaster() && a->network().isSlave(); }, std::chrono::seconds(20)))
        << "B takes the lead and A follows it";
    EXPECT_EQ(b->text("/Engine/Deck1/SyncMode").toStdString(), "BeatOrBarSync");
}

} // namespace
} // namespace netsyncengines
