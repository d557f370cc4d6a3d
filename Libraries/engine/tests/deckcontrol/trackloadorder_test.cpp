// The order of a load over another one: the hand-over releases the track on
// the deck even when the next track's reader answer arrived before the first
// load was published; a load dropped by a failed newer request leaves no
// track behind in the control; and a reader answer already queued when its
// timer fires wins over the timeout. The worker is asked for a reader once a
// TrackName write's notifications are through, for the latest name only.

#include "deckcontroltestsupport.h"
#include "workergate.h"

#include "playback/deck/events/eventmanager.h"

#include "state/translators/integertranslator.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;
using deckcontroltest::WorkerGate;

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

// Records the writes to some of the track's properties, in order, as
// "Name=value" (a two-state one as on/off, a trigger as its name alone); a
// write that leaves the value shown is none.
class TrackWriteRecorder : public Property::Observer, public ulvo::refcounted
{
public:
    TrackWriteRecorder(const DeckHostRig& rig, std::vector<std::string> texts, std::vector<std::string> switches,
        std::vector<std::string> triggers)
    {
        const auto watch = [&](const std::vector<std::string>& names, Kind kind) {
            for (const std::string& name : names) {
                const ulvo::refptr<Property> property = rig.property(name);
                if (!property)
                    continue;
                m_watched.push_back({ property, name, kind, shown(property.get(), kind) });
            }
        };
        watch(texts, Kind::Text);
        watch(switches, Kind::Switch);
        watch(triggers, Kind::Trigger);
        for (const Watched& w : m_watched)
            w.property->addObserver(this);
        writes.clear();
    }
    ~TrackWriteRecorder() override
    {
        for (const Watched& w : m_watched)
            w.property->removeObserver(this);
    }
    TrackWriteRecorder(const TrackWriteRecorder&) = delete;
    TrackWriteRecorder& operator=(const TrackWriteRecorder&) = delete;

    void stateChanged(Property* property) override
    {
        for (Watched& w : m_watched) {
            if (w.property.get() != property)
                continue;
            if (w.kind == Kind::Trigger) {
                writes.push_back(w.name);
                return;
            }
            const std::string value = shown(property, w.kind);
            if (value == w.last)
                return;
            w.last = value;
            writes.push_back(w.name + "=" + value);
            return;
        }
    }
    // The index of the first write recorded as `write`, or -1.
    int firstIndexOf(const std::string& write) const
    {
        const auto it = std::find(writes.begin(), writes.end(), write);
        return it == writes.end() ? -1 : static_cast<int>(it - writes.begin());
    }

    std::vector<std::string> writes;

private:
    enum class Kind { Text, Switch, Trigger };
    struct Watched {
        ulvo::refptr<Property> property;
        std::string name;
        Kind kind;
        std::string last;
    };
    static std::string shown(const Property* property, Kind kind)
    {
        if (kind == Kind::Text)
            return StringTranslator::stringFromState(property->state()).toStdString();
        if (kind == Kind::Switch)
            return TwoStateTranslator::getStateFromState(property->state()) ? "on" : "off";
        return {};
    }
    std::vector<Watched> m_watched;
};

// Runs every call queued for the control so far (its reader request, and
// also any step or worker answer already waiting): the request reaches the
// worker.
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

// Returns once the worker's answers so far have been handled and every step
// they pushed has run.
void settle(const DeckHostRig& rig)
{
    ASSERT_TRUE(deckcontroltest::settleLoads(*rig.control));
}

int shownLoadError(const DeckHostRig& rig)
{
    return IntegerTranslator::getValueFromState(rig.property("ShowFileLoadError")->state());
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
        const ulvo::refptr<ITrackData> file = rig.control->trackDeck()->loadedTrack<ITrackData>();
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

    ASSERT_TRUE(pumpUntil([&] {
        return !rig.control->trackData() && !rig.control->trackDeck()->loadedTrack<ITrackData>()
            && !rig.on("SongLoading");
    }));
    EXPECT_EQ(rig.text("TrackName"), QString());
    EXPECT_FALSE(rig.on("SongLoaded"));
    EXPECT_FALSE(rig.deck->somethingLoaded());
    EXPECT_EQ(rig.text("AlbumArtPath"), QString());
    EXPECT_EQ(rig.text("FileName"), QString());
}

TEST_F(TrackLoadOrderTest, ARejectedDeckLoadThatFailedReleasesItsTrack)
{
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    const ulvo::refptr<ITrackData> firstTrack(rig.control->trackData());
    ASSERT_TRUE(firstTrack->detectionLocked());
    // The deck's own reader of the first track finds no file, and its answer
    // is rejected: the newer request times out while the deck load waits.
    ASSERT_TRUE(QFile::remove(first));
    rig.control->setReaderCreationTimeoutForTesting(1);
    rig.setText("TrackName", second);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return shownLoadError(rig)
            == static_cast<int>(TrackDeckControlLoadWorker::PreparationError::READER_CREATION_TIMEOUT);
    }));
    gate->open();
    gate->drain();

    ASSERT_TRUE(pumpUntil([&] { return !firstTrack->detectionLocked(); })) << "the track is released";
    EXPECT_FALSE(rig.control->trackData());
    EXPECT_FALSE(rig.control->trackDeck()->loadedTrack<ITrackData>());
    EXPECT_FALSE(rig.on("SongLoading"));
    EXPECT_FALSE(rig.on("SongLoaded"));
    EXPECT_EQ(rig.text("FileName"), QString());
    // The track tells the control nothing any more.
    EXPECT_FALSE(QObject::disconnect(firstTrack.get(), nullptr, rig.control.get(), nullptr));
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
    struct Case {
        const char* name;
        bool loadedBefore;
    };
    for (const Case c : { Case { "on an empty deck", false }, Case { "over a loaded track", true } }) {
        SCOPED_TRACE(c.name);
        if (c.loadedBefore) {
            rig.setText("TrackName", first);
            ASSERT_TRUE(pumpUntil([&] { return onDeck(first); }));
            settle(rig);
        }
        const QString& asked = c.loadedBefore ? second : first;
        const QString& next = c.loadedBefore ? first : second;
        const int callsBefore = rig.factory->calls.load();
        rig.setText("TrackName", asked);
        rig.press("Unload");
        EXPECT_EQ(rig.text("TrackName"), QString());
        EXPECT_FALSE(rig.on("SongLoading"));

        // The posted request finds the name gone: nothing is asked for, and
        // no answer can show a load error or bring a track back.
        sendReaderRequest(rig);
        settle(rig);
        EXPECT_EQ(rig.factory->calls.load(), callsBefore);
        EXPECT_FALSE(rig.on("SongLoading"));
        EXPECT_FALSE(rig.on("SongLoaded"));
        EXPECT_EQ(shownLoadError(rig), 0);
        EXPECT_EQ(rig.text("TrackName"), QString());
        EXPECT_TRUE(pumpUntil([&] { return !rig.control->trackDeck()->loadedTrack<ITrackData>(); }));

        // The deck loads the next request as usual.
        rig.setText("TrackName", next);
        ASSERT_TRUE(pumpUntil([&] { return onDeck(next); }));
        EXPECT_EQ(rig.factory->calls.load(), callsBefore + 1);
        rig.press("Unload");
        settle(rig);
    }
}

TEST_F(TrackLoadOrderTest, ADeckLoadThatFailsWhileTheNextNameIsPendingStillAsksForTheNextName)
{
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    // The deck's own reader of the first track finds no file.
    ASSERT_TRUE(QFile::remove(first));
    gate->open();
    gate->drain();
    // The failed deck load's answer is queued before the next name's request.
    const int callsBefore = rig.factory->calls.load();
    rig.setText("TrackName", second);

    ASSERT_TRUE(pumpUntil([&] { return onDeck(second); }));
    EXPECT_EQ(rig.factory->calls.load(), callsBefore + 1);
    EXPECT_EQ(rig.text("TrackName"), second);
    EXPECT_EQ(rig.text("FileName"), QFileInfo(second).fileName());
}

TEST_F(TrackLoadOrderTest, AFailedDeckLoadEmptiesTheTrackBeforeSongLoadingGoesOff)
{
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    const ulvo::refptr<ITrackData> firstTrack(rig.control->trackData());
    ASSERT_TRUE(firstTrack->detectionLocked());
    const ulvo::refptr<TrackWriteRecorder> recorder(new TrackWriteRecorder(
        rig, { "FileName", "AlbumArtPath" }, { "SongLoading", "SongLoadingComplete" }, { "SongLoadingFailed" }));
    // The deck's own reader of the first track finds no file.
    ASSERT_TRUE(QFile::remove(first));
    gate->open();
    gate->drain();
    ASSERT_TRUE(pumpUntil([&] { return recorder->firstIndexOf("SongLoadingFailed") >= 0; }));

    SCOPED_TRACE(::testing::PrintToString(recorder->writes));
    const int fileName = recorder->firstIndexOf("FileName=");
    const int albumArt = recorder->firstIndexOf("AlbumArtPath=");
    const int songLoading = recorder->firstIndexOf("SongLoading=off");
    const int failed = recorder->firstIndexOf("SongLoadingFailed");
    ASSERT_GE(fileName, 0);
    ASSERT_GE(albumArt, 0);
    ASSERT_GE(songLoading, 0);
    EXPECT_LT(fileName, songLoading);
    EXPECT_LT(albumArt, songLoading);
    EXPECT_LT(songLoading, failed);
    EXPECT_EQ(recorder->firstIndexOf("SongLoadingComplete=on"), -1);
    EXPECT_EQ(
        shownLoadError(rig), static_cast<int>(TrackDeckControlLoadWorker::PreparationError::FAILED_TO_CREATE_READER));
    // The failed track is let go: open to analysis, telling the control nothing.
    EXPECT_FALSE(rig.control->trackData());
    EXPECT_FALSE(firstTrack->detectionLocked());
    EXPECT_FALSE(QObject::disconnect(firstTrack.get(), nullptr, rig.control.get(), nullptr));
}

// An unload after a failed deck load unloads the deck and tells the track
// data's watchers, the log and the child controls; one at start does nothing.
TEST_F(TrackLoadOrderTest, AnUnloadAfterAFailedDeckLoadUnloadsTheDeckAndOneAtStartDoesNothing)
{
    for (const bool failedFirst : { false, true }) {
        SCOPED_TRACE(failedFirst ? "after a failed deck load" : "at start");
        if (failedFirst) {
            const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
            ASSERT_TRUE(gate);
            const ulvo::refptr<TrackWriteRecorder> failed(new TrackWriteRecorder(rig, {}, {}, { "SongLoadingFailed" }));
            // The deck's own reader of the first track finds no file.
            ASSERT_TRUE(QFile::remove(first));
            gate->open();
            gate->drain();
            ASSERT_TRUE(pumpUntil([&] { return failed->firstIndexOf("SongLoadingFailed") >= 0; }));
            ASSERT_FALSE(rig.control->trackData());
            ASSERT_EQ(rig.text("TrackName"), first);
        }
        const ulvo::refptr<TrackWriteRecorder> data(new TrackWriteRecorder(rig, {}, {}, { "TrackData" }));
        testsupport::LogCapture log;
        rig.press("Unload");
        QCoreApplication::processEvents();
        const auto unloadLogged = [&] {
            for (const testsupport::LogCapture::Entry& e : log.entries()) {
                if (e.text.contains(QStringLiteral("Track unloaded")))
                    return true;
            }
            return false;
        };
        EXPECT_EQ(data->firstIndexOf("TrackData") >= 0, failedFirst);
        EXPECT_EQ(unloadLogged(), failedFirst);
        EXPECT_TRUE(pumpUntil([&] { return !rig.control->trackDeck()->loadedTrack<ITrackData>(); }));
        EXPECT_FALSE(rig.control->playCueControl()->trackData());
        EXPECT_TRUE(rig.text("TrackName").isEmpty());
        EXPECT_TRUE(rig.text("FileName").isEmpty());
    }
}

// A deck load that fails while the next name is pending or already asked
// for: the failure is the older request's only. The next name's reader is
// held, so that the failure is handled first; then it is either let go (it
// loads) or held past its timer (it times out).
struct NextNameCase {
    const char* name;
    bool askedForBeforeTheFailure;
    bool readerComes;
};

void PrintTo(const NextNameCase& c, std::ostream* out)
{
    *out << c.name;
}

class AFailedDeckLoadBeforeTheNextName : public TrackLoadOrderTest, public ::testing::WithParamInterface<NextNameCase>
{
};

TEST_P(AFailedDeckLoadBeforeTheNextName, LeavesTheNextNamesTimerSongLoadingAndAnswer)
{
    const NextNameCase c = GetParam();
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    const ulvo::refptr<ITrackData> firstTrack(rig.control->trackData());
    rig.factory->blocking = true;
    // The deck's own reader of the first track finds no file.
    ASSERT_TRUE(QFile::remove(first));
    // Long enough for the failure to be handled first; a case that times
    // out shortens the running timer once the failure has been handled.
    rig.control->setReaderCreationTimeoutForTesting(60000);
    const ulvo::refptr<TrackWriteRecorder> recorder(
        new TrackWriteRecorder(rig, {}, { "SongLoading" }, { "SongLoadingFailed" }));
    if (c.askedForBeforeTheFailure) {
        // The next reader job waits behind the failing deck load.
        rig.setText("TrackName", second);
        sendReaderRequest(rig);
        gate->open();
    } else {
        // The failed deck load's answer is queued before the next name's request.
        gate->open();
        gate->drain();
        rig.setText("TrackName", second);
    }
    // The next name is shown throughout: its file name is not written again.
    const ulvo::refptr<TrackWriteRecorder> fileName(new TrackWriteRecorder(rig, { "FileName" }, {}, {}));
    // The failure empties the first track's properties and lets it go; the
    // timeout would stop the timer and empty TrackName.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return rig.text("AlbumArtPath").isEmpty() && rig.control->readerCreationTimerActive()
            && rig.text("TrackName") == second;
    })) << "the next name keeps its timeout guard";
    EXPECT_TRUE(rig.on("SongLoading"));
    EXPECT_FALSE(rig.control->trackData());
    EXPECT_FALSE(firstTrack->detectionLocked());
    // The next name's load is shown, not the older one's failure.
    EXPECT_EQ(rig.text("FileName"), QFileInfo(second).fileName());
    EXPECT_EQ(shownLoadError(rig), 0);
    EXPECT_EQ(recorder->writes, std::vector<std::string> {});
    EXPECT_EQ(fileName->writes, std::vector<std::string> {});
    EXPECT_FALSE(QObject::disconnect(firstTrack.get(), nullptr, rig.control.get(), nullptr));

    if (c.readerComes) {
        rig.factory->release();
        ASSERT_TRUE(pumpUntil([&] { return onDeck(second); })) << "the next name's answer is not dropped";
        EXPECT_EQ(rig.text("TrackName"), second);
        EXPECT_FALSE(rig.control->readerCreationTimerActive());
        return;
    }
    // Restarts the running timer with the short interval.
    rig.control->setReaderCreationTimeoutForTesting(1);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return shownLoadError(rig)
            == static_cast<int>(TrackDeckControlLoadWorker::PreparationError::READER_CREATION_TIMEOUT);
    }));
    EXPECT_FALSE(rig.on("SongLoading"));
    EXPECT_FALSE(rig.on("SongLoaded"));
    EXPECT_EQ(rig.text("TrackName"), QString());
}

INSTANTIATE_TEST_SUITE_P(Cases, AFailedDeckLoadBeforeTheNextName,
    ::testing::Values(NextNameCase { "PendingLoads", false, true }, NextNameCase { "PendingTimesOut", false, false },
        NextNameCase { "AskedForLoads", true, true }, NextNameCase { "AskedForTimesOut", true, false }),
    [](const ::testing::TestParamInfo<NextNameCase>& info) { return std::string(info.param.name); });

TEST_F(TrackLoadOrderTest, AnOlderTrackPublishedWhileTheNextNameLoadsLeavesItsSongLoading)
{
    const std::unique_ptr<WorkerGate> gate = requestHeldDeckLoad(first);
    ASSERT_TRUE(gate);
    const ulvo::refptr<ITrackData> firstTrack(rig.control->trackData());
    // The next name's reader is held until the first track is published.
    rig.factory->blocking = true;
    rig.setText("TrackName", second);
    sendReaderRequest(rig);
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return rig.control->publishedTrack() == firstTrack.get() && rig.on("SongLoaded"); }));
    EXPECT_TRUE(rig.on("SongLoading")) << "the next name is still loading";
    EXPECT_TRUE(rig.control->readerCreationTimerActive());

    rig.factory->release();
    ASSERT_TRUE(pumpUntil([&] { return onDeck(second); }));
    EXPECT_EQ(rig.text("TrackName"), second);
}

TEST_F(TrackLoadOrderTest, AnOlderNamesRefusalOrTimeoutLeavesTheNewerRequest)
{
    const QString noise = deckcontroltest::noiseFile(folder, "noise.wav");
    ASSERT_FALSE(noise.isEmpty());
    struct Case {
        const char* name;
        bool timeout;
    };
    for (const Case c : { Case { "refused name", false }, Case { "timeout", true } }) {
        SCOPED_TRACE(c.name);
        // The older name's failure (a refused file's, or the timeout's with
        // its reader job still held) is under way when the newer name is
        // written; the newer name is still asked for and loads.
        std::unique_ptr<WorkerGate> gate;
        if (c.timeout) {
            gate = std::make_unique<WorkerGate>(rig.control->loadWorkerForTesting());
            rig.control->setReaderCreationTimeoutForTesting(1);
            rig.setText("TrackName", first);
            sendReaderRequest(rig);
            ASSERT_TRUE(testsupport::pumpUntil([&] {
                return shownLoadError(rig)
                    == static_cast<int>(TrackDeckControlLoadWorker::PreparationError::READER_CREATION_TIMEOUT);
            }));
            rig.control->setReaderCreationTimeoutForTesting(60000);
        } else {
            // The refusal's step is posted before the newer name is written.
            rig.setText("TrackName", noise);
            sendReaderRequest(rig);
            drainWorker(rig);
            sendReaderRequest(rig);
        }
        const int callsBefore = rig.factory->calls.load();
        rig.setText("TrackName", second);
        if (gate)
            gate->open();

        ASSERT_TRUE(pumpUntil([&] { return onDeck(second); }));
        settle(rig);
        EXPECT_TRUE(onDeck(second));
        EXPECT_EQ(rig.text("TrackName"), second);
        // The held job of the timed-out name still runs; its answer is dropped.
        EXPECT_EQ(rig.factory->calls.load(), callsBefore + (c.timeout ? 2 : 1));
        rig.press("Unload");
        settle(rig);
    }
}

TEST_F(TrackLoadOrderTest, ATrackNameWrittenOnAnotherThreadIsAskedForOnTheMainThread)
{
    const int callsBefore = rig.factory->calls.load();
    std::thread writer([&] { rig.setText("TrackName", first); });
    writer.join();
    EXPECT_FALSE(rig.on("SongLoading")) << "nothing happens on the writing thread";

    // The hop to the main thread starts the load there and posts the request.
    sendReaderRequest(rig);
    ASSERT_TRUE(pumpUntil([&] { return onDeck(first); }));
    EXPECT_EQ(rig.factory->calls.load(), callsBefore + 1);
    EXPECT_EQ(rig.text("TrackName"), first);
    EXPECT_EQ(shownLoadError(rig), 0);
}

TEST_F(TrackLoadOrderTest, AControlReleasedWithItsRequestPostedAsksForNothing)
{
    auto other = std::make_unique<DeckHostRig>();
    const ulvo::refptr<deckcontroltest::TestTrackDataFactory> factory = other->factory;
    other->setText("TrackName", first);
    other.reset();
    // The posted request finds no control (and its worker is gone with it).
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(factory->calls.load(), 0);
}

} // namespace
