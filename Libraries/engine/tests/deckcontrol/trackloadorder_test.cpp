// The order of a load over another one: the hand-over releases the track on
// the deck even when the next track's reader answer arrived before the first
// load was published; a load dropped by a failed newer request leaves no
// track behind in the control; and a reader answer already queued when its
// timer fires wins over the timeout. The worker is asked for a reader once a
// TrackName write's notifications are through, for the latest name only.

#include "deckcontroltestsupport.h"

#include "engine/deck/events/eventmanager.h"

#include "state/translators/integertranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;

// Holds the load worker's thread between two of its jobs until opened.
class WorkerGate
{
public:
    explicit WorkerGate(QObject* worker)
        : m_worker(worker)
    {
        QMetaObject::invokeMethod(
            worker,
            [this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_opened.wait(lock, [this] { return m_open; });
            },
            Qt::QueuedConnection);
    }
    ~WorkerGate() { open(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // Returns once the worker has run every job asked of it so far (their
    // answers are then queued on the main thread).
    void drain() const
    {
        QMetaObject::invokeMethod(
            m_worker, [] {}, Qt::BlockingQueuedConnection);
    }

private:
    QObject* const m_worker;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Records what SongLoaded shows, in order.
class SongLoadedRecorder : public Property::Observer, public ulvo::refcounted
{
public:
    explicit SongLoadedRecorder(ulvo::refptr<Property> property)
        : m_property(std::move(property))
        , m_last(TwoStateTranslator::getStateFromState(m_property->state()))
    {
        m_property->addObserver(this);
    }
    ~SongLoadedRecorder() override { m_property->removeObserver(this); }
    SongLoadedRecorder(const SongLoadedRecorder&) = delete;
    SongLoadedRecorder& operator=(const SongLoadedRecorder&) = delete;

    void stateChanged(Property* property) override
    {
        const bool loaded = TwoStateTranslator::getStateFromState(property->state());
        if (loaded == m_last)
            return;
        m_last = loaded;
        values.push_back(loaded);
    }
    // Every change, in order (a set to the value shown is none).
    std::vector<bool> values;

private:
    const ulvo::refptr<Property> m_property;
    bool m_last;
};

// Runs the control's posted calls: its reader request reaches the worker.
void sendReaderRequest(const DeckHostRig& rig)
{
    QCoreApplication::sendPostedEvents(rig.control.get(), QEvent::MetaCall);
}

// Returns once the worker has run every job asked of it so far.
void drainWorker(const DeckHostRig& rig)
{
    QMetaObject::invokeMethod(
        rig.control->loadWorkerForTesting(), [] {}, Qt::BlockingQueuedConnection);
}

struct TrackLoadOrderTest : ::testing::Test {
    QTemporaryDir folder;
    DeckHostRig rig;
    QString first;
    QString second;

    void SetUp() override
    {
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        first = deckcontroltest::soxSine(folder, "first.wav", 2.0);
        second = deckcontroltest::soxSine(folder, "second.wav", 3.0, 660.0);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
    }
    // The deck's idle work with the test thread standing in for the audio thread.
    bool pumpUntil(const std::function<bool()>& condition) const
    {
        return rig.pumpUntil([&] {
            rig.control->trackDeck()->eventManager()->processAudioEvents();
            return condition();
        });
    }
    bool onDeck(const QString& path) const
    {
        const ulvo::refptr<ITrackData> file = rig.control->trackDeck()->getFile();
        return rig.on("SongLoaded") && !rig.on("SongLoading") && file && file->path() == path
            && rig.control->trackData() == file.get() && rig.control->loadedTrackPath() == path;
    }
    // Writes the path, holds the worker behind its reader job and pumps
    // until the control has asked the deck to load the track (its
    // properties are filled then): the deck load waits behind the gate.
    std::unique_ptr<WorkerGate> requestHeldDeckLoad(const QString& path) const
    {
        rig.setText("TrackName", path);
        sendReaderRequest(rig);
        auto gate = std::make_unique<WorkerGate>(rig.control->loadWorkerForTesting());
        const bool asked = testsupport::pumpUntil([&] {
            return rig.control->trackData() && rig.control->trackData()->path() == path
                && rig.text("AlbumArtPath") == QString::fromLatin1(TrackDeckControl::kAlbumArtPlaceholder);
        });
        return asked ? std::move(gate) : nullptr;
    }
};

TEST_F(TrackLoadOrderTest, AReaderAnswerQueuedBeforeTheFirstLoadIsPublishedStillHandsTheFirstTrackOver)
{
    const ulvo::refptr<SongLoadedRecorder> songLoaded(new SongLoadedRecorder(rig.property("SongLoaded")));
    // The worker is held after the first reader; the deck load of the first
    // track and the second reader wait behind it, so that both answers are
    // queued before the main thread sees either.
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    const ulvo::refptr<ITrackData> firstTrack(rig.control->trackData());
    rig.setText("TrackName", second);
    sendReaderRequest(rig);
    gate->open();
    gate->drain();

    ASSERT_TRUE(pumpUntil([&] { return onDeck(second); }));
    // The first track was published, then unloaded, then the second loaded.
    EXPECT_EQ(songLoaded->values, (std::vector<bool> { true, false, true }));
    EXPECT_EQ(rig.control->publishedTrack(), rig.control->trackData());
    EXPECT_NE(rig.control->trackData(), firstTrack.get());
    EXPECT_EQ(rig.text("TrackName"), second);
}

TEST_F(TrackLoadOrderTest, ADeckLoadDroppedByAFailedNewerRequestLeavesNoTrackInTheControl)
{
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    // The newer request times out while the first track's deck load waits.
    rig.control->setReaderCreationTimeoutForTesting(1);
    rig.setText("TrackName", second);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return IntegerTranslator::getValueFromState(rig.property("ShowFileLoadError")->state())
            == static_cast<int>(TrackDeckControlLoadWorker::PreparationError::READER_CREATION_TIMEOUT);
    }));
    gate->open();
    gate->drain();

    ASSERT_TRUE(pumpUntil(
        [&] { return !rig.control->trackData() && !rig.control->trackDeck()->getFile() && !rig.on("SongLoading"); }));
    EXPECT_EQ(rig.text("TrackName"), QString());
    EXPECT_FALSE(rig.on("SongLoaded"));
    EXPECT_FALSE(rig.deck->somethingLoaded());
    EXPECT_EQ(rig.text("AlbumArtPath"), QString());
    EXPECT_EQ(rig.text("FileName"), QString());
}

TEST_F(TrackLoadOrderTest, AReaderAnswerQueuedWhenItsTimerFiresWinsOverTheTimeout)
{
    // The answer is queued on the main thread before the timer's limit has passed.
    auto gate = std::make_unique<WorkerGate>(rig.control->loadWorkerForTesting());
    rig.control->setReaderCreationTimeoutForTesting(1);
    rig.setText("TrackName", first);
    sendReaderRequest(rig);
    gate->open();
    gate->drain();
    // The timer's limit has passed before the main thread runs again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    ASSERT_TRUE(pumpUntil([&] { return onDeck(first); }));
    EXPECT_EQ(rig.text("TrackName"), first);
    EXPECT_EQ(IntegerTranslator::getValueFromState(rig.property("ShowFileLoadError")->state()), 0);
}

TEST_F(TrackLoadOrderTest, TheReaderIsAskedForAfterTheWriteAndOnlyForTheLatestName)
{
    struct Case {
        const char* name;
        bool twoNames;
    };
    for (const Case c : { Case { "one name", false }, Case { "two names in one turn", true } }) {
        SCOPED_TRACE(c.name);
        const int callsBefore = rig.factory->calls.load();
        const QString& wanted = c.twoNames ? second : first;
        if (c.twoNames)
            rig.setText("TrackName", first);
        rig.setText("TrackName", wanted);
        // What the write shows is there when it returns; the worker is not asked yet.
        EXPECT_TRUE(rig.on("SongLoading"));
        EXPECT_TRUE(rig.control->readerCreationTimerActive());
        EXPECT_EQ(rig.text("FileName"), QFileInfo(wanted).fileName());
        drainWorker(rig);
        EXPECT_EQ(rig.factory->calls.load(), callsBefore);

        ASSERT_TRUE(pumpUntil([&] { return onDeck(wanted); }));
        EXPECT_EQ(rig.factory->calls.load(), callsBefore + 1);
        EXPECT_EQ(rig.text("TrackName"), wanted);
        EXPECT_EQ(rig.text("FileName"), QFileInfo(wanted).fileName());
        EXPECT_EQ(IntegerTranslator::getValueFromState(rig.property("ShowFileLoadError")->state()), 0);
    }
}

TEST_F(TrackLoadOrderTest, AnUnloadBeforeTheReaderIsAskedForAsksForNothing)
{
    const int callsBefore = rig.factory->calls.load();
    rig.setText("TrackName", first);
    rig.press("Unload");
    EXPECT_EQ(rig.text("TrackName"), QString());
    EXPECT_FALSE(rig.on("SongLoading"));

    // The posted request finds the name gone and sends nothing.
    sendReaderRequest(rig);
    drainWorker(rig);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.factory->calls.load(), callsBefore);
    EXPECT_FALSE(rig.on("SongLoading"));
    EXPECT_FALSE(rig.on("SongLoaded"));
    EXPECT_EQ(IntegerTranslator::getValueFromState(rig.property("ShowFileLoadError")->state()), 0);

    // The deck loads the next request as usual.
    rig.setText("TrackName", second);
    ASSERT_TRUE(pumpUntil([&] { return onDeck(second); }));
    EXPECT_EQ(rig.factory->calls.load(), callsBefore + 1);
}

} // namespace
