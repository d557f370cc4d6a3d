// Two decks on one track share its track data, and with it the track's
// library record: a registered copy that belongs to the main thread. Saves
// run on the library's save pool meanwhile (the track data's own, and one of
// another copy of the track): the record changes only on the main thread,
// when what the pool stored arrives there, never from the pool's thread
// while the decks read it; and each save stores its own changes over the
// other's.

#include "commandrig.h"
#include "tracklibrary.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <future>
#include <memory>
#include <ostream>
#include <string>

namespace
{

using deckcontroltest::CommandRig;

class SharedTrackSave : public deckcontroltest::TwoAnalysedTracks
{
protected:
    void SetUp() override
    {
        TwoAnalysedTracks::SetUp();
        if (!ready())
            return;
        for (std::unique_ptr<CommandRig>& deck : decks)
            deck = std::make_unique<CommandRig>(deckcontroltest::CommandRigOptions {}, library.services());
    }
    void TearDown() override
    {
        for (std::unique_ptr<CommandRig>& deck : decks)
            deck.reset();
    }

    // What the decks and the track data show of the track, read on this
    // thread (the event loop does not run).
    struct Shown {
        QString song;
        QString onDecks[2];
        long lastPlayed = 0;
        bool operator==(const Shown& other) const
        {
            return song == other.song && onDecks[0] == other.onDecks[0] && onDecks[1] == other.onDecks[1]
                && lastPlayed == other.lastPlayed;
        }
        friend void PrintTo(const Shown& shown, std::ostream* out)
        {
            *out << '"' << shown.song.toStdString() << "\" on the decks \"" << shown.onDecks[0].toStdString()
                 << "\", \"" << shown.onDecks[1].toStdString() << "\", last played " << shown.lastPlayed;
        }
    };
    Shown shown(LibrarianTrackData& data) const
    {
        Shown now;
        now.song = data.song();
        for (int i = 0; i < 2; ++i)
            now.onDecks[i] = decks[i]->text("SongName");
        now.lastPlayed = data.lastPlayed();
        // The rest of what a deck reads of the record.
        (void)data.trackID();
        (void)data.artist();
        (void)data.key();
        (void)data.rating();
        (void)data.lengthInSeconds();
        (void)data.isTrackValid();
        return now;
    }

    std::unique_ptr<CommandRig> decks[2];
};

TEST_F(SharedTrackSave, SavesOnThePoolReachTheSharedRecordOnTheMainThreadOnly)
{
    ASSERT_TRUE(decks[0]->load(first));
    ASSERT_TRUE(decks[1]->load(first));
    const ulvo::refptr<ITrackData> held = library.factory()->getTrackData(first);
    auto* data = dynamic_cast<LibrarianTrackData*>(held.get());
    ASSERT_TRUE(data);
    ASSERT_EQ(decks[0]->control->trackData(), data);
    ASSERT_EQ(decks[1]->control->trackData(), data);
    const std::shared_ptr<librarian::Track> record = data->track();
    ASSERT_TRUE(record);
    const Shown before = shown(*data);

    // The pool is held until both saves are queued: another copy of the
    // track renamed, then the track data's own save of the play time.
    QThreadPool* pool = AsynchronousLibrarianRunner::getSavePool();
    std::promise<void> gate;
    pool->start([opened = gate.get_future().share()] { opened.wait(); });
    const std::shared_ptr<librarian::Track> stored = library.librarian()->findTrackByPath(first.toStdString());
    ASSERT_TRUE(stored);
    auto renamed = std::make_shared<librarian::Track>(*stored);
    renamed->_title.setValue("Renamed");
    AsynchronousLibrarianRunner::saveTrack(renamed, true);
    constexpr long kPlayed = 1700000000;
    data->setLastPlayed(kPlayed);
    EXPECT_FALSE(record->hasChangedColumns()) << "the save took the change along";
    const Shown played = shown(*data);
    EXPECT_EQ(played.lastPlayed, kPlayed);

    // Both decks read while the saves run.
    gate.set_value();
    int reads = 0;
    do {
        EXPECT_EQ(shown(*data), played) << "read " << reads;
        ++reads;
    } while (!pool->waitForDone(1));
    EXPECT_EQ(shown(*data), played) << "the pool's thread changed the record";
    EXPECT_EQ(before.song, played.song);

    // The stored state arrives with the event loop, on this thread.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        (void)decks[0]->events();
        (void)decks[1]->events();
        const Shown now = shown(*data);
        return now.song == "Renamed" && now.onDecks[0] == "Renamed" && now.onDecks[1] == "Renamed";
    }));
    EXPECT_EQ(data->lastPlayed(), kPlayed);
    EXPECT_FALSE(record->hasChangedColumns());

    // The row holds both changes: the later save kept the rename.
    renamed.reset();
    librarian::Track row;
    const std::shared_ptr<librarian::Database> database = record->getDatabase().lock();
    ASSERT_TRUE(database);
    ASSERT_EQ(librarian::Track::findById(record->_id.getValue(), *database->getDatabaseConnectionMetaData(), row),
        librarian::Ok);
    EXPECT_EQ(row._title.getValue(), "Renamed");
    EXPECT_EQ(row._timeLastPlayed.getValue(), kPlayed);
    EXPECT_TRUE(row._trackPlayed.getValue());

    // Either deck lets go; the other still shows the stored state.
    ASSERT_TRUE(decks[0]->unload());
    EXPECT_EQ(decks[1]->text("SongName"), "Renamed");
    ASSERT_TRUE(decks[1]->unload());
}

} // namespace
