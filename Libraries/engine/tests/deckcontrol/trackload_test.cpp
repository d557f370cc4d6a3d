// Loading and unloading through the deck's TrackName and Unload, as the
// program does: sox-made files, the real load worker and the deck's real
// stack, on the main thread's event loop (no audio device needed: the deck
// only queues its load for the audio side).

#include "deckcontroltestsupport.h"

#include "engine/deck/deckservices.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/timetranslator.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "testsupport/logcapture.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;
using Error = TrackDeckControlLoadWorker::PreparationError;

// A file's track data with the tags sox cannot write.
class TaggedTrackData : public FileTrackData
{
public:
    using FileTrackData::FileTrackData;
    qint64 trackID() override { return 42; }
    bool hasAlbumArt() const override { return true; }
    std::vector<unsigned char> getAlbumArt() const override { return { 0x89, 'P', 'N', 'G' }; }
    double metaDataBpm() const override { return 127.96; }
};

class TaggingFactory : public deckcontroltest::TestTrackDataFactory
{
public:
    using TestTrackDataFactory::TestTrackDataFactory;
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        if (path.contains("tagged"))
            return ulvo::refptr<ITrackData>(new TaggedTrackData(path, fileFormats()));
        return TestTrackDataFactory::getTrackData(path);
    }
};

// Every change of a switch, in order (a set to the value it holds is no change).
class Recorder : public Property::Observer, public ulvo::refcounted
{
public:
    explicit Recorder(const ulvo::refptr<Property>& p)
        : m_property(p)
    {
        const ulvo::refptr<Translator> t = p->translator();
        if (auto* two = qobject_cast<TwoStateTranslator*>(t.get()))
            m_last = two->state();
        p->addObserver(this);
    }
    ~Recorder() override { m_property->removeObserver(this); }
    void stateChanged(Property* p) override
    {
        const ulvo::refptr<Translator> t = p->translator();
        auto* two = qobject_cast<TwoStateTranslator*>(t.get());
        if (!two || two->state() == m_last)
            return;
        m_last = two->state();
        values.push_back(m_last);
    }
    int ons() const { return static_cast<int>(std::count(values.begin(), values.end(), true)); }
    std::vector<bool> values;

private:
    ulvo::refptr<Property> m_property;
    bool m_last = false;
};

struct TrackLoadTest : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<DeckHostRig> rig;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        rig = std::make_unique<DeckHostRig>();
    }
    QString sine(const QString& name, double seconds = 2.0) { return deckcontroltest::soxSine(folder, name, seconds); }
    int integer(const std::string& name) const
    {
        return IntegerTranslator::getValueFromState(rig->property(name)->state());
    }
    // Writes the path and waits until the load finished one way or the other.
    void load(const QString& path) const
    {
        rig->setText("TrackName", path);
        ASSERT_TRUE(rig->pumpUntil([&] { return !rig->on("SongLoading"); })) << path.toStdString();
    }
    void loaded(const QString& path) const
    {
        load(path);
        ASSERT_TRUE(rig->pumpUntil([&] { return rig->on("SongLoaded"); }));
        ASSERT_TRUE(rig->control->isTrackLoaded());
        EXPECT_EQ(rig->control->loadedTrackPath(), path);
    }
    // The deck's audio side on a 512-frame stereo stream at 44.1 kHz.
    bool resetAudioSide() const
    {
        const ulvo::refptr<TrackDeck> deck = rig->control->trackDeck();
        qkStreamInfo stream;
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(512);
        return deck && deck->reset(&stream);
    }
    // Renders a block at a time, the deck's idle work between, until `condition` holds.
    bool renderUntil(const std::function<bool()>& condition)
    {
        const ulvo::refptr<TrackDeck> deck = rig->control->trackDeck();
        float* out[2] = { m_left.data(), m_right.data() };
        return deck && rig->pumpUntil([&] {
            deck->audio(0, nullptr, 2, out, 512, m_renderPosition, 0);
            return condition();
        });
    }
    // Renders until the audio side holds the loaded track (a load is queued for it).
    bool renderUntilTheAudioSideHoldsTheTrack()
    {
        const ulvo::refptr<TrackDeck> deck = rig->control->trackDeck();
        return deck && renderUntil([&] { return deck->loadedTrack<ITrackData>().get() == rig->control->trackData(); });
    }
    std::vector<float> m_left = std::vector<float>(512);
    std::vector<float> m_right = std::vector<float>(512);
    long m_renderPosition = 0;
    // Waits until the load worker has made what the deck's next load takes
    // (it does so first thing), so that a short reader timer started then
    // times the reader alone.
    bool nextLoadPrepared() const
    {
        const ulvo::refptr<TrackDeck> deck = rig->control->trackDeck();
        return deck && rig->pumpUntil([&] { return deck->holdsLoadersAhead() && deck->holdsSpareStretcher(); });
    }
};

TEST_F(TrackLoadTest, ThirtySecondsOfWaveLoadThroughTrackName)
{
    const QString path = sine("thirty.wav", 30.0);
    ASSERT_FALSE(path.isEmpty());
    const ulvo::refptr<Recorder> complete(new Recorder(rig->property("SongLoadingComplete")));
    const ulvo::refptr<Recorder> data(new Recorder(rig->property("TrackData")));
    testsupport::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    rig->setText("TrackName", path);
    EXPECT_TRUE(rig->on("SongLoading"));
    EXPECT_TRUE(rig->control->readerCreationTimerActive());
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->on("SongLoaded"); }));
    const qint64 ms = clock.elapsed();
    RecordProperty("SongLoadedMs", static_cast<int>(ms));
    std::printf("TrackName to \"Song Loaded\": %lld ms\n", static_cast<long long>(ms));

    EXPECT_EQ(rig->text("TrackName"), path);
    EXPECT_FALSE(rig->on("SongLoading"));
    EXPECT_FALSE(rig->control->readerCreationTimerActive());
    EXPECT_EQ(integer("TrackLength"), 1323000);
    EXPECT_EQ(rig->text("TrackLengthFormatted"), QStringLiteral("0:30"));
    EXPECT_DOUBLE_EQ(DoubleTranslator::valueFromState(rig->property("SampleRate")->state()), 44100.0);
    EXPECT_EQ(rig->text("FileName"), QStringLiteral("thirty.wav"));
    EXPECT_EQ(rig->text("AlbumArtPath"), QStringLiteral("qrc:/AlbumArtPlaceholder.png"));
    EXPECT_TRUE(rig->text("MetaDataBPM").isEmpty());
    EXPECT_EQ(integer("ShowFileLoadError"), 0);
    EXPECT_EQ(complete->ons(), 1);
    EXPECT_GE(data->ons(), 1);
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_EQ(rig->control->trackData()->path(), path);
    EXPECT_TRUE(rig->control->playCueControl()->trackData()) << "the child controls heard of the track";
    bool logged = false;
    for (const testsupport::LogCapture::Entry& e : log.entries())
        logged = logged || e.text == QStringLiteral("[ Deck 1 ] Track loading:  \"%1\"").arg(path);
    EXPECT_TRUE(logged);
    // The deck's stack holds the track once its audio side applied the load.
    ASSERT_TRUE(resetAudioSide());
    EXPECT_TRUE(renderUntilTheAudioSideHoldsTheTrack());
}

TEST_F(TrackLoadTest, ThePlayPositionFollowsThePlayingDeck)
{
    const QString path = sine("play.wav", 10.0);
    ASSERT_FALSE(path.isEmpty());
    rig->map->registerProperty("/Engine/Deck1/Track/PlayPosition",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, -1.0f, "%.3f", 0), false);
    loaded(path);
    const ulvo::refptr<TrackDeck> deck = rig->control->trackDeck();
    ASSERT_TRUE(resetAudioSide());
    ASSERT_TRUE(deck->eventManager()->scheduleEventForAudio(PlaybackEvents::TempoChange::create(120.0)));
    ASSERT_TRUE(deck->eventManager()->scheduleEventForAudio(std::make_unique<PlaybackEvents::Play>(true)));
    const ulvo::refptr<Translator> t = rig->property("PlayPosition")->translator();
    auto* played = qobject_cast<NormalizedFloatTranslator*>(t.get());
    ASSERT_TRUE(played);
    // About a second of play: a tenth of the track.
    ASSERT_TRUE(renderUntil([&] { return played->value() > 0.1f; }));
    EXPECT_LT(played->value(), 0.2f) << "sample position over the track's length";
}

// A paused deck's times are shown once its audio side has taken the track,
// also when the deck's idle work ran before that: its position does not move
// to bring them later (the window showed "--:--.-" for a loaded track).
TEST_F(TrackLoadTest, APausedDecksTimesAreShownOnceItsAudioSideTookTheTrack)
{
    const QString path = sine("times.wav", 10.0);
    ASSERT_FALSE(path.isEmpty());
    loaded(path);
    const auto timeText = [&](const char* name) {
        const ulvo::refptr<Translator> t = rig->property(name)->translator();
        auto* time = qobject_cast<TimeTranslator*>(t.get());
        return time ? time->getText() : QString();
    };
    // The idle work before the audio side ran: no length known yet.
    for (int i = 0; i < 6; ++i)
        rig->idle();
    ASSERT_TRUE(resetAudioSide());
    ASSERT_TRUE(renderUntilTheAudioSideHoldsTheTrack());
    EXPECT_TRUE(rig->pumpUntil([&] { return timeText("RemainingTime") == QStringLiteral("-00:00:10:00"); }))
        << timeText("RemainingTime").toStdString();
    EXPECT_EQ(timeText("ElapsedTime"), QStringLiteral("00:00:00:00"));
}

TEST_F(TrackLoadTest, AnUpperCaseExtensionLoads)
{
    const QString path = sine("LOUD.WAV");
    ASSERT_FALSE(path.isEmpty());
    loaded(path);
}

TEST_F(TrackLoadTest, TheErrorCodes)
{
    const QString noise = deckcontroltest::noiseFile(folder, "noise.mp3");
    ASSERT_FALSE(noise.isEmpty());
    const QString wave = sine("tone.wav");
    ASSERT_FALSE(wave.isEmpty());
    const QString xyz = folder.filePath("tone.xyz");
    ASSERT_TRUE(QFile::copy(wave, xyz));
    struct Row {
        QString path;
        int code; // -1: no code shown
    };
    const Row rows[] = {
        { folder.filePath("missing.wav"), static_cast<int>(Error::FILE_DOES_NOT_EXIST) },
        { folder.path(), static_cast<int>(Error::FILE_DOES_NOT_EXIST) },
        { noise, static_cast<int>(Error::FAILED_TO_CREATE_READER) },
        { xyz, -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        qobject_cast<IntegerTranslator*>(rig->property("ShowFileLoadError")->translator().get())->setUnnormalized(0);
        const ulvo::refptr<Recorder> failed(new Recorder(rig->property("SongLoadingFailed")));
        const ulvo::refptr<Recorder> flash(new Recorder(rig->map->getProperty("/Engine/Deck1/RejectedContentFlash")));
        rig->map->registerProperty("/Engine/Deck1/RejectedContentFlash",
            ActionTriggerTranslator::createInitialState(false, false, "", "Flash"), false);
        load(row.path);
        EXPECT_TRUE(rig->text("TrackName").isEmpty()) << "the request text goes back to the loaded track";
        EXPECT_EQ(failed->ons(), 1);
        EXPECT_EQ(flash->ons(), 1);
        EXPECT_EQ(integer("ShowFileLoadError"), row.code < 0 ? 0 : row.code);
        EXPECT_FALSE(rig->on("SongLoaded"));
        EXPECT_FALSE(rig->control->isTrackLoaded());
        EXPECT_TRUE(rig->text("FileName").isEmpty()) << "the refused file's name is not left on show";
        EXPECT_TRUE(rig->text("TrackNetworkPath").isEmpty());
    }
}

// The program starts with every deck's TrackName empty: that is no request,
// so nothing is loading and no load error is shown.
TEST_F(TrackLoadTest, AnEmptyTrackNameOnAnEmptyDeckAsksForNothing)
{
    rig->property("TrackName")->notifyStateChange();
    EXPECT_FALSE(rig->on("SongLoading"));
    EXPECT_FALSE(rig->control->readerCreationTimerActive());
    EXPECT_EQ(integer("ShowFileLoadError"), 0);
}

TEST_F(TrackLoadTest, AFailureOverALoadedTrackShowsTheLoadedTrack)
{
    const QString first = sine("first.wav");
    ASSERT_FALSE(first.isEmpty());
    QFile noise(folder.filePath("noise.mp3"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(64 * 1024, '\x5a'));
    noise.close();
    const QString xyz = folder.filePath("tone.xyz");
    ASSERT_TRUE(QFile::copy(first, xyz));
    loaded(first);
    const QString shownPath = rig->text("TrackNetworkPath");
    ASSERT_FALSE(shownPath.isEmpty());
    struct Row {
        QString path;
        int code; // -1: no code shown
    };
    const Row rows[] = {
        { QString(), static_cast<int>(Error::FILE_DOES_NOT_EXIST) },
        { folder.filePath("missing.wav"), static_cast<int>(Error::FILE_DOES_NOT_EXIST) },
        { noise.fileName(), static_cast<int>(Error::FAILED_TO_CREATE_READER) },
        { xyz, -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        qobject_cast<IntegerTranslator*>(rig->property("ShowFileLoadError")->translator().get())->setUnnormalized(0);
        load(row.path);
        EXPECT_EQ(rig->text("TrackName"), first);
        EXPECT_EQ(rig->text("FileName"), QStringLiteral("first.wav"));
        EXPECT_EQ(rig->text("TrackNetworkPath"), shownPath);
        EXPECT_EQ(integer("ShowFileLoadError"), row.code < 0 ? 0 : row.code);
        EXPECT_TRUE(rig->on("SongLoaded"));
        ASSERT_TRUE(rig->control->trackData());
        EXPECT_EQ(rig->control->trackData()->path(), first);
    }
    // The deck still answers to its own track.
    rig->press("Unload");
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->on("SongLoaded"); }));
    EXPECT_TRUE(rig->text("TrackName").isEmpty());
}

TEST_F(TrackLoadTest, AnUnloadDuringTheFirstLoadDropsIt)
{
    ASSERT_TRUE(nextLoadPrepared());
    rig->factory->blocking = true;
    rig->control->setReaderCreationTimeoutForTesting(50);
    const QString path = sine("pending.wav");
    ASSERT_FALSE(path.isEmpty());
    const ulvo::refptr<Recorder> failed(new Recorder(rig->property("SongLoadingFailed")));
    rig->setText("TrackName", path);
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->factory->calls.load() == 1; }));
    rig->press("Unload");
    EXPECT_FALSE(rig->control->readerCreationTimerActive());
    EXPECT_TRUE(rig->text("TrackName").isEmpty());
    EXPECT_FALSE(rig->on("SongLoading"));
    // A next load is answered after the dropped one and takes the deck; the
    // stopped timer reported nothing meanwhile.
    rig->factory->blocking = false;
    rig->factory->release();
    rig->control->setReaderCreationTimeoutForTesting(TrackDeckControl::kReaderCreationTimeoutInMilliseconds);
    const QString next = sine("next.wav");
    ASSERT_FALSE(next.isEmpty());
    loaded(next);
    EXPECT_EQ(failed->ons(), 0) << "nobody waits for the dropped load";
    EXPECT_EQ(integer("ShowFileLoadError"), 0);
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_EQ(rig->control->trackData()->path(), next);
}

TEST_F(TrackLoadTest, AReaderThatNeverComesTimesOut)
{
    rig->factory->blocking = true;
    rig->control->setReaderCreationTimeoutForTesting(50);
    const QString path = sine("slow.wav");
    ASSERT_FALSE(path.isEmpty());
    load(path);
    EXPECT_EQ(integer("ShowFileLoadError"), static_cast<int>(Error::READER_CREATION_TIMEOUT));
    EXPECT_TRUE(rig->text("TrackName").isEmpty());
    // The late answer is dropped: a next load, answered after it, takes the deck.
    rig->factory->blocking = false;
    rig->factory->release();
    rig->control->setReaderCreationTimeoutForTesting(TrackDeckControl::kReaderCreationTimeoutInMilliseconds);
    const QString next = sine("next.wav");
    ASSERT_FALSE(next.isEmpty());
    const ulvo::refptr<Recorder> songLoaded(new Recorder(rig->property("SongLoaded")));
    loaded(next);
    EXPECT_EQ(songLoaded->ons(), 1);
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_EQ(rig->control->trackData()->path(), next);
}

TEST_F(TrackLoadTest, AFailedLoadKeepsTheLoadedTrack)
{
    const QString first = sine("first.wav");
    ASSERT_FALSE(first.isEmpty());
    loaded(first);
    load(folder.filePath("missing.wav"));
    EXPECT_EQ(rig->text("TrackName"), first);
    EXPECT_TRUE(rig->on("SongLoaded"));
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_EQ(rig->control->trackData()->path(), first);
    EXPECT_EQ(integer("ShowFileLoadError"), static_cast<int>(Error::FILE_DOES_NOT_EXIST));
}

TEST_F(TrackLoadTest, LoadingOverATrackUnloadsItFirst)
{
    const QString first = sine("first.wav");
    const QString second = sine("second.wav", 3.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    loaded(first);
    const ITrackData* old = rig->control->trackData();
    const ulvo::refptr<Recorder> songLoaded(new Recorder(rig->property("SongLoaded")));
    loaded(second);
    ASSERT_GE(songLoaded->values.size(), 2u);
    EXPECT_FALSE(songLoaded->values.front()) << "the old track's unload comes first";
    EXPECT_TRUE(songLoaded->values.back());
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_NE(rig->control->trackData(), old);
    EXPECT_EQ(rig->control->trackData()->path(), second);
    EXPECT_EQ(integer("TrackLength"), 3 * 44100);
    EXPECT_EQ(rig->text("TrackName"), second);
    // The old track's unload reached the child controls before the new load:
    // once everything ran, they hold the new track.
    EXPECT_TRUE(rig->pumpUntil([&] {
        return rig->control->playCueControl()->trackData().get() == rig->control->trackData()
            && rig->control->timeDisplayControl()->trackData().get() == rig->control->trackData();
    }));
    EXPECT_TRUE(
        rig->pumpUntil([&] { return rig->control->loopControl()->trackData().get() == rig->control->trackData(); }));
}

// Two stereo tracks of one rate and the deck, for the stretcher built ahead.
struct StretcherAheadTest : TrackLoadTest {
    QString first;
    QString second;
    ulvo::refptr<TrackDeck> deck;

    void SetUp() override
    {
        TrackLoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        first = sine("first.wav");
        second = sine("second.wav", 3.0);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        deck = rig->control->trackDeck();
        ASSERT_TRUE(deck);
    }
};

// Before any load the load worker builds a stereo track's stretcher engine
// and starts the streaming buffer's loader threads, which the first load
// takes; after each load it makes the next load's, which the next load of a
// track of the same rate and channels takes.
TEST_F(StretcherAheadTest, EachLoadBuildsTheNextLoadsStretcherAhead)
{
    const auto prepared = [&] { return deck->holdsSpareStretcher() && deck->holdsLoadersAhead(); };
    ASSERT_TRUE(rig->pumpUntil(prepared)) << "nothing made before the first load";
    EXPECT_EQ(deck->stretchersTakenAhead(), 0u);
    loaded(first);
    EXPECT_EQ(deck->stretchersTakenAhead(), 1u);
    EXPECT_EQ(deck->loadersTakenAhead(), 1u);
    ASSERT_TRUE(rig->pumpUntil(prepared));
    loaded(second);
    EXPECT_EQ(deck->stretchersTakenAhead(), 2u);
    EXPECT_EQ(deck->loadersTakenAhead(), 2u);
    EXPECT_TRUE(rig->pumpUntil(prepared));
    rig->press("Unload");
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->on("SongLoaded"); }));
    loaded(first);
    EXPECT_EQ(deck->stretchersTakenAhead(), 3u);
    EXPECT_EQ(deck->loadersTakenAhead(), 3u);
}

// A key change frees the stretcher built ahead at the old key; the control
// asks for one at the new key without waiting for a load, and the next load
// takes it.
TEST_F(StretcherAheadTest, AKeyChangeHasTheNextLoadsStretcherBuiltAtTheNewKey)
{
    loaded(first);
    ASSERT_TRUE(rig->pumpUntil([&] { return deck->holdsSpareStretcher(); }));
    const std::uint64_t taken = deck->stretchersTakenAhead();
    const double up = std::pow(2.0, 2.0 / 12.0);
    ASSERT_TRUE(deck->setPitch(up));
    ASSERT_TRUE(rig->pumpUntil([&] { return deck->holdsSpareStretcher(); })) << "none built at the new key";
    EXPECT_NEAR(deck->spareStretcherPitch(), up, 1e-6);
    loaded(second);
    EXPECT_EQ(deck->stretchersTakenAhead(), taken + 1);
}

TEST_F(TrackLoadTest, UnloadEmptiesTheDeck)
{
    const QString path = sine("gone.wav");
    ASSERT_FALSE(path.isEmpty());
    loaded(path);
    rig->press("Unload");
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->on("SongLoaded"); }));
    EXPECT_TRUE(rig->text("TrackName").isEmpty());
    EXPECT_TRUE(rig->text("FileName").isEmpty());
    EXPECT_TRUE(rig->text("AlbumArtPath").isEmpty());
    EXPECT_FALSE(rig->control->trackData());
    EXPECT_FALSE(rig->control->isTrackLoaded());
    EXPECT_TRUE(rig->control->loadedTrackPath().isEmpty());
    EXPECT_TRUE(rig->pumpUntil([&] { return !rig->control->playCueControl()->trackData(); }))
        << "the child controls heard of the unload";
}

TEST_F(TrackLoadTest, TagsArtAndTempoOfATaggedTrack)
{
    // A deck over a factory that knows the tags.
    rig.reset();
    auto tagged = std::make_unique<DeckHostRig>(false);
    tagged->factory = ulvo::refptr<deckcontroltest::TestTrackDataFactory>(new TaggingFactory(tagged->formats));
    tagged->map->registerProperty("/Engine/Deck1/AlbumArt", ByteArrayTranslator::createInitialState(), false);
    tagged->buildDeck();
    rig = std::move(tagged);
    const QString path = sine("tagged.wav");
    ASSERT_FALSE(path.isEmpty());
    loaded(path);
    EXPECT_EQ(rig->text("MetaDataBPM"), QStringLiteral("128.0"));
    EXPECT_EQ(rig->text("AlbumArtPath"), QStringLiteral("image://vantor/42"));
    const ulvo::refptr<Translator> t = rig->map->findProperty("/Engine/Deck1/AlbumArt")->translator();
    EXPECT_EQ(qobject_cast<ByteArrayTranslator*>(t.get())->getByteArray().size(), 4);
}

TEST_F(TrackLoadTest, ARequestReplacedWhileItsReaderIsMadeIsDropped)
{
    const QString first = sine("first.wav");
    const QString second = sine("second.wav", 3.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    rig->factory->blocking = true;
    rig->setText("TrackName", first);
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->factory->calls.load() == 1; }));
    rig->setText("TrackName", second);
    rig->factory->release();
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->on("SongLoaded"); }));
    ASSERT_TRUE(rig->control->trackData());
    EXPECT_EQ(rig->control->trackData()->path(), second);
    EXPECT_EQ(rig->text("TrackName"), second);
    EXPECT_EQ(integer("TrackLength"), 3 * 44100);
}

TEST_F(TrackLoadTest, AFailureAutoPlayWaitsForShowsNoCode)
{
    rig.reset();
    auto host = std::make_unique<DeckHostRig>(false);
    ulvo::refptr<AutoPlayControl> autoPlay(
        new AutoPlayControl(host->engine.get(), host->map.get(), host->preferences, nullptr));
    host->deck = ulvo::refptr<DeckControl>(new DeckControl(host->engine.get(), host->map.get(), host->preferences, 0));
    host->engine->addChildNode(host->deck.get());
    host->deck->setupTrackDeck(host->factory, nullptr, nullptr, nullptr, autoPlay, nullptr);
    host->control = host->deck->trackDeckControl();
    rig = std::move(host);
    autoPlay->setAutoPlayEnabled(true);
    autoPlay->setWaitingForFileLoad(0);
    load(folder.filePath("missing.wav"));
    EXPECT_EQ(integer("ShowFileLoadError"), 0);
    EXPECT_TRUE(rig->text("TrackName").isEmpty());
}

} // namespace
