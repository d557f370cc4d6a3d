// Tracks stored in a library: insert and update all or nothing, paths,
// batches, removal, tag attributes and what registered copies hear.
#include "statementtrace.h"
#include "tracktestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "ulvo/lexicalpath.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace librarian;

namespace
{

class Persistence : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        connection = meta(database);
        librarian->registerTrackChangeObserver(observer);
    }

    // A trigger that refuses inserts into a table, to make a write fail half way.
    void refuseInsertsInto(const std::string& table)
    {
        ASSERT_EQ(
            connection->executeQueryWithBindingsNoResult(
                "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END", {}),
            Ok);
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<tracktest::RecordingObserver> observer = std::make_shared<tracktest::RecordingObserver>();
};

TEST_F(Persistence, InsertGivesIdUniversalIdAndRowsWithoutMarks)
{
    auto first = newTrack(path("Library/Music/a.mp3"), "A");
    first->_length.setValue(0);
    ASSERT_EQ(first->save(false, *connection), Ok);
    EXPECT_EQ(first->_id.getValue(), 1);
    EXPECT_GE(first->getUniversalId(), 1);
    EXPECT_FALSE(first->hasChangedColumns());
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(first->_path.getValue(), "Music/a.mp3") << "stored relative to the library folder";
    EXPECT_EQ(first->getAbsoluteFilePath(), path("Library/Music/a.mp3"));
    EXPECT_EQ(first->_lengthCalculated.getValue(), 1);
    EXPECT_EQ(first->_lengthDisplayText.getValue(), "00:01");
    EXPECT_TRUE(observer->changed.empty()) << "no notification asked";
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData"), 14);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaDataInteger"), 12);

    auto second = newTrack("Music/b.mp3");
    ASSERT_EQ(second->save(*connection), Ok);
    EXPECT_EQ(second->_id.getValue(), 2);
    EXPECT_EQ(observer->changed, (std::vector<long long> { second->getUniversalId() }));
    EXPECT_EQ(database->convertUniversalIdToId(second->getUniversalId()), 2);

    auto clash = newTrack("Music/b.mp3");
    EXPECT_EQ(clash->save(false, *connection), ConstraintViolation) << "a path is stored once";
    EXPECT_TRUE(clash->_id.isNull()) << "the generated id went with the rolled-back row";
}

TEST_F(Persistence, AFailedInsertLeavesNeitherRowNorCategoryRows)
{
    refuseInsertsInto("MetaDataInteger");
    auto track = newTrack("Music/a.mp3", "A");
    EXPECT_EQ(track->save(false, *connection), ConstraintViolation);
    EXPECT_TRUE(track->_id.isNull());
    EXPECT_TRUE(track->_title.hasChanged()) << "the track can be saved again";
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData"), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt"), 0);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DROP TRIGGER refuse", {}), Ok);
    ASSERT_EQ(track->save(false, *connection), Ok);
    EXPECT_EQ(track->_id.getValue(), 1);
}

TEST_F(Persistence, AFailedAlbumArtInsertIsReported)
{
    refuseInsertsInto("AlbumArt");
    auto track = newTrack("Music/a.mp3");
    EXPECT_NE(track->save(false, *connection), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 0);
}

TEST_F(Persistence, AFailedUpdateLeavesTheStoredTrackAndItsMarks)
{
    auto track = stored(*connection, "Music/a.mp3", "Old");
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "CREATE TRIGGER refuse BEFORE UPDATE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END", {}),
        Ok);
    track->_title.setValue("New");
    track->_bpm.setValue(120);
    EXPECT_EQ(track->update(true, *connection), ConstraintViolation);
    EXPECT_TRUE(track->_title.hasChanged());
    EXPECT_TRUE(track->_bpm.hasChanged());
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database), "SELECT text FROM MetaData WHERE type = 1"), "Old");
    EXPECT_TRUE(observer->changed.empty());

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DROP TRIGGER refuse", {}), Ok);
    ASSERT_EQ(track->update(true, *connection), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database), "SELECT text FROM MetaData WHERE type = 1"), "New");
    EXPECT_EQ(observer->changed.size(), 1u);
    EXPECT_FALSE(track->hasChangedColumns());
}

// A batch over the stored rows whose commit is refused (another program
// reading the file) keeps its changes marked, so the next save stores them.
TEST_F(Persistence, ARefusedBatchOverStoredRowsKeepsItsMarks)
{
    Track::Pointers tracks { stored(*connection, "Music/a.mp3", "Old"), stored(*connection, "Music/b.mp3", "B") };
    tracks[0]->_title.setValue("New");
    tracks[1]->_rating.setValue(80);
    {
        const testsupport::SqliteReadHolder reader(metaFile(database));
        ASSERT_TRUE(reader.holds());
        EXPECT_NE(Track::updateMultiplePtrOverStoredRows(*database, tracks), Ok);
    }
    EXPECT_TRUE(tracks[0]->_title.hasChanged());
    EXPECT_TRUE(tracks[1]->_rating.hasChanged());
    EXPECT_EQ(
        librariantest::sqliteCli(metaFile(database), "SELECT text FROM MetaData WHERE type = 1 AND id = 1"), "Old");

    ASSERT_EQ(Track::updateMultiplePtrOverStoredRows(*database, tracks), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database),
                  "SELECT (SELECT text FROM MetaData WHERE type = 1 AND id = 1) || ' ' || (SELECT value FROM "
                  "MetaDataInteger WHERE type = "
                      + QString::number(MetaDataIntegerRating) + " AND id = 2)"),
        "New 80");
    EXPECT_FALSE(tracks[0]->hasChangedColumns());
}

TEST_F(Persistence, UpdateWithoutChangesDoesNothing)
{
    auto track = stored(*connection, "Music/a.mp3");
    track->notifyTracksRemoved({ track->getUniversalId() });
    EXPECT_EQ(track->update(true, *connection), Ok) << "nothing changed, also for an invalid track";
    EXPECT_TRUE(observer->changed.empty());
    track->_bpm.setValue(1);
    EXPECT_EQ(track->update(true, *connection), TrackNotValid);
    EXPECT_EQ(track->save(false, *connection), TrackNotValid);
}

TEST_F(Persistence, ASelfReferenceIsStoredAsAPlainTrack)
{
    auto track = newTrack("Music/a.mp3");
    track->_id.setValue(5);
    track->_isExternalTrack.setValue(true);
    track->_idTrackInExternalDatabase.setValue(5);
    track->_uuidOfExternalDatabase.setValue(connection->getUuid());
    track->setDatabase(database);
    EXPECT_TRUE(Track::isExternalReferenceRecursive(*track));
    track->_uuidOfExternalDatabase.setValue(QString::fromStdString(connection->getUuid()).toUpper().toStdString());
    EXPECT_FALSE(Track::isExternalReferenceRecursive(*track)) << "uuids compare exactly";
    track->_uuidOfExternalDatabase.setValue(connection->getUuid());
    ASSERT_EQ(track->save(false, *connection), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database),
                  "SELECT isExternalTrack, uuidOfExternalDatabase IS NULL, idTrackInExternalDatabase IS NULL FROM "
                  "Track WHERE id = 5"),
        "0|1|1");
}

TEST_F(Persistence, AbsolutePathsOfTheLibraryKinds)
{
    Track own;
    own._path.setValue("Music/./x/../a.mp3");
    EXPECT_EQ(own.getAbsoluteFilePath(*database), path("Library/Music/a.mp3"));
    EXPECT_EQ(own.getAbsoluteFileDirectory(*database), path("Library/Music"));

    auto mirror = trackLibrary("Mirror", true, FilesystemDatabase);
    Track mirrored;
    mirrored._path.setValue("/data/music/../music/b.mp3");
    EXPECT_EQ(mirrored.getAbsoluteFilePath(*mirror), "/data/music/b.mp3");

    Track network;
    const std::string host(36, 'h');
    network._path.setValue("net://" + host + "/share/../music/c.mp3");
    EXPECT_EQ(network.getAbsoluteFilePath(*mirror), "net://" + host + "/music/c.mp3");

    // Paths that need no normalising are handed back as they are, the others
    // as std::filesystem normalises them.
    for (const char* stored : { "Music/a.mp3", "/data/b.mp3", "Music//a.mp3", "Music/a/", "./a.mp3", "../a.mp3", "a/.",
             "a/..", "/x/./y.mp3", "/x/../y.mp3", "//x/y.mp3", ".", "a.b/..c/.d.mp3" }) {
        Track any;
        any._path.setValue(stored);
        EXPECT_EQ(any.getAbsoluteFilePath(*mirror), std::filesystem::path(stored).lexically_normal().string())
            << stored;
        EXPECT_EQ(any.getAbsoluteFilePath(*database),
            (std::filesystem::path(database->getPathToDatabase()) / stored).lexically_normal().string())
            << stored;
    }

    Track bare;
    bare._path.setValue("file.mp3");
    EXPECT_EQ(bare.getAbsoluteFileDirectory(*mirror), "file.mp3");
    EXPECT_EQ(bare.getAbsoluteFilePath(), "file.mp3") << "without a library the stored path";
}

// The file's name read from the stored path ends the absolute path in every
// kind of library; paths whose last element is no name give none, and so
// does an external track (its file is another track's).
TEST_F(Persistence, TheStoredNameEndsTheAbsolutePath)
{
    auto mirror = trackLibrary("Mirror", true, FilesystemDatabase);
    const std::string host(36, 'h');
    const struct {
        std::string stored;
        std::string name;
    } cases[] = { { "Music/a.mp3", "a.mp3" }, { "a.mp3", "a.mp3" }, { "/data/../b.mp3", "" },
        { "Music//./x/Caf\xc3\xa9 \xff.mp3", "Caf\xc3\xa9 \xff.mp3" }, { "Music//./x/../y.mp3", "" },
        { "net://" + host + "/share/../c.mp3", "" }, { "net://" + host + "/../b.mp3", "" }, { "../b.mp3", "" },
        { "net://" + host, host }, { "Music/a/", "" }, { "a/.", "" }, { "a/..", "" }, { ".", "" }, { "", "" } };
    for (const auto& [stored, name] : cases) {
        Track track;
        track._path.setValue(stored);
        EXPECT_EQ(track.fileNameOfAbsoluteFilePath(), name) << stored;
        if (name.empty())
            continue;
        EXPECT_TRUE(ulvoUtils::path::endsInElement(track.getAbsoluteFilePath(), name)) << stored;
        for (const auto& library : { database, mirror })
            EXPECT_TRUE(ulvoUtils::path::endsInElement(track.getAbsoluteFilePath(*library), name)) << stored;
    }
    Track external;
    external._path.setValue("Music/a.mp3");
    external._isExternalTrack.setValue(true);
    EXPECT_EQ(external.fileNameOfAbsoluteFilePath(), "");
}

TEST_F(Persistence, HighestIdAndEmptiness)
{
    long long id = 9;
    EXPECT_EQ(Track::getHighestId(*connection, id), NullValue);
    EXPECT_EQ(id, 0);
    bool empty = false;
    EXPECT_EQ(Track::isEmpty(*connection, empty), NoMoreRows);
    EXPECT_TRUE(empty);
    stored(*connection, "Music/a.mp3");
    EXPECT_EQ(Track::getHighestId(*connection, id), Ok);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Track::isEmpty(*connection, empty), Ok);
    EXPECT_FALSE(empty);
}

TEST_F(Persistence, RemovingAFolderMatchesItsExactPrefix)
{
    for (const char* trackPath :
        { "Music/a.mp3", "Music/sub/b.mp3", "music/c.mp3", "Musical/d.mp3", "Mus_c/e.mp3", "Other/Music/f.mp3" })
        stored(*connection, trackPath);
    EXPECT_EQ(Track::removeAllStartingWithPath("", *connection), InvalidValue);
    ASSERT_EQ(Track::removeAllStartingWithPath("Music", *connection), Ok);
    EXPECT_EQ(librariantest::sqliteCliLines(metaFile(database), "SELECT path FROM Track ORDER BY path"),
        (QStringList { "Mus_c/e.mp3", "Musical/d.mp3", "Other/Music/f.mp3", "music/c.mp3" }));
    ASSERT_EQ(Track::removeAllStartingWithPath(path("Library/Mus_c/"), *connection), Ok)
        << "an absolute folder is made relative like a path";
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 3);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData WHERE id NOT IN (SELECT id FROM Track)"), 0);
}

TEST_F(Persistence, BatchInsertWritesAllRowsAndUpdatesStoredTracksInPlace)
{
    Track::Pointers tracks;
    for (int i = 0; i < 48; ++i)
        tracks.push_back(newTrack("Music/" + std::to_string(i) + ".mp3", "Title " + std::to_string(i)));
    ASSERT_EQ(Track::insertMultiplePtr(*connection, tracks.begin(), tracks.end()), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 48);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData"), 48 * 14);
    EXPECT_EQ(tracks.back()->_id.getValue(), 48);
    EXPECT_EQ(tracks.back()->getUniversalId(), database->convertIdToUniversalId(48));
    EXPECT_FALSE(tracks.back()->hasChangedColumns());

    // The first track is in a list and was packed: writing it again keeps both.
    const std::string id = std::to_string(tracks.front()->_id.getValue());
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (1, 1, 'L', 'L;', 0, 0)", {}),
        Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO ListTrackList (id, listId, listType, trackId, "
                                                           "trackIdInOriginDatabase, databaseUuid, trackNumber) VALUES "
                                                           "(1, 1, 1, "
                      + id + ", 0, '', 1)",
                  {}),
        Ok);
    CopiedTrack copied;
    copied._trackId.setValue(tracks.front()->_id.getValue());
    ASSERT_EQ(copied.save(*connection), Ok);
    tracks.front()->_title.setValue("Renamed");
    tracks.front()->_bpm.setValue(99);
    Track::Pointers again { tracks.front(), newTrack("Music/new.mp3") };
    ASSERT_EQ(Track::insertMultiplePtr(*connection, again.begin(), again.end()), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 49);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM ListTrackList WHERE trackId = " + id), 1);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM CopiedTrack WHERE trackId = " + id), 1);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database),
                  "SELECT t.bpm, m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 "
                  "WHERE t.id = "
                      + QString::fromStdString(id)),
        "99|Renamed");

    // A clash on the path fails the whole batch.
    Track::Pointers clash { newTrack("Music/other.mp3"), newTrack("Music/1.mp3") };
    EXPECT_EQ(Track::insertMultiplePtr(*connection, clash.begin(), clash.end()), ConstraintViolation);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 49);
    EXPECT_TRUE(clash.front()->_id.isNull());
}

TEST_F(Persistence, AFailedBatchKeepsNothing)
{
    refuseInsertsInto("MetaDataInteger");
    Track::Pointers tracks { newTrack("Music/a.mp3", "A"), newTrack("Music/b.mp3", "B") };
    EXPECT_EQ(Track::insertMultiplePtr(*connection, tracks.begin(), tracks.end()), ConstraintViolation);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData"), 0);
    EXPECT_TRUE(tracks[0]->_id.isNull());
    EXPECT_TRUE(tracks[1]->_title.hasChanged());
    EXPECT_EQ(tracks[1]->getUniversalId(), -1);
}

TEST_F(Persistence, BatchUpdateWritesChangedColumns)
{
    Track::Pointers tracks { stored(*connection, "Music/a.mp3", "A"), stored(*connection, "Music/b.mp3", "B") };
    tracks[0]->_genre.setValue("House");
    tracks[1]->_year.setValue(1999);
    ASSERT_EQ(Track::updateMultiplePtr(*connection, tracks), Ok);
    EXPECT_EQ(
        librariantest::sqliteCli(metaFile(database), "SELECT text FROM MetaData WHERE type = 4 AND id = 1"), "House");
    EXPECT_EQ(count(database, "SELECT year FROM Track WHERE id = 2"), 1999);
    EXPECT_FALSE(tracks[0]->hasChangedColumns());
    EXPECT_TRUE(observer->changed.empty()) << "batches tell nobody";
}

// Inside a savepoint every statement's end walks the savepoint's journal,
// which grows with the batch: a statement per attribute row made a batch
// cost the square of its size. Ten times the tracks take ten times the
// statements at most, each of many rows.
TEST_F(Persistence, BatchOverStoredRowsWritesAttributeRowsManyToAStatement)
{
    struct Case {
        int tracks;
        // Two text rows and an integer row a track, 266 rows a statement.
        std::size_t textStatements;
        std::size_t integerStatements;
    };
    int next = 0;
    for (const Case& size : { Case { 40, 1, 1 }, Case { 400, 4, 2 } }) {
        Track::Pointers tracks;
        for (int i = 0; i < size.tracks; ++i, ++next)
            tracks.push_back(newTrack("Music/" + std::to_string(next) + ".mp3", "T" + std::to_string(next)));
        ASSERT_EQ(Track::insertMultiplePtr(*connection, tracks.begin(), tracks.end()), Ok);
        const std::string first = std::to_string(tracks.front()->_id.getValue());
        // Stored by someone else after the batch was read: not changed here, so kept.
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "UPDATE MetaData SET text = 'Behind' WHERE type = 1 AND id = " + first, {}),
            Ok);
        for (const std::shared_ptr<Track>& track : tracks) {
            for (ValueBase* column : track->columns())
                column->resetHasChanged();
            track->_genre.setValue("House");
            track->_comment.setValue("Again");
            track->_rating.setValue(60);
        }
        {
            // As an import writes them: inside its run's transaction.
            Database::Transaction run(database);
            auto* sqlite = dynamic_cast<DatabaseConnectionSqlite*>(leased(database->getDatabaseConnectionMetaData()));
            ASSERT_TRUE(sqlite);
            const librariantest::StatementTrace trace(sqlite->getConnection());
            ASSERT_EQ(Track::updateMultiplePtrOverStoredRows(*database, tracks), Ok);
            EXPECT_EQ(trace.startingWith("INSERT OR REPLACE INTO MetaData (").size(), size.textStatements)
                << size.tracks << " tracks";
            EXPECT_EQ(trace.startingWith("INSERT OR REPLACE INTO MetaDataInteger (").size(), size.integerStatements)
                << size.tracks << " tracks";
            ASSERT_EQ(run.commit(), Ok);
        }
        EXPECT_EQ(count(database,
                      "SELECT COUNT(*) FROM MetaData WHERE type = " + std::to_string(MetaDataGenre)
                          + " AND text = 'House' AND id >= " + first),
            size.tracks);
        EXPECT_EQ(count(database,
                      "SELECT COUNT(*) FROM MetaDataInteger WHERE type = " + std::to_string(MetaDataIntegerRating)
                          + " AND value = 60 AND id >= " + first),
            size.tracks);
        EXPECT_EQ(librariantest::sqliteCli(metaFile(database),
                      "SELECT text FROM MetaData WHERE type = 1 AND id = " + QString::fromStdString(first)),
            "Behind");
        EXPECT_FALSE(tracks.back()->hasChangedColumns());
    }
}

TEST_F(Persistence, CopyingTagAttributes)
{
    auto target = stored(*connection, "Music/a.mp3", "Old");
    Track source;
    source.setUniversalId(target->getUniversalId());
    source._title.setValue("New");
    target->copyMetaDataFromTrack(source);
    EXPECT_EQ(target->_title.getValue(), "Old") << "the same track";

    source.setUniversalId(12345);
    source._path.setValue("Other/path.mp3");
    source._isAnalyzed.setValue(true);
    source._bpm.setValue(140);
    target->copyMetaDataFromTrack(source);
    EXPECT_EQ(target->_title.getValue(), "New");
    EXPECT_EQ(target->_bpm.getValue(), 140);
    EXPECT_TRUE(target->_bpm.hasChanged());
    EXPECT_EQ(target->_path.getValue(), "Music/a.mp3");
    EXPECT_FALSE(target->_isAnalyzed.getValue());
    EXPECT_EQ(target->_id.getValue(), 1);

    target->clearMetaData();
    EXPECT_TRUE(target->_title.isNull());
    EXPECT_EQ(target->_key.getValue(), -1);
    EXPECT_TRUE(target->_bpm.isNull());
    EXPECT_EQ(target->_lengthCalculated.getValue(), 1);
}

TEST_F(Persistence, RegisteredCopiesFollowTheStoredTrack)
{
    auto track = stored(*connection, "Music/a.mp3", "A");
    auto copy = Track::createCopyAndRegisterAsListener(*track);
    copy->_rating.setValue(5);
    track->_title.setValue("B");
    track->_rating.setValue(1);
    ASSERT_EQ(track->update(true, *connection), Ok);
    EXPECT_EQ(copy->_title.getValue(), "B");
    EXPECT_EQ(copy->_rating.getValue(), 5) << "an unsaved change stays";

    EXPECT_EQ(database->getTrackByUniversalId(track->getUniversalId()), track) << "the cache holds the saved object";
    ASSERT_TRUE(librarian->removeTracks({ track->getUniversalId() }));
    EXPECT_FALSE(copy->isValid());
    EXPECT_EQ(copy->getUniversalId(), -1);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 0);
    EXPECT_EQ(observer->removed.size(), 1u);
}

// A thread with an event loop that owns copies of tracks: `run` runs a call
// there and waits for it.
struct OwnerThread {
    QThread thread;
    QObject target;
    OwnerThread()
    {
        thread.start();
        target.moveToThread(&thread);
    }
    ~OwnerThread()
    {
        thread.quit();
        EXPECT_TRUE(thread.wait());
    }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;
    void run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&target, call, Qt::BlockingQueuedConnection);
    }
};

// A registered copy belongs to its owner's thread: what another thread saves
// or removes waits in the owner's event loop, and reaches the copy there.
TEST_F(Persistence, ARegisteredCopyTakesWhatAnotherThreadDidOnItsOwnThread)
{
    auto track = stored(*connection, "Music/a.mp3", "A");
    auto copy = Track::createCopyAndRegisterAsListener(*track);
    const long long universalId = copy->getUniversalId();
    std::thread([&] {
        track->_title.setValue("B");
        ASSERT_EQ(track->update(true, *connection), Ok);
    }).join();
    EXPECT_EQ(copy->_title.getValue(), "A") << "written from the saving thread";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return copy->_title.getValue() == "B"; }));

    std::thread([&] { ASSERT_TRUE(librarian->removeTracks({ universalId })); }).join();
    EXPECT_TRUE(copy->isValid());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !copy->isValid(); }));
    EXPECT_EQ(copy->getUniversalId(), -1);
}

// Handed to a thread of its own, the copy takes the changes there, those of
// its former owner's thread too.
TEST_F(Persistence, AHandedOverCopyTakesChangesOnItsNewOwnersThread)
{
    auto track = stored(*connection, "Music/a.mp3", "A");
    OwnerThread owner;
    auto copy = Track::createCopyAndRegisterAsListener(*track);
    copy->handOverToThread(&owner.thread);
    track->_title.setValue("B");
    ASSERT_EQ(track->update(true, *connection), Ok);
    std::string title;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        owner.run([&] { title = copy->_title.getValue(); });
        return title == "B";
    }));

    // A change that waits for a copy which goes first never reaches it.
    std::promise<void> saved;
    QMetaObject::invokeMethod(&owner.target, [&copy, waited = saved.get_future().share()] {
        waited.wait();
        copy.reset();
    });
    track->_title.setValue("C");
    ASSERT_EQ(track->update(true, *connection), Ok);
    saved.set_value();
    owner.run([] {});
    EXPECT_FALSE(copy);
}

// A copy may go on another thread than its owner's while the owner runs what
// was queued for it: nothing of it is left for the owner to run or delete.
TEST_F(Persistence, ACopyGoingOnAnotherThreadLeavesItsOwnerRunning)
{
    auto track = stored(*connection, "Music/a.mp3", "A");
    OwnerThread owner;
    std::vector<std::weak_ptr<Track>> gone;
    for (int round = 0; round < 20; ++round) {
        auto copy = Track::createCopyAndRegisterAsListener(*track);
        copy->handOverToThread(&owner.thread);
        track->_title.setValue("T" + std::to_string(round));
        ASSERT_EQ(track->update(true, *connection), Ok);
        // The last hold of the copy is this thread's, or the owner's while
        // it applies the save.
        gone.push_back(copy);
    }
    // What the owner still had queued ran there; no copy is left.
    owner.run([] {});
    for (const std::weak_ptr<Track>& copy : gone)
        EXPECT_TRUE(copy.expired());
}

// A save elsewhere takes a copy with the changes; the owner's track keeps the
// values, without the marks.
TEST_F(Persistence, ACopyTakingChangesCarriesTheMarks)
{
    auto track = stored(*connection, "Music/a.mp3", "A");
    track->_rating.setValue(5);
    track->_title.setValue("B");
    const auto copy = track->copyTakingChanges();
    EXPECT_FALSE(track->hasChangedColumns());
    EXPECT_EQ(track->_title.getValue(), "B");
    EXPECT_TRUE(copy->_rating.hasChanged());
    EXPECT_TRUE(copy->_title.hasChanged());
    EXPECT_FALSE(copy->_artist.hasChanged());
    EXPECT_EQ(copy->getUniversalId(), track->getUniversalId());
    ASSERT_EQ(copy->update(false, *connection), Ok);
    Track row;
    ASSERT_EQ(Track::findById(track->_id.getValue(), *connection, row), Ok);
    EXPECT_EQ(row._title.getValue(), "B");
    EXPECT_EQ(row._rating.getValue(), 5);
}

// Columns a track did not change take what its row holds now, so that its
// save stores only its own changes over another one's.
TEST_F(Persistence, UnchangedColumnsTakeTheStoredValues)
{
    auto track = stored(*connection, "Music/a.mp3", "A", "Artist");
    auto other = std::make_shared<Track>(*track);
    other->_artist.setValue("Other");
    ASSERT_EQ(other->update(false, *connection), Ok);

    track->_title.setValue("B");
    ASSERT_EQ(track->takeStoredValuesOfUnchangedColumns(), Ok);
    EXPECT_EQ(track->_title.getValue(), "B");
    EXPECT_EQ(track->_artist.getValue(), "Other");
    EXPECT_FALSE(track->_artist.hasChanged());
    ASSERT_EQ(track->update(false, *connection), Ok);
    Track row;
    ASSERT_EQ(Track::findById(track->_id.getValue(), *connection, row), Ok);
    EXPECT_EQ(row._title.getValue(), "B");
    EXPECT_EQ(row._artist.getValue(), "Other");

    Track loose;
    loose._id.setValue(99);
    EXPECT_EQ(loose.takeStoredValuesOfUnchangedColumns(), DatabaseGone);
    loose.setDatabase(database);
    EXPECT_EQ(loose.takeStoredValuesOfUnchangedColumns(), TrackNotFound);
}

TEST_F(Persistence, LoadingByIdAndByUniversalId)
{
    auto track = stored(*connection, "Music/a.mp3", "A", "Artist");
    Track loaded;
    ASSERT_EQ(Track::findById(track->_id.getValue(), *connection, loaded), Ok);
    EXPECT_EQ(loaded._title.getValue(), "A");
    EXPECT_EQ(loaded._artist.getValue(), "Artist");
    EXPECT_EQ(loaded.getDatabase().lock(), database);
    EXPECT_FALSE(loaded.hasChangedColumns());
    EXPECT_EQ(Track::findById(99, *connection, loaded), TrackNotFound);

    const long long universalId = track->getUniversalId();
    track.reset();
    auto first = librarian->getTrackByUniversalId(universalId);
    ASSERT_TRUE(first);
    EXPECT_EQ(librarian->getTrackByUniversalId(universalId), first);
    EXPECT_FALSE(librarian->getTrackByUniversalId(universalId + 1000));
}

TEST_F(Persistence, SavingATrackRefreshesItsReferencesInOtherLibraries)
{
    auto drive = trackLibrary("Drive", false);
    auto other = trackLibrary("Other", false);
    auto track = stored(*connection, "Music/a.mp3", "Original");
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(drive, *track), Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(other, *track), Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(database, *track), ReferenceToOwnDatabase);
    const QString check = "SELECT isExternalTrack, idTrackInExternalDatabase, m.text FROM Track t JOIN MetaData m "
                          "ON m.id = t.id AND m.type = 1";
    EXPECT_EQ(librariantest::sqliteCli(metaFile(drive), check), "1|1|Original");

    track->_title.setValue("Renamed");
    ASSERT_EQ(track->update(false, *connection), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(drive), check), "1|1|Renamed");
    EXPECT_EQ(librariantest::sqliteCli(metaFile(other), check), "1|1|Renamed");
    EXPECT_EQ(count(drive, "SELECT COUNT(*) FROM Track"), 1);

    // The reference resolves to the track it stands for.
    auto driveConnection = meta(drive);
    Track reference;
    ASSERT_EQ(Track::findById(1, *driveConnection, reference), Ok);
    const auto referenced = reference.getReferencedTrack(*librarian);
    ASSERT_TRUE(referenced);
    EXPECT_EQ(referenced->getUniversalId(), track->getUniversalId());
    EXPECT_EQ(reference.getAbsoluteFilePath(), path("Library/Music/a.mp3"));

    // Saving the reference rewrites nothing elsewhere.
    reference._title.setValue("Only here");
    ASSERT_EQ(reference.update(false, *driveConnection), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(other), check), "1|1|Renamed");

    // A reference whose track was removed resolves to nothing.
    ASSERT_TRUE(librarian->removeTracks({ track->getUniversalId() }));
    EXPECT_FALSE(reference.getReferencedTrack(*librarian));
    Track plain;
    EXPECT_FALSE(plain.getReferencedTrack(*librarian));
}

} // namespace
