// A whole engine with a real network exchange in a network namespace of the
// test's own, its deck 1 playing a sox click track on the null device in
// real time, and netpeer as the other programs: a probe that asks for the
// engine's beat information, a peer whose monotonic clock runs 1000 s ahead
// (a time namespace), and two synced programs that elect one master.

#include "../deckcontrol/deckcontroltestsupport.h"
#include "../deckcontrol/enginehostsupport.h"
#include "../deckcontrol/gridtrackdata.h"

#include "engine/network/beatinfosendercontrol.h"
#include "engine/network/networksyncmessage.h"
#include "engine/network/networksynccontrol.h"
#include "engine/network/networktimecontroller.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "trackdata/beatgrid/beatgrid.h"

#include "devices/ulvonullaudiodevice.h"
#include "exchangetestsupport.h"
#include "testsupport/besideprogram.h"
#include "ulvo/realtimescope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using networktest::waitWithEvents;

// netpeer's lines: "<what> <uuid> <ms> <rest>".
struct Line {
    QString what;
    QString uuid;
    qint64 ms = 0;
    QString rest;
};

class Probe
{
public:
    explicit Probe(const QStringList& options, const QStringList& wrapper = {})
    {
        const QString netpeer = testsupport::besideProgram(ULVO_NETPEER_PATH);
        QStringList arguments = wrapper;
        arguments << netpeer << "--exchange" << options;
        const QString program = arguments.takeFirst();
        m_process.start(program, arguments);
    }
    ~Probe()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    std::vector<Line> lines(const QString& what)
    {
        read();
        std::vector<Line> found;
        for (const Line& line : m_lines) {
            if (line.what == what)
                found.push_back(line);
        }
        return found;
    }
    QString uuid()
    {
        for (const Line& line : lines("started"))
            return line.uuid;
        return {};
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    // All lines so far, for a failure's message.
    std::string transcript()
    {
        read();
        std::string text;
        for (const Line& line : m_lines)
            text += qPrintable(line.what + ' ' + line.uuid + ' ' + QString::number(line.ms) + ' ' + line.rest + '\n');
        return text;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QString text = QString::fromUtf8(m_process.readLine()).trimmed();
            const QStringList words = text.split(' ');
            if (words.size() >= 3)
                m_lines.push_back({ words[0], words[1], words[2].toLongLong(), words.mid(3).join(' ') });
        }
    }

    QProcess m_process;
    std::vector<Line> m_lines;
};

using enginetest::GridFactory;

struct NetworkEngineTest : networktest::PrivateNetworkTest {
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        peer = std::make_unique<exchangetest::ExchangePeer>(
            QList<ulvoNetworkExchange::ServiceInfo> { { "StateMap", false }, { "Broadcast", true }, { "Syncing", true },
                { "TimeSynchronization", true }, { "BeatInfo", true } });
        enginetest::registerBasics(*map, "KS05", "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->preferences()
            .property(EnginePreference::SyncMode)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Bar", "Beat", "Tempo" }, 0, false), true);
        engine->initEngine(nullptr, factory.get(), nullptr, peer->network.get());
    }
    void TearDown() override
    {
        device.stop();
        enginetest::shutDown(engine);
        engine.reset();
        peer.reset();
    }

    [[nodiscard]] bool playClickTrack()
    {
        const QString path = folder.filePath("click.wav");
        if (QProcess::execute("sox",
                { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.02", "sine", "1000", "pad", "0", "0.48",
                    "repeat", "39" })
            != 0)
            return false;
        qobject_cast<StringTranslator*>(map->findProperty("/Engine/Deck1/Track/TrackName")->translator().get())
            ->setString(path);
        if (!device.setSampleRate(44100) || !device.setBufferSize(512))
            return false;
        callback = std::make_unique<enginetest::EngineCallback>(engine.get());
        device.setCallback(callback.get());
        if (!device.start())
            return false;
        if (!waitWithEvents([&] {
                const ulvo::refptr<Property> loaded = map->findProperty("/Engine/Deck1/Track/SongLoaded");
                return loaded && TwoStateTranslator::getStateFromState(loaded->state());
            }))
            return false;
        auto* play
            = qobject_cast<TwoStateTranslator*>(map->findProperty("/Engine/Deck1/Track/PlayPause")->translator().get());
        play->toggle(true);
        play->toggle(false);
        return waitWithEvents([&] {
            return engine->deckControl(0)->trackDeckIsPlaying()
                && engine->deckControl(0)->trackDeckControl()->canBeSynchronized();
        });
    }

    QTemporaryDir folder;
    std::unique_ptr<exchangetest::ExchangePeer> peer;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<GridFactory> factory { new GridFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    std::unique_ptr<enginetest::EngineCallback> callback;
    ulvoNullAudioDevice device { ulvoNullAudioDevice::kDefaultName, 2, 0, false };
};

TEST_F(NetworkEngineTest, TheEngineOffersItsBeatInformationAndSyncNode)
{
    ASSERT_TRUE(engine->networkTimeController());
    ASSERT_TRUE(engine->beatInfoSenderControl());
    ASSERT_TRUE(engine->networkSyncControl());
    EXPECT_EQ(engine->syncControl()->networkSyncControl().get(),
        static_cast<NetworkSyncControlBase*>(engine->networkSyncControl()));
    EXPECT_TRUE(map->propertyExists("/Engine/Sync/GlobalSync/Network/MasterStatus"));
    EXPECT_TRUE(map->propertyExists("/Engine/Sync/GlobalSync/Network/RequestMaster"));
    // The sync root looks "SyncMode" up, but nothing gives it a state.
    const ulvo::refptr<Property> mode = map->findProperty("/Engine/Sync/GlobalSync/Network/SyncMode");
    EXPECT_TRUE(!mode || !mode->translator());
    EXPECT_EQ(map->findProperty("/Engine/Sync/GlobalSync/Network/MasterStatus")->translator()->string(), "Slave");
}

TEST_F(NetworkEngineTest, AProbeGetsDeck1sBeatInformationAtTheDeviceRateUntilItStops)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(playClickTrack());
    const QString own = peer->uuid().toString();
    Probe probe({ "--beatinfo-enable", own, "--count", "40" });
    ASSERT_TRUE(
        waitWithEvents([&] { return probe.finished() || !probe.lines("disabled").empty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitWithEvents([&] { return probe.finished(); }, std::chrono::seconds(5)));
    const std::vector<Line> packets = probe.lines("beatinfo");
    const std::vector<Line> disabled = probe.lines("disabled");
    ASSERT_EQ(disabled.size(), 1u);
    ASSERT_GE(packets.size(), 40u);

    std::vector<qint64> gaps;
    double firstTime = 0.0, lastTime = 0.0, firstPosition = 0.0, lastPosition = 0.0;
    int index = 0;
    for (const Line& line : packets) {
        const QJsonObject json = QJsonDocument::fromJson(line.rest.toUtf8()).object();
        const QJsonArray decks = json.value("decks").toArray();
        EXPECT_EQ(json.value("bytes").toInt(), 16 + 32 * decks.size());
        EXPECT_EQ(decks.size(), 2);
        const double time = json.value("time").toString().toDouble();
        const double position = decks.at(0).toObject().value("positionInSamples").toDouble();
        if (index == 5) { // past the first packets, which the start of playback may still move
            firstTime = time;
            firstPosition = position;
        }
        if (index >= 5 && line.ms <= disabled.front().ms) {
            lastTime = time;
            lastPosition = position;
        }
        if (index > 0 && line.ms <= disabled.front().ms)
            gaps.push_back(line.ms - packets[static_cast<std::size_t>(index - 1)].ms);
        // None later than two idle ticks after the stop was asked for.
        EXPECT_LE(line.ms, disabled.front().ms + 70) << qPrintable(line.rest);
        ++index;
    }
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 25);
    EXPECT_LE(median, 45);
    ASSERT_GT(lastTime, firstTime);
    const double rate = (lastPosition - firstPosition) / ((lastTime - firstTime) * 1e-9);
    EXPECT_NEAR(rate, 44100.0, 441.0);
    // The audio thread sampled and stamped every block without allocating, waiting or logging.
    device.stop();
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

TEST_F(NetworkEngineTest, ADeckPlayingBeatSyncedLeadsTheNetworkAndReleasesWhenItStops)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const auto press = [&](const char* path) {
        auto* button = qobject_cast<TwoStateTranslator*>(map->findProperty(path)->translator().get());
        button->toggle(true);
        button->toggle(false);
    };
    NetworkSyncControl* const network = engine->networkSyncControl();
    ASSERT_TRUE(playClickTrack());
    EXPECT_EQ(network->syncState(), NetworkSync::NotSynced);
    // The deck's sync button tells the network sync at once; no peer leads,
    // so this device claims the lead within the countdown.
    press("/Engine/Deck1/Sync");
    ASSERT_TRUE(waitWithEvents([&] { return network->syncState() == NetworkSync::BeatOrBarSynced; }))
        << network->syncState() << " "
        << qPrintable(map->findProperty("/Engine/Deck1/SyncMode")->translator()->string());
    ASSERT_TRUE(waitWithEvents([&] { return network->isMaster(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(waitWithEvents([&] {
        return map->findProperty("/Engine/Sync/GlobalSync/Network/MasterStatus")->translator()->string() == "Master";
    }));
    press("/Engine/Deck1/Track/PlayPause");
    ASSERT_TRUE(waitWithEvents([&] { return !network->isMaster(); }, std::chrono::seconds(3)));
}

TEST_F(NetworkEngineTest, APeerWhoseClockRuns1000SecondsAheadIsEstimatedWithinAMillisecond)
{
    if (QProcess::execute("unshare", { "--time", "--monotonic", "1", "--fork", "true" }) != 0)
        GTEST_SKIP() << "time namespaces are not available";
    Probe ahead({ "--timesync" }, { "unshare", "--time", "--monotonic", "1000", "--fork" });
    QUuid aheadId;
    ASSERT_TRUE(waitWithEvents(
        [&] {
            aheadId = QUuid(ahead.uuid());
            return !aheadId.isNull()
                && std::llabs(engine->networkTimeController()->offsetInNanoSeconds(aheadId) + 1000000000000) < 1000000;
        },
        std::chrono::seconds(15)))
        << engine->networkTimeController()->offsetInNanoSeconds(aheadId);
    // The peer sees this clock 1000 s behind.
    ASSERT_TRUE(waitWithEvents(
        [&] {
            for (const Line& line : ahead.lines("offset")) {
                if (line.uuid == peer->uuid().toString()
                    && std::llabs(line.rest.toLongLong() - 1000000000000) < 1000000)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(5)));
}

TEST_F(NetworkEngineTest, OfTwoSyncedProgramsExactlyOneLeads)
{
    Probe first({ "--sync" });
    Probe second({ "--sync" });
    ASSERT_TRUE(waitWithEvents([&] { return !first.uuid().isEmpty() && !second.uuid().isEmpty(); }));
    const QString ids[2] = { first.uuid(), second.uuid() };
    const auto lastMaster = [](Probe& probe) {
        const std::vector<Line> lines = probe.lines("master");
        return lines.empty() ? QString() : lines.back().rest.isEmpty() ? lines.back().uuid : QString();
    };
    // Both follow the same one of the two, which leads itself (the budget
    // covers finding and connecting to each other on a loaded machine; how
    // fast they agree once connected is checked below).
    ASSERT_TRUE(waitWithEvents(
        [&] {
            const QString a = lastMaster(first);
            return !a.isEmpty() && a == lastMaster(second) && (a == ids[0] || a == ids[1]);
        },
        std::chrono::seconds(20)))
        << "first:\n"
        << first.transcript() << "second:\n"
        << second.transcript();
    // It stays that way, and this engine, not synced, never claims the lead.
    networktest::runEventsFor(std::chrono::milliseconds(1500));
    const QString leader = lastMaster(first);
    EXPECT_EQ(lastMaster(second), leader);
    // Agreed within 3 s of the two seeing each other's "Syncing": a round of
    // claims that met (both yield, and the next delegation check a second
    // later decides) and, at worst, one more check where the uuids decide.
    qint64 connected = 0;
    qint64 agreed = 0;
    for (Probe* probe : { &first, &second }) {
        for (const Line& line : probe->lines("services")) {
            if (line.uuid == ids[probe == &first ? 1 : 0] && line.rest.contains("Syncing")) {
                connected = std::max(connected, line.ms);
                break;
            }
        }
        agreed = std::max(agreed, probe->lines("master").back().ms);
    }
    ASSERT_GT(connected, 0);
    EXPECT_LE(agreed - connected, 3000) << agreed << " " << connected << "\nfirst:\n"
                                        << first.transcript() << "second:\n"
                                        << second.transcript();
    EXPECT_FALSE(engine->networkSyncControl()->isMaster());
}

} // namespace
