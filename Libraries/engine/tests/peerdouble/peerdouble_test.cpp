// Instant doubling of a player on the network, two whole programs in a
// network namespace of the test's own: B is netpeer running the program's
// engine, its deck 1 playing a sox click track from its folder drive "USB",
// which its file service shares; A is this process's engine over a real
// exchange, with its state mirror, file service, clock and beat
// information. A's deck 2 doubles B's deck 1: the track is loaded over its
// "net://" path, and A's deck lands on B's position.
//
// Both programs note, at the start of each block their null device
// renders, the deck's play position and that start on the monotonic clock
// (one clock for both: one machine, no time namespace). B's position is
// carried forward at the play rate to the start of A's block, and the two
// are compared there.

#include "../deckcontrol/deckcontroltestsupport.h"
#include "../deckcontrol/enginehostsupport.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/instantdoublecontrol.h"
#include "engine/deck/instantdoubling.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "devices/ulvonullaudiodevice.h"
#include "exchangetestsupport.h"
#include "library/track/griddedfiletrackdata.h"
#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "network/statemirror/statemapnetworkadapter.h"
#include "network/statemirror/statemirroraccess.h"
#include "state/propertyvalues.h"
#include "testsupport/besideprogram.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/wakenoise.h"
#include "ulvo/timing.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

namespace
{

using networktest::waitWithEvents;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kBpm = 120.0;

// netpeer with the program's engine, deck 1 playing `track` from the drive
// folder `drive` that it shares as "USB"; its lines "<what> <whom> <ms> <rest>".
class PlayingPeer
{
public:
    struct Position {
        long long ns = 0;
        double samples = 0.0;
    };

    PlayingPeer(const QString& drive, const QString& track)
    {
        m_process.start(testsupport::besideProgram(ULVO_NETPEER_PATH),
            { "--exchange", "--services", "FileTransfer", "--nfs-name", "B", "--share", drive + ":USB", "--engine",
                "--play", track, "--grid-bpm", QString::number(kBpm) });
    }
    ~PlayingPeer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The uuid in brace form once the peer started, else empty.
    QString uuid()
    {
        read();
        return m_uuid;
    }
    bool playing()
    {
        read();
        return m_playing;
    }
    QString networkPath()
    {
        read();
        return m_networkPath;
    }
    // Deck 1's position at the start of B's last block.
    std::optional<Position> position()
    {
        m_position.reset();
        m_process.write("position 1\n");
        if (!waitWithEvents([&] {
                read();
                return m_position.has_value();
            }))
            return std::nullopt;
        return m_position;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QStringList words = QString::fromUtf8(m_process.readLine()).trimmed().split(' ');
            const QString what = words.value(0);
            if (what == "started" && words.size() >= 2)
                m_uuid = words[1];
            else if (what == "deckloaded" && words.size() >= 4)
                m_networkPath = words[3];
            else if (what == "deckplaying")
                m_playing = true;
            else if (what == "position" && words.size() >= 5)
                m_position = Position { words[3].toLongLong(), words[4].toDouble() };
            else if (what == "deckfailed" || what == "log")
                std::cout << "B: " << words.join(' ').toStdString() << '\n';
        }
    }

    QProcess m_process;
    QString m_uuid;
    QString m_networkPath;
    bool m_playing = false;
    std::optional<Position> m_position;
};

// Every track with a grid at kBpm from its first frame (it stands for an
// analysis), read through the file service's factory.
class GriddedTracks : public ITrackDataFactory
{
public:
    explicit GriddedTracks(std::shared_ptr<ulvoFileFormats> formats)
        : ITrackDataFactory(formats)
        , m_formats(std::move(formats))
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new GriddedFileTrackData(path, m_formats, kBpm));
    }
    bool saveCacheEntries() override { return true; }

private:
    const std::shared_ptr<ulvoFileFormats> m_formats;
};

// The engine's main output, with deck 2's position and the monotonic clock
// noted at each block's start (a sequence count tells a torn read).
class RecordingCallback : public ulvoDeviceCallback
{
public:
    explicit RecordingCallback(VantorEngine* engine)
        : m_engine(engine)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 2)
            return;
        const ulvo::refptr<DeckControl> deck = m_engine->deckControl(1);
        const double samples = deck ? deck->beatInfo().positionInSamples : 0.0;
        const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_ns.store(static_cast<long long>(m_clock.getAbsoluteTimeInNanoSeconds()), std::memory_order_relaxed);
        m_samples.store(samples, std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
        float* main[2] = { buffers[0], buffers[1] };
        m_engine->audio(main, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    PlayingPeer::Position last() const
    {
        for (;;) {
            const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
            const PlayingPeer::Position position { m_ns.load(std::memory_order_relaxed),
                m_samples.load(std::memory_order_relaxed) };
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1u) == 0 && m_sequence.load(std::memory_order_relaxed) == before)
                return position;
        }
    }

private:
    VantorEngine* const m_engine;
    const HighPerformanceTimer m_clock;
    std::atomic<std::uint64_t> m_sequence { 0 };
    std::atomic<long long> m_ns { 0 };
    std::atomic<double> m_samples { 0.0 };
};

struct PeerDouble : networktest::PrivateNetworkTest {
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        drive = folder.filePath("USB");
        ASSERT_TRUE(QDir().mkpath(drive));
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "16", drive + "/click.wav", "synth", "0.02", "sine",
                          "1000", "pad", "0", "0.48", "repeat", "39" }),
            0);
        peer = std::make_unique<exchangetest::ExchangePeer>(
            QList<ulvoNetworkExchange::ServiceInfo> { { "StateMap", false }, { "Broadcast", true },
                { "FileTransfer", true }, { "TimeSynchronization", true }, { "BeatInfo", true } });
        // As the program sets it up: the decoders read peers' files through the service.
        nfs = ulvoNfs::create(peer->network, files);
        files->setNfs(nfs);
        factory = new GriddedTracks(std::make_shared<ulvoFileFormats>(files));
        enginetest::registerBasics(*map, "KS05", "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav" }, 0, false), false);
        map->registerProperty("/Network/NetworkId",
            StringTranslator::createInitialState(peer->uuid().toString().toStdString(), false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->initEngine(nullptr, factory.get(), nullptr, peer->network.get());
        // The state mirror over the engine's own tree, as the program has it.
        adapter = new StateMapNetworkAdapter(map, peer->network,
            std::make_shared<StateMirrorAccess>(
                StateMirrorAccess::defaultPatterns(), InstantDoubling::peerReadOnlyPaths()));
        // The hosts are asked for their deck state soon after they appear.
        for (int d = 0; d < 2; ++d)
            engine->deckControl(d)->instantDouble()->setRegistrationDelayMs(100);
        ASSERT_TRUE(device.setSampleRate(44100) && device.setBufferSize(kBlock));
        callback = std::make_unique<RecordingCallback>(engine.get());
        device.setCallback(callback.get());
        ASSERT_TRUE(device.start());
    }
    void TearDown() override
    {
        device.stop();
        playing.reset();
        if (engine)
            enginetest::shutDown(engine);
        adapter.reset();
        engine.reset();
        factory = {};
        files->setNfs(nullptr);
        nfs = {};
        peer.reset();
    }

    ulvo::refptr<Property> property(const QString& path) const { return map->findProperty(path.toStdString()); }
    QString mirrored(const QString& uuid, const QString& path) const
    {
        return PropertyValues::text(property("/RemoteState/" + uuid + "/RemoteProperties" + path));
    }
    bool on(const QString& path) const { return PropertyValues::isOn(property(path)); }

    QTemporaryDir folder;
    QString drive;
    std::unique_ptr<exchangetest::ExchangePeer> peer;
    const std::shared_ptr<ulvoNfsFileFactory> files = std::make_shared<ulvoNfsFileFactory>(false);
    ulvo::refptr<ulvoNfs> nfs;
    ulvo::refptr<ITrackDataFactory> factory;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    ulvo::refptr<StateMapNetworkAdapter> adapter;
    std::unique_ptr<RecordingCallback> callback;
    ulvoNullAudioDevice device { ulvoNullAudioDevice::kDefaultName, 2, 0, false };
    std::unique_ptr<PlayingPeer> playing;
};

TEST_F(PeerDouble, APeersPlayingDeckIsDoubledOverItsNetworkPathAndFollowedWithinABlock)
{
    playing = std::make_unique<PlayingPeer>(drive, drive + "/click.wav");
    ASSERT_TRUE(waitWithEvents([&] { return playing->playing(); }, std::chrono::seconds(20)))
        << "B's deck 1 plays its track";
    const QString b = playing->uuid();
    const QString track = "net://" + b.mid(1, 36) + "/USB/click.wav";
    EXPECT_EQ(playing->networkPath(), track);

    // A asks B for its deck state once B offers the mirror and the file
    // service, and hears B's beat information.
    ASSERT_TRUE(waitWithEvents(
        [&] {
            return mirrored(b, "/Engine/Deck1/Track/TrackNetworkPath").contains(track)
                && mirrored(b, "/Engine/Deck1/PlayState").contains("true")
                && PropertyValues::translatorAs<TwoStateTranslator>(
                    property("/Engine/BeatInfoSenderControl/" + b + "/Enabled"));
        },
        std::chrono::seconds(20)))
        << "mirrored: " << mirrored(b, "/Engine/Deck1/Track/TrackNetworkPath").toStdString();
    // The browser shows B's drive (as the devices controller publishes it).
    map->registerProperty("/Client/Librarian/DevicesController/CurrentDevice",
        StringTranslator::createInitialState(("net://" + b.mid(1, 36) + "/USB").toStdString(), false), true);

    InstantDoubleControl& doubler = *engine->deckControl(1)->instantDouble();
    QElapsedTimer clock;
    // The second the load may take, plus however late the machine woke a
    // sleeping thread meanwhile (a loaded machine took 1015 ms).
    testsupport::WakeNoise noise;
    clock.start();
    ASSERT_TRUE(doubler.doubleDeck(b, 1));
    ASSERT_TRUE(waitWithEvents([&] { return on("/Engine/Deck2/Track/SongLoaded"); }, std::chrono::seconds(10)));
    const qint64 loadedMs = clock.elapsed();
    const qint64 machineLate = std::chrono::duration_cast<std::chrono::milliseconds>(noise.stop()).count();
    EXPECT_EQ(PropertyValues::text(property("/Engine/Deck2/Track/TrackName")), track);
    EXPECT_LT(loadedMs, testsupport::sanitizerAware(1000) + machineLate) << "B's track is loaded within a second";
    EXPECT_EQ(doubler.followMode(), 0) << "the position step waits for its delay";
    EXPECT_EQ(on("/Engine/Deck2/Track/KeyLock"), mirrored(b, "/Engine/Deck1/Track/KeyLock").contains("true"))
        << "B's key lock is copied";

    // The position step arms the audio step, which jumps once and disarms.
    const ulvo::refptr<DeckControl> deck = engine->deckControl(1);
    // The deck plays only from that step on, which arms before it returns:
    // playing and disarmed, the deck has jumped.
    ASSERT_TRUE(waitWithEvents(
        [&] { return deck->trackDeckIsPlaying() && doubler.followMode() == 0; }, std::chrono::seconds(10)));
    const qint64 followingMs = clock.elapsed();

    // Both play at the track's own speed: B's position carried to the start
    // of A's block at the sample rate.
    double worst = 0.0;
    double sum = 0.0;
    constexpr int kReadings = 8;
    for (int i = 0; i < kReadings; ++i) {
        // A block after the one noted last (the first time: after the jump's
        // block, whose start was noted before it jumped), a few blocks apart.
        const long long seen = callback->last().ns;
        ASSERT_TRUE(waitWithEvents([&] { return callback->last().ns > seen + 50'000'000; }));
        const std::optional<PlayingPeer::Position> source = playing->position();
        ASSERT_TRUE(source);
        const PlayingPeer::Position target = callback->last();
        const double carried = source->samples + static_cast<double>(target.ns - source->ns) * kRate / 1e9;
        const double apart = target.samples - carried;
        worst = std::max(worst, std::abs(apart));
        sum += apart;
    }
    const double limit = kBlock + 0.002 * kRate;
    std::cout << "B's track doubled onto A's deck 2 over net://: loaded in " << loadedMs << " ms, following after "
              << followingMs << " ms; A - B over " << kReadings << " readings: mean " << sum / kReadings
              << " frames, worst " << worst << " frames (" << worst / kRate * 1000.0 << " ms; limit " << limit
              << " frames)\n";
    // Under a sanitizer the two processes' slowdowns, not the follow step, decide the distance.
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "the distance to B: " << testsupport::kSanitizerTimingReason;
    EXPECT_LE(worst, limit) << "A stays within one block and 2 ms of B";
}

} // namespace
