// A whole engine with the file service over a real network exchange, in a
// network namespace of the test's own, and netpeer sharing a folder as the
// drive "USB": deck 1 loads a sox track of the peer by its "net://" path and
// plays it; a file the peer does not have, and any file once the peer has
// gone, give the deck a load error within a few seconds; an instant double
// of the peer's deck (its state as the mirror keeps it: netpeer has no
// decks) loads the peer's track within a second.

#include "../deckcontrol/deckcontroltestsupport.h"
#include "../deckcontrol/enginehostsupport.h"

#include "engine/clientpaths.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/instantdoublecontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "devices/ulvonullaudiodevice.h"
#include "exchangetestsupport.h"
#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/wakenoise.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>

#include <gtest/gtest.h>

namespace
{

using networktest::waitWithEvents;
using Error = TrackDeckControlLoadWorker::PreparationError;

// netpeer sharing `folder` as the drive "USB" ("started <uuid> ..." first).
class SharingPeer
{
public:
    explicit SharingPeer(const QString& folder)
    {
        m_process.start(testsupport::besideProgram(ULVO_NETPEER_PATH),
            { "--exchange", "--services", "FileTransfer", "--nfs-name", "B", "--share", folder + ":USB" });
    }
    ~SharingPeer() { quit(); }
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The peer's uuid once it started (without braces), else empty.
    QString uuid()
    {
        while (m_process.canReadLine()) {
            const QStringList words = QString::fromUtf8(m_process.readLine()).trimmed().split(' ');
            if (words.size() >= 2 && words[0] == "started")
                m_uuid = QUuid(words[1]).toString(QUuid::WithoutBraces);
        }
        return m_uuid;
    }

private:
    QProcess m_process;
    QString m_uuid;
};

bool knowsPeer(ulvoNfs& nfs, const QString& uuid)
{
    for (const ulvo::refptr<ulvoNfsHost>& host : nfs.getHosts())
        if (host->uuid() == QUuid(uuid) && !host->isUnavailable())
            return true;
    return false;
}

struct PeerFileLoad : networktest::PrivateNetworkTest {
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "16", folder.filePath("click.wav"), "synth", "0.02",
                          "sine", "1000", "pad", "0", "0.48", "repeat", "39" }),
            0);
        peer = std::make_unique<exchangetest::ExchangePeer>(QList<ulvoNetworkExchange::ServiceInfo> {
            { "FileTransfer", true }, { "TimeSynchronization", true }, { "BeatInfo", true } });
        // As the program sets it up: the decoders read peers' files through the service.
        nfs = ulvoNfs::create(peer->network, files);
        files->setNfs(nfs);
        factory = new deckcontroltest::TestTrackDataFactory(std::make_shared<ulvoFileFormats>(files));
        enginetest::registerBasics(*map, "KS05", "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->initEngine(nullptr, factory.get(), nullptr, peer->network.get());
        ASSERT_TRUE(device.setSampleRate(44100) && device.setBufferSize(512));
        callback = std::make_unique<enginetest::EngineCallback>(engine.get());
        device.setCallback(callback.get());
        ASSERT_TRUE(device.start());

        sharing = std::make_unique<SharingPeer>(folder.path());
        ASSERT_TRUE(waitWithEvents(
            [&] { return !sharing->uuid().isEmpty() && knowsPeer(*nfs, sharing->uuid()); }, std::chrono::seconds(20)));
    }
    void TearDown() override
    {
        device.stop();
        sharing.reset();
        if (engine)
            enginetest::shutDown(engine);
        engine.reset();
        factory = {};
        files->setNfs(nullptr);
        nfs = {};
        peer.reset();
    }

    // A property of the peer's deck state, as the state mirror keeps it.
    void mirror(const QString& path, const QJsonObject& value)
    {
        const std::string local = ("/RemoteState/{" + sharing->uuid() + "}/RemoteProperties" + path).toStdString();
        const QString text = QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
        map->registerProperty(local, StringTranslator::createInitialState(text.toStdString(), false), true);
    }
    QString peerPath(const QString& name) { return "net://" + sharing->uuid() + "/USB/" + name; }
    void load(const QString& path)
    {
        qobject_cast<StringTranslator*>(map->findProperty("/Engine/Deck1/Track/TrackName")->translator().get())
            ->setString(path);
    }
    bool songLoaded(int deck = 1) const
    {
        const ulvo::refptr<Property> loaded
            = map->findProperty(QStringLiteral("/Engine/Deck%1/Track/SongLoaded").arg(deck).toStdString());
        return loaded && TwoStateTranslator::getStateFromState(loaded->state());
    }
    IntegerTranslator* loadErrorShown() const
    {
        return qobject_cast<IntegerTranslator*>(
            map->findProperty("/Engine/Deck1/Track/ShowFileLoadError")->translator().get());
    }
    int loadError() const { return loadErrorShown()->getUnnormalized(); }
    // Loads `path` and waits for the deck's error; the milliseconds it took, or -1.
    qint64 failedLoadMs(const QString& path)
    {
        loadErrorShown()->setUnnormalized(0);
        QElapsedTimer clock;
        clock.start();
        load(path);
        if (!waitWithEvents([&] { return loadError() != 0; }, std::chrono::seconds(30)))
            return -1;
        return clock.elapsed();
    }

    QTemporaryDir folder;
    std::unique_ptr<exchangetest::ExchangePeer> peer;
    const std::shared_ptr<ulvoNfsFileFactory> files = std::make_shared<ulvoNfsFileFactory>(false);
    ulvo::refptr<ulvoNfs> nfs;
    ulvo::refptr<deckcontroltest::TestTrackDataFactory> factory;
    std::unique_ptr<SharingPeer> sharing;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    std::unique_ptr<enginetest::EngineCallback> callback;
    ulvoNullAudioDevice device { ulvoNullAudioDevice::kDefaultName, 2, 0, false };
};

TEST_F(PeerFileLoad, ADeckLoadsAndPlaysAPeersTrackAndTellsWhenTheFileOrThePeerIsGone)
{
    const testsupport::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    load(peerPath("click.wav"));
    ASSERT_TRUE(waitWithEvents([&] { return songLoaded() || loadError() != 0; }, std::chrono::seconds(20)));
    ASSERT_EQ(loadError(), 0);
    std::cout << "a peer's 20 s track loaded in " << clock.elapsed() << " ms\n";
    auto* play
        = qobject_cast<TwoStateTranslator*>(map->findProperty("/Engine/Deck1/Track/PlayPause")->translator().get());
    play->toggle(true);
    play->toggle(false);
    const ulvo::refptr<DeckControl> deck = engine->deckControl(0);
    ASSERT_TRUE(
        waitWithEvents([&] { return deck->trackDeckIsPlaying() && deck->beatInfo().positionInSamples > 44100.0; },
            std::chrono::seconds(20)))
        << deck->beatInfo().positionInSamples;
    play->toggle(true);
    play->toggle(false);
    ASSERT_TRUE(waitWithEvents([&] { return !deck->trackDeckIsPlaying(); }));
    // The reader that proved the file decodes is gone; it let go of its lock
    // level before its file closed, so no level (nor the peer's lock) is left.
    EXPECT_EQ(log.count(QStringLiteral("Deleting locked lock!")), 0);

    // A file the peer does not have: the peer says so, and the deck shows the error.
    const qint64 missing = failedLoadMs(peerPath("absent.wav"));
    EXPECT_GE(missing, 0) << "the deck tells that the file is not there";
    EXPECT_LT(missing, 12000);
    EXPECT_EQ(loadError(), static_cast<int>(Error::FAILED_TO_OPEN_LOCAL_FILE));

    // The peer leaves: its files are not opened any more, and no wait is long.
    const QString path = peerPath("click.wav");
    sharing->quit();
    ASSERT_TRUE(waitWithEvents([&] { return !knowsPeer(*nfs, sharing->uuid()); }, std::chrono::seconds(20)));
    const qint64 gone = failedLoadMs(path);
    EXPECT_GE(gone, 0) << "the deck tells that the peer is gone";
    EXPECT_LT(gone, 5000);
    EXPECT_EQ(loadError(), static_cast<int>(Error::FAILED_TO_OPEN_LOCAL_FILE));
}

TEST_F(PeerFileLoad, AnInstantDoubleOfThePeersDeckLoadsItsTrackWithinASecond)
{
    const QString track = peerPath("click.wav");
    mirror(EngineClientPaths::kPeerSyncMode, { { "string", "Tempo" } });
    mirror("/Engine/Deck1/SyncMode", { { "string", "TempoSync" } });
    mirror("/Engine/Deck1/Track/TrackNetworkPath", { { "string", track } });
    mirror("/Engine/Deck1/Track/KeyLock", { { "state", false } });
    mirror("/Engine/Deck1/Track/Bleep", { { "state", false } });
    mirror("/Engine/Deck1/Pads/View", { { "string", "HOTCUE" } });
    mirror("/Engine/Deck1/CurrentBPM", { { "value", 120.0 } });
    // The browser shows the peer's drive.
    map->registerProperty("/Client/Librarian/DevicesController/CurrentDevice",
        StringTranslator::createInitialState(("net://" + sharing->uuid() + "/USB").toStdString(), false), true);

    // The second the load may take (widened in a sanitizer build), plus
    // however late the machine woke a sleeping thread meanwhile.
    QElapsedTimer clock;
    testsupport::WakeNoise noise;
    clock.start();
    ASSERT_TRUE(engine->deckControl(1)->instantDouble()->doubleDeck("{" + sharing->uuid() + "}", 1));
    ASSERT_TRUE(waitWithEvents([&] { return songLoaded(2); }, std::chrono::seconds(10)));
    const qint64 loadedMs = clock.elapsed();
    const qint64 machineLate = std::chrono::duration_cast<std::chrono::milliseconds>(noise.stop()).count();
    std::cout << "the peer's track doubled onto deck 2, loaded in " << loadedMs << " ms\n";
    EXPECT_LT(loadedMs, testsupport::sanitizerAware(1000) + machineLate);
    EXPECT_EQ(map->findProperty("/Engine/Deck2/Track/TrackName")->translator()->string(), track);
}

} // namespace
