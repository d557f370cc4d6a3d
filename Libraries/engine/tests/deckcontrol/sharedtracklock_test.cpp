// Two decks over one library share one track data per file. Each deck that
// holds the track keeps it from analysis, and the track is free for analysis
// only once the last of them lets go: by an unload, a failed load, a newer
// track replacing it, or the deck going away.

#include "commandrig.h"
#include "tracklibrary.h"
#include "workergate.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace
{

using deckcontroltest::CommandRig;
using deckcontroltest::WorkerGate;

// Acts on the deck the moment Direction goes off, once: the reader answer of
// a load turns Direction off after it made the new track current and queued
// the hand-over of the one on the deck.
class OnceWhenDirectionGoesOff : public Property::Observer, public ulvo::refcounted
{
public:
    OnceWhenDirectionGoesOff(const CommandRig& deck, std::function<void()> act)
        : m_deck(deck)
        , m_direction(deck.track("Direction"))
        , m_act(std::move(act))
    {
        m_direction->addObserver(this);
    }
    ~OnceWhenDirectionGoesOff() override { m_direction->removeObserver(this); }
    OnceWhenDirectionGoesOff(const OnceWhenDirectionGoesOff&) = delete;
    OnceWhenDirectionGoesOff& operator=(const OnceWhenDirectionGoesOff&) = delete;

    void stateChanged(Property*) override
    {
        if (acted || m_deck.isOn("Direction"))
            return;
        acted = true;
        m_act();
    }
    bool acted = false;

private:
    const CommandRig& m_deck;
    const ulvo::refptr<Property> m_direction;
    const std::function<void()> m_act;
};

class SharedTrackLock : public deckcontroltest::TwoAnalysedTracks
{
protected:
    void SetUp() override
    {
        TwoAnalysedTracks::SetUp();
        if (!ready())
            return;
        decks[0] = std::make_unique<CommandRig>(deckcontroltest::CommandRigOptions {}, library.services());
        decks[1] = std::make_unique<CommandRig>(deckcontroltest::CommandRigOptions {}, library.services());
    }
    void TearDown() override
    {
        for (std::unique_ptr<CommandRig>& deck : decks)
            deck.reset();
    }

    // The library's one track data of the file, as both decks get it.
    ulvo::refptr<ITrackData> shared(const QString& path) const { return library.factory()->getTrackData(path); }

    // Loads the file on both decks; the shared track then, locked.
    ulvo::refptr<ITrackData> loadOnBoth(const QString& path) const
    {
        if (!decks[0]->load(path) || !decks[1]->load(path))
            return {};
        const ulvo::refptr<ITrackData> track = shared(path);
        const bool same
            = decks[0]->control->trackData() == track.get() && decks[1]->control->trackData() == track.get();
        return same && track->detectionLocked() ? track : ulvo::refptr<ITrackData>();
    }

    std::unique_ptr<CommandRig> decks[2];
};

TEST_F(SharedTrackLock, TheTrackStaysLockedUntilTheLastDeckUnloadsIt)
{
    for (const int firstOut : { 0, 1 }) {
        SCOPED_TRACE(firstOut);
        const ulvo::refptr<ITrackData> track = loadOnBoth(first);
        ASSERT_TRUE(track);

        ASSERT_TRUE(decks[firstOut]->unload());
        EXPECT_TRUE(track->detectionLocked()) << "the other deck still holds the track";
        // Unloading the empty deck again takes nothing more away.
        decks[firstOut]->press("Unload");
        EXPECT_TRUE(track->detectionLocked());

        ASSERT_TRUE(decks[1 - firstOut]->unload());
        EXPECT_FALSE(track->detectionLocked());
    }
}

TEST_F(SharedTrackLock, ANewerTrackReplacingTheSharedOneReleasesOnlyThatDecksHold)
{
    const ulvo::refptr<ITrackData> one = loadOnBoth(first);
    ASSERT_TRUE(one);

    ASSERT_TRUE(decks[0]->load(second));
    const ulvo::refptr<ITrackData> two = shared(second);
    EXPECT_TRUE(one->detectionLocked()) << "deck 2 still holds the first track";
    EXPECT_TRUE(two->detectionLocked());

    ASSERT_TRUE(decks[1]->load(second));
    EXPECT_FALSE(one->detectionLocked());
    EXPECT_TRUE(two->detectionLocked());

    ASSERT_TRUE(decks[0]->unload());
    EXPECT_TRUE(two->detectionLocked());
    ASSERT_TRUE(decks[1]->unload());
    EXPECT_FALSE(two->detectionLocked());
}

TEST_F(SharedTrackLock, LoadingTheSameTrackAgainOnADeckIsOneHold)
{
    const ulvo::refptr<ITrackData> track = loadOnBoth(first);
    ASSERT_TRUE(track);
    ASSERT_TRUE(decks[0]->load(first));
    ASSERT_TRUE(decks[0]->control->trackData() == track.get());

    ASSERT_TRUE(decks[1]->unload());
    EXPECT_TRUE(track->detectionLocked());
    ASSERT_TRUE(decks[0]->unload());
    EXPECT_FALSE(track->detectionLocked()) << "the same deck held the track once";
}

TEST_F(SharedTrackLock, AFailedLoadOfTheSharedTrackReleasesOnlyItsOwnHold)
{
    ASSERT_TRUE(decks[0]->load(first));
    const ulvo::refptr<ITrackData> track = shared(first);
    ASSERT_TRUE(track->detectionLocked());

    // Deck 2 gets the track's reader and holds the track, then its own deck
    // load finds the file gone and fails.
    CommandRig& other = *decks[1];
    other.setText("TrackName", first);
    QCoreApplication::sendPostedEvents(other.control.get(), QEvent::MetaCall);
    auto gate = std::make_unique<WorkerGate>(other.control->loadWorkerForTesting());
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)other.events();
        return other.control->trackData() == track.get()
            && other.text("AlbumArtPath") == QString::fromLatin1(TrackDeckControl::kAlbumArtPlaceholder);
    }));
    ASSERT_TRUE(QFile::remove(first));
    gate->open();
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)other.events();
        return !other.control->trackData() && !other.isOn("SongLoading");
    }));
    EXPECT_FALSE(other.isOn("SongLoaded"));
    EXPECT_TRUE(track->detectionLocked()) << "deck 1 still holds the track";

    ASSERT_TRUE(decks[0]->unload());
    EXPECT_FALSE(track->detectionLocked());
}

TEST_F(SharedTrackLock, AnUnloadBeforeTheHandOverReleasesTheTrackOnTheDeck)
{
    CommandRig& deck = *decks[0];
    ASSERT_TRUE(deck.load(first));
    const ulvo::refptr<ITrackData> one = shared(first);
    ASSERT_TRUE(one->detectionLocked());
    deck.setOn("Direction", true);
    ASSERT_TRUE(deck.isOn("Direction"));

    const ulvo::refptr<OnceWhenDirectionGoesOff> unload(
        new OnceWhenDirectionGoesOff(deck, [&deck] { deck.setOn("Unload", true); }));
    deck.setText("TrackName", second);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)deck.events();
        return unload->acted && !deck.isOn("SongLoading") && !deck.control->trackDeck()->loadedTrack<ITrackData>();
    }));
    // What is still under way (the overtaken load's answers and steps) ends.
    ASSERT_TRUE(deckcontroltest::settleLoads(*deck.control));
    ASSERT_TRUE(deckcontroltest::settleLoads(*deck.control));
    EXPECT_EQ(deck.text("TrackName"), QString());
    EXPECT_FALSE(deck.isOn("SongLoaded"));
    EXPECT_FALSE(one->detectionLocked()) << "the unloaded track is free for analysis";
    EXPECT_FALSE(shared(second)->detectionLocked());

    // The track on the deck is saved with its analysis; the newer one never
    // reached the deck and is left as it was. The unload's save job may be
    // queued only after the loads settled, so the wait is for the saved row.
    const auto stored
        = [this](const QString& path) { return library.librarian()->findTrackByPath(path.toStdString()); };
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        const auto row = stored(first);
        return row && !row->_bpmAnalyzed.isNull();
    })) << "the unloaded track was saved with its analysis";
    ASSERT_TRUE(library.waitForSaves());
    ASSERT_TRUE(stored(second));
    EXPECT_TRUE(stored(second)->_bpmAnalyzed.isNull());

    // The unloaded track tells the deck nothing any more.
    emit one->trackChanged();
    EXPECT_EQ(deck.text("FileName"), QString());
    EXPECT_EQ(deck.text("AlbumArtPath"), QString());
    EXPECT_FALSE(QObject::disconnect(one.get(), nullptr, deck.control.get(), nullptr))
        << "the deck still listens to the unloaded track";
}

TEST_F(SharedTrackLock, AReloadOvertakenByAFailedLoadLeavesTheTrackToItsUnload)
{
    CommandRig& deck = *decks[0];
    ASSERT_TRUE(deck.load(first));
    const ulvo::refptr<ITrackData> one = shared(first);
    deck.setOn("Direction", true);
    ASSERT_TRUE(deck.isOn("Direction"));

    // The reload of the track on the deck gets its reader; before the
    // reload's next step runs, a path that cannot load takes over and fails.
    const QString missing = folder.filePath("missing.wav");
    const ulvo::refptr<OnceWhenDirectionGoesOff> overtake(
        new OnceWhenDirectionGoesOff(deck, [&deck, missing] { deck.setText("TrackName", missing); }));
    deck.setText("TrackName", first);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)deck.events();
        return overtake->acted && deck.text("TrackName") == first && !deck.isOn("SongLoading");
    }));
    // What is still under way (the overtaken load's answers and steps) ends.
    ASSERT_TRUE(deckcontroltest::settleLoads(*deck.control));
    ASSERT_TRUE(deckcontroltest::settleLoads(*deck.control));
    ASSERT_TRUE(deck.control->trackDeck()->loadedTrack<ITrackData>());
    EXPECT_EQ(deck.control->trackData(), one.get());
    EXPECT_TRUE(deck.isOn("SongLoaded"));
    EXPECT_TRUE(one->detectionLocked());

    ASSERT_TRUE(deck.unload()) << "the deck still plays the track";
    EXPECT_EQ(deck.text("TrackName"), QString());
    EXPECT_FALSE(one->detectionLocked());

    ASSERT_TRUE(deck.load(second));
    ASSERT_TRUE(deck.unload());
    EXPECT_FALSE(one->detectionLocked());
    EXPECT_FALSE(shared(second)->detectionLocked());
}

TEST_F(SharedTrackLock, ADeckThatGoesAwayReleasesItsHold)
{
    const ulvo::refptr<ITrackData> track = loadOnBoth(first);
    ASSERT_TRUE(track);
    decks[1].reset();
    EXPECT_TRUE(track->detectionLocked()) << "deck 1 still holds the track";
    decks[0].reset();
    EXPECT_FALSE(track->detectionLocked());
}

TEST_F(SharedTrackLock, ReleasingAnUnlockedTrackLeavesNoDebtForTheNextHolder)
{
    const ulvo::refptr<ITrackData> track = shared(first);
    ASSERT_TRUE(track);
    track->setDetectionLocked(false);
    track->setDetectionLocked(false);
    EXPECT_FALSE(track->detectionLocked());

    ASSERT_TRUE(decks[0]->load(first));
    EXPECT_TRUE(track->detectionLocked());
    ASSERT_TRUE(decks[0]->unload());
    EXPECT_FALSE(track->detectionLocked());
}

} // namespace
