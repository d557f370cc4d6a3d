// Writes that come while a load is under way, after its reader answered and
// before its track is published on the deck: an Unload leaves an empty deck
// that says so and keeps nothing of the track; Quit and the grid's SaveState
// save the track on the deck (the old one, or none), never the one still
// loading; a newer TrackName is the one that ends up loaded.
//
// The load is held at each point of the way: inside the reader answer (the
// new track made current, its hand-over queued), with the deck load held
// behind the worker, with the deck load's answer queued, and with that
// answer handled and the publishing steps queued behind the write.

#include "commandrig.h"
#include "tracklibrary.h"
#include "workergate.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using deckcontroltest::CommandRig;
using deckcontroltest::WorkerGate;

// Where the load is when the test acts.
enum class Window {
    // Inside the reader answer: the new track is current, its hand-over of
    // the track on the deck is queued.
    ReaderAnswered,
    // The deck load is asked for and held behind the worker.
    DeckLoadHeld,
    // The deck load's answer is queued on the main thread.
    DeckLoadAnswered,
    // The deck load's answer was handled; its publishing steps are queued.
    PublishingQueued,
};

const char* nameOf(Window window)
{
    switch (window) {
    case Window::ReaderAnswered:
        return "ReaderAnswered";
    case Window::DeckLoadHeld:
        return "DeckLoadHeld";
    case Window::DeckLoadAnswered:
        return "DeckLoadAnswered";
    case Window::PublishingQueued:
        return "PublishingQueued";
    }
    return "?";
}

constexpr Window kWindows[]
    = { Window::ReaderAnswered, Window::DeckLoadHeld, Window::DeckLoadAnswered, Window::PublishingQueued };

// Runs `act` the first time a switch goes off: the reader answer turns
// Direction off once it made the new track current and queued its steps.
class OnceWhenOff : public Property::Observer, public ulvo::refcounted
{
public:
    OnceWhenOff(ulvo::refptr<Property> property, std::function<void()> act)
        : m_property(std::move(property))
        , m_act(std::move(act))
    {
        m_property->addObserver(this);
    }
    ~OnceWhenOff() override { m_property->removeObserver(this); }
    OnceWhenOff(const OnceWhenOff&) = delete;
    OnceWhenOff& operator=(const OnceWhenOff&) = delete;

    void stateChanged(Property* property) override
    {
        if (acted || TwoStateTranslator::getStateFromState(property->state()))
            return;
        acted = true;
        m_act();
    }
    bool acted = false;

private:
    const ulvo::refptr<Property> m_property;
    const std::function<void()> m_act;
};

// Counts the writes that show SongLoaded on from now (adding an observer
// tells it the state shown, which is no write).
class SongLoadedWrites : public Property::Observer, public ulvo::refcounted
{
public:
    explicit SongLoadedWrites(ulvo::refptr<Property> property)
        : m_property(std::move(property))
    {
        m_property->addObserver(this);
        m_counting = true;
    }
    ~SongLoadedWrites() override { m_property->removeObserver(this); }
    SongLoadedWrites(const SongLoadedWrites&) = delete;
    SongLoadedWrites& operator=(const SongLoadedWrites&) = delete;

    void stateChanged(Property* property) override
    {
        if (m_counting && TwoStateTranslator::getStateFromState(property->state()))
            ++loaded;
    }
    int loaded = 0;

private:
    const ulvo::refptr<Property> m_property;
    bool m_counting = false;
};

// The deck's idle side and stack run while the event loop does.
bool pump(const CommandRig& deck, const std::function<bool()>& done)
{
    return testsupport::pumpUntil([&] {
        (void)deck.events();
        return done();
    });
}

// Writes `path` to TrackName and runs `act` once the load is at `window`;
// false when the load never got there. The worker runs on after `act`.
// `whileHeld`, when given, runs once the worker is held behind its reader
// job (every window but ReaderAnswered passes there, with the hand-over
// done), where waiting on this thread cannot move the load on; false from it
// ends the load there as not reached.
[[nodiscard]] bool actInWindow(const CommandRig& deck, const QString& path, Window window, std::function<void()> act,
    const std::function<bool()>& whileHeld = {})
{
    if (window == Window::ReaderAnswered) {
        deck.setOn("Direction", true);
        if (!deck.isOn("Direction"))
            return false;
        const ulvo::refptr<OnceWhenOff> once(new OnceWhenOff(deck.track("Direction"), std::move(act)));
        deck.setText("TrackName", path);
        return pump(deck, [&] { return once->acted; });
    }
    TrackDeckControl& control = *deck.control;
    deck.setText("TrackName", path);
    // The reader request reaches the worker; the gate holds the worker
    // after the reader job, so the deck load waits behind it.
    QCoreApplication::sendPostedEvents(&control, QEvent::MetaCall);
    WorkerGate gate(control.loadWorkerForTesting());
    // The new track is held from analysis in the step that asks for its deck load.
    const bool held = pump(deck, [&] {
        const ITrackData* track = control.trackData();
        return track && track->path() == path && track->detectionLocked();
    });
    if (held && whileHeld && !whileHeld()) {
        gate.open();
        gate.drain();
        return false;
    }
    if (held && window == Window::DeckLoadHeld)
        act();
    // The worker is through the gate before the gate goes.
    gate.open();
    gate.drain();
    if (!held || window == Window::DeckLoadHeld)
        return held;
    if (window == Window::DeckLoadAnswered) {
        act();
        return true;
    }
    // Posted behind the queued answer: it runs once the answer has queued
    // its steps, before the first of them.
    const auto acted = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        &control,
        [acted, act = std::move(act)] {
            *acted = true;
            act();
        },
        Qt::QueuedConnection);
    return pump(deck, [&] { return *acted; });
}

// Lets what is still under way end: the worker's jobs, their answers and
// every step they queued (twice: an answer may queue a job of its own).
[[nodiscard]] bool settle(const CommandRig& deck)
{
    return deckcontroltest::settleLoads(*deck.control) && deckcontroltest::settleLoads(*deck.control)
        && pump(deck, [] { return true; });
}

bool connectedTo(const ulvo::refptr<ITrackData>& track, const CommandRig& deck)
{
    // A disconnect that finds a connection removes it: asked last.
    return QObject::disconnect(track.get(), nullptr, deck.control.get(), nullptr);
}

struct LoadWindowTest : ::testing::Test {
    QTemporaryDir folder;
    QString first;
    QString second;
    QString third;

    void SetUp() override
    {
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        first = deckcontroltest::writeSine(folder.filePath("first.wav"), 2.0, 440.0);
        second = deckcontroltest::writeSine(folder.filePath("second.wav"), 3.0, 550.0);
        third = deckcontroltest::writeSine(folder.filePath("third.wav"), 2.5, 660.0);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        ASSERT_FALSE(third.isEmpty());
    }
};

TEST_F(LoadWindowTest, AnUnloadLeavesAnEmptyDeckThatSaysSoAndKeepsNothingOfTheTrack)
{
    for (const Window window : kWindows) {
        for (const bool overLoaded : { false, true }) {
            SCOPED_TRACE(std::string(nameOf(window)) + (overLoaded ? " over a loaded track" : " on an empty deck"));
            CommandRig deck;
            ulvo::weakptr<ITrackData> old;
            if (overLoaded) {
                ASSERT_TRUE(deck.load(first));
                old = ulvo::weakptr<ITrackData>(deck.control->trackData());
            }
            ulvo::refptr<SongLoadedWrites> loadedAfter;
            ulvo::refptr<ITrackData> loading;
            ASSERT_TRUE(actInWindow(deck, second, window, [&] {
                loading = ulvo::refptr<ITrackData>(deck.control->trackData());
                loadedAfter = ulvo::refptr<SongLoadedWrites>(new SongLoadedWrites(deck.track("SongLoaded")));
                deck.press("Unload");
            }));
            ASSERT_TRUE(loading);
            ASSERT_EQ(loading->path(), second);
            ASSERT_TRUE(settle(deck));
            ASSERT_TRUE(pump(deck, [&] { return !deck.control->trackDeck()->loadedTrack<ITrackData>(); }));

            EXPECT_FALSE(deck.isOn("SongLoaded"));
            EXPECT_EQ(loadedAfter->loaded, 0) << "no \"Song Loaded\" after the unload";
            EXPECT_FALSE(deck.isOn("SongLoading"));
            EXPECT_EQ(deck.text("TrackName"), QString());
            EXPECT_EQ(deck.text("FileName"), QString());
            EXPECT_FALSE(deck.control->trackData());
            EXPECT_FALSE(deck.control->publishedTrack());
            EXPECT_FALSE(deck.control->isTrackLoaded());
            EXPECT_EQ(deck.control->loadedTrackPath(), QString());
            EXPECT_FALSE(deck.deck->somethingLoaded());
            EXPECT_FALSE(deck.control->playCueControl()->trackData());
            EXPECT_FALSE(loading->detectionLocked()) << "the unloaded track is free for analysis";
            EXPECT_FALSE(connectedTo(loading, deck)) << "the unloaded track tells the deck nothing any more";

            // Nothing keeps the tracks (nor their readers) once the test lets go.
            const ulvo::weakptr<ITrackData> gone(loading);
            loading = nullptr;
            EXPECT_TRUE(pump(deck, [&] { return !gone.lock() && !old.lock(); })) << "a track is still held";

            // The deck loads the next track as usual.
            loadedAfter = nullptr;
            ASSERT_TRUE(deck.load(third));
            ASSERT_TRUE(settle(deck));
            EXPECT_TRUE(deck.isOn("SongLoaded"));
            EXPECT_EQ(deck.text("TrackName"), third);
        }
    }
}

TEST_F(LoadWindowTest, ANewerTrackNameIsTheOneLoaded)
{
    for (const Window window : kWindows) {
        for (const bool overLoaded : { false, true }) {
            SCOPED_TRACE(std::string(nameOf(window)) + (overLoaded ? " over a loaded track" : " on an empty deck"));
            CommandRig deck;
            ulvo::refptr<ITrackData> old;
            if (overLoaded) {
                ASSERT_TRUE(deck.load(first));
                old = ulvo::refptr<ITrackData>(deck.control->trackData());
            }
            ulvo::refptr<ITrackData> overtaken;
            ASSERT_TRUE(actInWindow(deck, second, window, [&] {
                overtaken = ulvo::refptr<ITrackData>(deck.control->trackData());
                deck.setText("TrackName", third);
                // Its reader job queues behind the held deck load: both
                // answers come in a row, the newer track current before the
                // older one is published.
                if (window == Window::DeckLoadHeld)
                    QCoreApplication::sendPostedEvents(deck.control.get(), QEvent::MetaCall);
            }));
            ASSERT_TRUE(overtaken);
            ASSERT_TRUE(pump(deck, [&] {
                const ulvo::refptr<ITrackData> file = deck.control->trackDeck()->loadedTrack<ITrackData>();
                return file && file->path() == third && deck.isOn("SongLoaded") && !deck.isOn("SongLoading");
            }));
            ASSERT_TRUE(settle(deck));

            EXPECT_EQ(deck.text("TrackName"), third);
            EXPECT_EQ(deck.text("FileName"), QFileInfo(third).fileName());
            EXPECT_TRUE(deck.isOn("SongLoaded"));
            EXPECT_FALSE(deck.isOn("SongLoading"));
            EXPECT_EQ(deck.control->loadedTrackPath(), third);
            ASSERT_TRUE(deck.control->trackData());
            EXPECT_EQ(deck.control->trackData()->path(), third);
            EXPECT_EQ(deck.control->publishedTrack(), deck.control->trackData());
            EXPECT_EQ(deck.control->trackDeck()->loadedTrack<ITrackData>().get(), deck.control->trackData());
            EXPECT_TRUE(deck.control->finishedTrackPath() == third);
            // Each track keeps its own grid, and the deck shows the loaded one's.
            const auto gridLength
                = [](const ulvo::refptr<BeatGrid>& grid) { return grid ? grid->trackLengthInSamples() : -1.0; };
            EXPECT_EQ(gridLength(deck.control->trackData()->beatGrid()), 2.5 * 44100);
            EXPECT_EQ(gridLength(deck.control->beatGridControl()->beatGrid()), 2.5 * 44100);
            EXPECT_EQ(gridLength(overtaken->beatGrid()), 3.0 * 44100);
            if (old) {
                EXPECT_EQ(gridLength(old->beatGrid()), 2.0 * 44100);
            }
            for (const ulvo::refptr<ITrackData>& older : { overtaken, old }) {
                if (!older)
                    continue;
                SCOPED_TRACE(older->path().toStdString());
                EXPECT_FALSE(older->detectionLocked());
                EXPECT_FALSE(connectedTo(older, deck));
            }
        }
    }
}

// An empty TrackName is no unload: it fails with its code, and the deck
// then shows what it holds, by its name.
TEST_F(LoadWindowTest, AnEmptyTrackNameFailsAndTheDeckShowsWhatItHolds)
{
    for (const Window window : kWindows) {
        for (const bool overLoaded : { false, true }) {
            SCOPED_TRACE(std::string(nameOf(window)) + (overLoaded ? " over a loaded track" : " on an empty deck"));
            CommandRig deck;
            if (overLoaded) {
                ASSERT_TRUE(deck.load(first));
            }
            ASSERT_TRUE(actInWindow(deck, second, window, [&] { deck.setText("TrackName", QString()); }));
            ASSERT_TRUE(pump(deck, [&] { return !deck.isOn("SongLoading"); }));
            ASSERT_TRUE(settle(deck));

            EXPECT_EQ(deck.integer("ShowFileLoadError"),
                static_cast<int>(TrackDeckControlLoadWorker::PreparationError::FILE_DOES_NOT_EXIST));
            const ulvo::refptr<ITrackData> file = deck.control->trackDeck()->loadedTrack<ITrackData>();
            const QString held = file ? file->path() : QString();
            // Before the hand-over the deck keeps what it had; once it ran
            // the old track is gone, and once the deck answered the new one
            // stays.
            QString expected;
            if (window == Window::ReaderAnswered)
                expected = overLoaded ? first : QString();
            else if (window == Window::PublishingQueued)
                expected = second;
            EXPECT_EQ(held, expected);
            EXPECT_EQ(deck.text("TrackName"), held);
            EXPECT_EQ(deck.isOn("SongLoaded"), file != nullptr);
            EXPECT_EQ(deck.control->loadedTrackPath(), held);
            EXPECT_EQ(deck.control->publishedTrack(), file.get());
            // An Unload empties the deck, whatever it holds.
            deck.setOn("Unload", true);
            ASSERT_TRUE(settle(deck));
            ASSERT_TRUE(pump(deck, [&] { return !deck.control->trackDeck()->loadedTrack<ITrackData>(); }));
            EXPECT_FALSE(deck.isOn("SongLoaded"));
            EXPECT_EQ(deck.text("TrackName"), QString());
        }
    }
}

// Quit and the grid's SaveState in each window, with a real library: a save
// marks the library's track as analysed with its tempo at once, before the
// library stores it.
class SaveInLoadWindow : public deckcontroltest::TwoAnalysedTracks
{
protected:
    void SetUp() override
    {
        TwoAnalysedTracks::SetUp();
        if (!ready())
            return;
        for (const QString& path : { first, second }) {
            held.push_back(library.factory()->getTrackData(path));
            ASSERT_TRUE(dynamic_cast<LibrarianTrackData*>(held.back().get()));
        }
    }

    // The library's one track data of the file, as the deck gets it.
    LibrarianTrackData* libraryTrack(const QString& path) const
    {
        return dynamic_cast<LibrarianTrackData*>(library.factory()->getTrackData(path).get());
    }
    // The marks a save leaves, taken away from both tracks.
    void clearSaveMarks() const
    {
        for (const QString& path : { first, second })
            libraryTrack(path)->track()->_bpmAnalyzed.setNull();
    }
    // The names of the files whose library track a save marked since clearSaveMarks.
    std::vector<std::string> saved() const
    {
        std::vector<std::string> out;
        for (const QString& path : { first, second }) {
            if (!libraryTrack(path)->track()->_bpmAnalyzed.isNull())
                out.push_back(QFileInfo(path).fileName().toStdString());
        }
        return out;
    }

    // Held, so that every look-up and load gets the same track data.
    std::vector<ulvo::refptr<ITrackData>> held;
};

TEST_F(SaveInLoadWindow, QuitAndSaveStateSaveTheTrackOnTheDeckNotTheOneLoading)
{
    struct Save {
        const char* name;
        std::function<void(const CommandRig&)> press;
    };
    const Save saves[] = {
        { "Quit",
            [](const CommandRig& deck) {
                auto* quit = deck.as<TwoStateTranslator>(deck.property("/Client/Quit"));
                ASSERT_TRUE(quit);
                quit->toggle(true);
                quit->toggle(false);
            } },
        { "SaveState", [](const CommandRig& deck) { deck.setOn("SaveState", true); } },
    };
    for (const Save& save : saves) {
        for (const Window window : kWindows) {
            for (const bool overLoaded : { false, true }) {
                SCOPED_TRACE(std::string(save.name) + " " + nameOf(window)
                    + (overLoaded ? " over a loaded track" : " on an empty deck"));
                CommandRig deck(deckcontroltest::CommandRigOptions {}, library.services());
                deck.map->registerProperty(
                    "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
                if (overLoaded) {
                    ASSERT_TRUE(deck.load(first));
                }
                ASSERT_TRUE(library.waitForSaves());
                std::vector<std::string> savedThen { "not reached" };
                const ITrackData* onDeck = nullptr;
                // The hand-over's unload saves the old track on the library's
                // queue: that save ends before the press, so only the press's
                // own saves are counted.
                ASSERT_TRUE(actInWindow(
                    deck, second, window,
                    [&] {
                        onDeck = deck.control->publishedTrack();
                        clearSaveMarks();
                        save.press(deck);
                        savedThen = saved();
                    },
                    [&] { return library.waitForSaves(); }));
                // The track on the deck is the old one until the hand-over
                // unloads it, and the loading one only once published.
                const bool oldOnDeck = overLoaded && window == Window::ReaderAnswered;
                EXPECT_EQ(onDeck, oldOnDeck ? libraryTrack(first) : nullptr);
                EXPECT_EQ(
                    savedThen, oldOnDeck ? std::vector<std::string> { "first.wav" } : std::vector<std::string> {});

                ASSERT_TRUE(settle(deck));
                ASSERT_TRUE(pump(deck, [&] { return deck.isOn("SongLoaded") && !deck.isOn("SongLoading"); }));
                EXPECT_EQ(deck.text("TrackName"), second);
                EXPECT_EQ(deck.control->publishedTrack(), libraryTrack(second));
                ASSERT_TRUE(library.waitForSaves());
            }
        }
    }
}

// A load, an unload and a load of the same file again, with the library's one
// track data of it: the reload is published once, and the deck plays it.
TEST_F(SaveInLoadWindow, AnUnloadAndReloadOfTheSameTrackPublishesItOnce)
{
    for (const Window window : { Window::DeckLoadHeld, Window::PublishingQueued }) {
        SCOPED_TRACE(nameOf(window));
        CommandRig deck(deckcontroltest::CommandRigOptions {}, library.services());
        ulvo::refptr<SongLoadedWrites> writes;
        ASSERT_TRUE(actInWindow(deck, first, window, [&] {
            deck.setOn("Unload", true);
            writes = new SongLoadedWrites(deck.track("SongLoaded"));
            deck.setText("TrackName", first);
        }));
        ASSERT_TRUE(writes);
        ASSERT_TRUE(settle(deck));
        ASSERT_TRUE(pump(deck, [&] { return deck.isOn("SongLoaded") && !deck.isOn("SongLoading"); }));
        ASSERT_TRUE(settle(deck));
        EXPECT_EQ(writes->loaded, 1);
        EXPECT_EQ(deck.text("TrackName"), first);
        EXPECT_EQ(deck.control->publishedTrack(), libraryTrack(first));
        EXPECT_EQ(deck.control->trackDeck()->loadedTrack<ITrackData>().get(), libraryTrack(first));
        ASSERT_TRUE(library.waitForSaves());
    }
}

} // namespace
