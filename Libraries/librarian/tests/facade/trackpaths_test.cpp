// Tracks by path over the computer's library and two folder-backed drives:
// the library of a file, adding in batches and one at a time, references,
// removing and moving, checked in the library files with sqlite3.
#include "pathstestsupport.h"

#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"

#include <sqlite3.h>

namespace facadetest
{

using librariantest::sqliteCli;
using librariantest::sqliteCliLines;

TEST_F(PathsTest, EachFileLandsInItsOwnDrivesLibraryWithARelativePath)
{
    const std::string home = computerFolder("Music");
    auto pairs = batch({ usb1 + "/Music/a.mp3", home + "/b.mp3", usb2 + "/c.mp3", usb1 + "/d.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);

    EXPECT_EQ(sqliteCliLines(driveFile(usb1, "m.db"), "SELECT path FROM Track ORDER BY id"),
        (QStringList { "../Music/a.mp3", "../d.mp3" }));
    EXPECT_EQ(sqliteCliLines(driveFile(usb2, "m.db"), "SELECT path FROM Track"), QStringList { "../c.mp3" });
    EXPECT_EQ(sqliteCliLines(libraryFile("m.db"), "SELECT path FROM Track"), QStringList { "../Music/b.mp3" });
    EXPECT_EQ(sqliteCli(driveFile(usb1, "p.db"), "SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"), "2");
    EXPECT_EQ(librarian->getDatabaseForFilePath(usb2 + "/x.mp3"), pairs[2].first->getDatabase().lock());
    EXPECT_EQ(librarian->findUniversalTrackIdByTrackPath(usb1 + "/d.mp3"), pairs[3].first->getUniversalId());
    EXPECT_EQ(librarian->findUniversalTrackIdByTrackPath(usb2 + "/nothing.mp3"), Librarian::kInvalidTrackId);
    EXPECT_EQ(librarian->getUniversalIdsOfTracksWithPerformanceData(pairs).size(), 4u);
}

TEST_F(PathsTest, DatabasesOfPaths)
{
    EXPECT_FALSE(librarian->getOrCreateDatabaseForFilePath(usb1 + "/a.mp3", AllDatabaseTypes));
    EXPECT_FALSE(librarian->getOrCreateDatabaseForFilePath(usb1 + "/a.mp3", 0));
    EXPECT_EQ(librarian->getOrCreateDatabaseForFilePath("/x.mp3", ITunesDatabase), librarian->getITunesDatabase());
    const auto created = librarian->getOrCreateDatabaseForFilePath(usb1 + "/deep/folder/a.mp3", NormalDatabase);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getPathToDatabase(), usb1 + Librarian::kLibraryDirectory);
    EXPECT_EQ(librarian->getOrCreateDatabaseForDatabaseRootPath(usb1), created);
    const auto serato = librarian->getOrCreateSeratoDatabaseForFilePath(usb1 + "/a.mp3");
    ASSERT_TRUE(serato);
    EXPECT_TRUE(serato->isSeratoDatabase());
    EXPECT_EQ(librarian->getSeratoDatabaseForFilePath(usb1 + "/b.mp3"), serato);
}

TEST_F(PathsTest, ABatchWithARefusedRecordReportsThatFailure)
{
    // Two rows of one path cannot both be stored: the second is refused, the
    // rest of its group and the other drive's group are stored.
    auto pairs = batch({ usb1 + "/same.mp3", usb1 + "/same.mp3", usb2 + "/fine.mp3" });
    std::vector<RefusedTrack> refused;
    EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor(), &refused),
        ConstraintViolation);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().path, usb1 + "/same.mp3");
    EXPECT_TRUE(pairs[1].first->_id.isNull());
    EXPECT_EQ(sqliteCli(driveFile(usb2, "m.db"), "SELECT path FROM Track"), "../fine.mp3");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT path FROM Track"), "../same.mp3");
}

TEST_F(PathsTest, PathsThatCannotBeMadeRelativeAreRefused)
{
    auto pairs = batch({ "net://host/share/a.mp3" });
    const auto library = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    // A file of a share is never written into the computer's library.
    pairs.front().first->setDatabase(library);
    EXPECT_EQ(librarian->addTrackToDatabase(*pairs.front().first, library), InvalidValue);
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM Track"), "0");
}

TEST_F(PathsTest, RememberedBatchesMarkEveryTrackAsCopied)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 267; ++i)
        paths.push_back(usb1 + "/copied" + std::to_string(i) + ".mp3");
    auto pairs = batch(paths);
    ASSERT_EQ(
        librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(pairs, NormalDatabase, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(
        sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM CopiedTrack WHERE uuidOfSourceDatabase = ''"), "267");
    EXPECT_TRUE(librarian->wasTrackFileCopiedForTrackByUniversalId(pairs.back().first->getUniversalId()));
}

// The tracks and their copied marks are one transaction: whoever hears of
// the change finds both in the drive's library.
TEST_F(PathsTest, CopiedTracksAndTheirMarksAreCommittedTogetherBeforeAnyoneHears)
{
    const QString file = driveFile(usb1, "m.db");
    std::vector<QString> seen;
    const Librarian::DatabaseChangeToken token = librarian->setFuctionToCallWhenDatabaseChanges([&] {
        if (QFile::exists(file))
            seen.push_back(sqliteCli(file,
                "SELECT (SELECT count(*) FROM Track) || ' ' || "
                "(SELECT count(*) FROM CopiedTrack)"));
    });
    auto pairs = batch({ usb1 + "/a.mp3", usb1 + "/b.mp3", usb1 + "/c.mp3" });
    const EErrorCode added = librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(
        pairs, NormalDatabase, DatabaseInterruptor());
    librarian->resetFuctionToCallWhenDatabaseChanges(token);
    ASSERT_EQ(added, Ok);
    ASSERT_FALSE(seen.empty());
    for (const QString& counts : seen)
        EXPECT_TRUE(counts == "0 0" || counts == "3 3") << counts.toStdString();
    EXPECT_EQ(seen.back(), "3 3");
}

// A commit that fails (a reader holds the drive's library past the bounded
// wait) keeps neither the tracks nor their marks, hands out no id and tells
// no one.
TEST_F(PathsTest, AFailedCommitKeepsNoCopiedTrackNorItsIdAndTellsNoOne)
{
    auto first = batch({ usb1 + "/first.mp3" });
    ASSERT_EQ(
        librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(first, NormalDatabase, DatabaseInterruptor()),
        Ok);
    const std::string file = driveFile(usb1, "m.db").toStdString();
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Track;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(reader);

    int heard = 0;
    const Librarian::DatabaseChangeToken token = librarian->setFuctionToCallWhenDatabaseChanges([&] { ++heard; });
    auto pairs = batch({ usb1 + "/a.mp3", usb1 + "/b.mp3" });
    const EErrorCode added = librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(
        pairs, NormalDatabase, DatabaseInterruptor());
    librarian->resetFuctionToCallWhenDatabaseChanges(token);
    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    EXPECT_NE(added, Ok);
    for (const auto& pair : pairs) {
        EXPECT_TRUE(pair.first->_id.isNull());
        EXPECT_EQ(pair.first->getUniversalId(), Librarian::kInvalidTrackId);
    }
    // Only the closing notice of the whole call, none for the library.
    EXPECT_LE(heard, 1);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM CopiedTrack"), "1");
    // Once the reader is gone the same files are stored whole.
    auto again = batch({ usb1 + "/a.mp3", usb1 + "/b.mp3" });
    ASSERT_EQ(
        librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(again, NormalDatabase, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM CopiedTrack"), "3");
}

TEST_F(PathsTest, CopiedMarksRunInStatementsOf266Rows)
{
    const auto library = librarian->getOrCreateDatabaseForFilePath(usb1 + "/a.mp3", NormalDatabase);
    auto pairs = batch({ usb1 + "/a.mp3" });
    ASSERT_EQ(library->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
    const long long trackId = pairs.front().first->_id.getValue();
    // Rows 1 … 266 are one statement and land; row 267 names no track and
    // fails alone in the second.
    std::vector<CopiedTrack> rows(267);
    for (int i = 0; i < 266; ++i) {
        rows[i]._trackId.setValue(trackId);
        rows[i]._uuidOfSourceDatabase.setValue("u");
        rows[i]._idOfTrackInSourceDatabase.setValue(i);
    }
    rows[266]._trackId.setValue(trackId + 1000);
    rows[266]._uuidOfSourceDatabase.setValue("u");
    rows[266]._idOfTrackInSourceDatabase.setValue(266);
    const auto connection = library->getDatabaseConnectionMetaData();
    const EErrorCode result = Librarian::insertCopiedTracks(*connection, rows);
    if (sqliteCli(driveFile(usb1, "m.db"), "PRAGMA foreign_keys") == "1" || result != Ok) {
        EXPECT_NE(result, Ok);
    }
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT idOfTrackInSourceDatabase FROM CopiedTrack"), "265");
}

TEST_F(PathsTest, AddingAFileOfTheITunesMirrorLeavesAReferenceThere)
{
    const std::string path = usb1 + "/tune.mp3";
    const auto iTunes = librarian->getITunesDatabase();
    const auto mirrored = storeIn(iTunes, path);
    const long long oldId = mirrored->getUniversalId();
    List playlist;
    ASSERT_EQ(librarian->createList(Playlist, iTunes, "Mix", false, playlist), Ok);
    ASSERT_EQ(playlist.addTrack(mirrored, List::kIndexBehindLastEntry, false, true), Ok);
    List crate;
    ASSERT_EQ(librarian->createList(Crate, iTunes, "Box", false, crate), Ok);
    ASSERT_EQ(crate.addTrack(mirrored, List::kIndexBehindLastEntry, false, true), Ok);

    auto track = newTrack(path, "added");
    ASSERT_EQ(librarian->addTrack(*track), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT path FROM Track"), "../tune.mp3");
    const QStringList references = sqliteCliLines(
        libraryFile("itm.db"), "SELECT id || ' ' || isExternalTrack || ' ' || idTrackInExternalDatabase FROM Track");
    ASSERT_EQ(references.size(), 1);
    const QString referenceId = references.front().section(' ', 0, 0);
    EXPECT_EQ(references.front().section(' ', 1), "1 " + QString::number(track->_id.getValue()));
    EXPECT_EQ(sqliteCliLines(libraryFile("itm.db"), "SELECT trackId FROM ListTrackList ORDER BY listType"),
        (QStringList { referenceId, referenceId }));
    const long long newId = iTunes->convertIdToUniversalId(referenceId.toLongLong());
    EXPECT_EQ(tracks->events().back(), "id " + std::to_string(oldId) + " " + std::to_string(newId));
    const QString address = sqliteCli(libraryFile("itm.db"), "SELECT text FROM MetaData WHERE type = 9");
    EXPECT_TRUE(address.startsWith("image://vantor/")) << address.toStdString();
    EXPECT_TRUE(address.endsWith("/" + referenceId)) << address.toStdString();
    // Found by path: the library's own track comes before the reference.
    const auto found = librarian->findTrackByPathInAllDatabases(path);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->_isExternalTrack.getValue());
}

// A file added again (a tool adding a folder twice, a second program adding
// it first) updates its track with what the new record holds, and only that:
// a rating and a comment another program stored stay, and the record comes
// back with them.
TEST_F(PathsTest, AFileAddedAgainKeepsWhatItsRecordDoesNotHold)
{
    const std::string path = usb1 + "/again.mp3";
    const auto first = newTrack(path, "First");
    ASSERT_EQ(librarian->addTrack(*first), Ok);
    const QString metaData = driveFile(usb1, "m.db");
    sqliteCli(metaData,
        "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track;"
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 5, 'Kept' FROM Track;");
    ASSERT_EQ(sqliteCli(metaData, "SELECT value FROM MetaDataInteger WHERE type = 5"), "80");

    const auto again = newTrack(path, "Second");
    ASSERT_EQ(librarian->addTrack(*again), Ok);
    EXPECT_EQ(again->_id.getValue(), first->_id.getValue());
    EXPECT_EQ(sqliteCli(metaData, "SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(sqliteCli(metaData, "SELECT text FROM MetaData WHERE type = 1"), "Second");
    EXPECT_EQ(sqliteCli(metaData, "SELECT value FROM MetaDataInteger WHERE type = 5"), "80");
    EXPECT_EQ(sqliteCli(metaData, "SELECT text FROM MetaData WHERE type = 5"), "Kept");
    EXPECT_EQ(sqliteCli(metaData, "SELECT path FROM Track"), "../again.mp3");
    EXPECT_EQ(again->_rating.getValue(), 80);
    EXPECT_EQ(again->_comment.getValue(), "Kept");
}

TEST_F(PathsTest, ReferencesNameTheOriginAndRefuseTheirOwnLibrary)
{
    auto pairs = batch({ usb1 + "/a.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
    const Track& origin = *pairs.front().first;
    const auto usb1Library = origin.getDatabase().lock();
    long long rowId = -1;
    EXPECT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(usb1Library, origin, rowId), 53);
    EXPECT_EQ(rowId, -1);
    EXPECT_TRUE(log.contains("creating reference to track of same database (doesn't make sense)!"));

    const auto usb2Library = librarian->getOrCreateDatabaseForFilePath(usb2 + "/x.mp3", NormalDatabase);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(usb2Library, origin, rowId), Ok);
    ASSERT_NE(rowId, -1);
    const auto reference = usb2Library->getTrackByUniversalId(usb2Library->convertIdToUniversalId(rowId));
    ASSERT_TRUE(reference);
    // A reference made from that reference names the same origin.
    const auto computer = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    long long second = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computer, *reference, second), Ok);
    const QString uuid = sqliteCli(driveFile(usb1, "m.db"), "SELECT uuid FROM Information");
    EXPECT_EQ(
        sqliteCli(libraryFile("m.db"), "SELECT uuidOfExternalDatabase || ' ' || idTrackInExternalDatabase FROM Track"),
        uuid + " " + QString::number(origin._id.getValue()));
    // Twice gives one row.
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(usb2Library, origin, rowId), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb2, "m.db"), "SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(sqliteCli(driveFile(usb2, "p.db"), "SELECT count(*) FROM PerformanceData"), "1");

    // Removing the origin takes its references on every drive along.
    EXPECT_TRUE(librarian->removeTrack(origin.getUniversalId()));
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(sqliteCli(driveFile(usb2, "m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(tracks->events().back(), "removed 3");
}

TEST_F(PathsTest, AMirrorTrackMovesIntoTheLibrary)
{
    const std::string path = usb1 + "/moved.mp3";
    const auto mirrored = storeIn(librarian->getFilesystemDatabase(), path);
    const long long oldId = mirrored->getUniversalId();
    Track moved;
    ASSERT_EQ(librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(mirrored, moved), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT path FROM Track"), "../moved.mp3");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "p.db"), "SELECT isAnalyzed FROM PerformanceData"), "1");
    EXPECT_EQ(sqliteCli(libraryFile("fsm.db"), "SELECT isExternalTrack || ' ' || idTrackInExternalDatabase FROM Track"),
        "1 " + QString::number(moved._id.getValue()));
    EXPECT_EQ(tracks->events().back(), "moved " + std::to_string(oldId) + " " + std::to_string(moved.getUniversalId()));
    // Moving it again finds the library's row and writes nothing.
    Track again;
    ASSERT_EQ(
        librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(std::make_shared<Track>(moved), again), Ok);
    EXPECT_EQ(again._id.getValue(), moved._id.getValue());
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "1");
}

TEST_F(PathsTest, AMoveToADriveWhoseLibraryCannotBeMadeFailsAndLeavesTheMirror)
{
    // A file where the drive's library folder would go.
    QFile blocker(QString::fromStdString(usb1 + Librarian::kLibraryDirectory));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto mirrored = storeIn(librarian->getFilesystemDatabase(), usb1 + "/stays.mp3");
    Track moved;
    EXPECT_NE(librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(mirrored, moved), Ok);
    EXPECT_EQ(sqliteCli(libraryFile("fsm.db"), "SELECT isExternalTrack FROM Track"), "0");
    for (const auto& event : tracks->events())
        EXPECT_NE(event.rfind("moved", 0), 0u) << event;
}

namespace
{
// Reads the drive's library with the sqlite3 program when told of a move:
// what it sees was committed before the observers heard of it.
class CommittedRowsRecorder : public TrackRecorder
{
public:
    explicit CommittedRowsRecorder(QString file)
        : _file(std::move(file))
    {
    }
    void notifyTrackMovedToLibrarian(long long, long long) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _seen.push_back(sqliteCli(_file, "SELECT count(*) FROM Track"));
    }
    QStringList seen()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _seen;
    }

private:
    QString _file;
    std::mutex _mutex;
    QStringList _seen;
};
} // namespace

TEST_F(PathsTest, MirrorTracksMoveTogetherAndAreToldAfterTheCommit)
{
    std::vector<std::shared_ptr<Track>> mirrored;
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3" })
        mirrored.push_back(storeIn(librarian->getFilesystemDatabase(), usb1 + "/" + name));
    librarian->getOrCreateDatabaseForFilePath(usb1 + "/x.mp3", NormalDatabase);
    const auto committed = std::make_shared<CommittedRowsRecorder>(driveFile(usb1, "m.db"));
    librarian->registerTrackChangeObserver(committed);

    std::vector<Track> moved;
    ASSERT_EQ(librarian->moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(mirrored, moved), Ok);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(sqliteCliLines(driveFile(usb1, "m.db"), "SELECT path FROM Track ORDER BY path"),
        (QStringList { "../a.mp3", "../b.mp3", "../c.mp3" }));
    EXPECT_EQ(sqliteCli(driveFile(usb1, "p.db"), "SELECT count(*) FROM PerformanceData"), "3");
    EXPECT_EQ(sqliteCli(libraryFile("fsm.db"), "SELECT group_concat(isExternalTrack) FROM Track"), "1,1,1");
    EXPECT_EQ(committed->seen(), (QStringList { "3", "3", "3" }));

    // A single move is told after its commit too.
    const auto single = storeIn(librarian->getFilesystemDatabase(), usb1 + "/d.mp3");
    Track one;
    ASSERT_EQ(librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(single, one), Ok);
    EXPECT_EQ(committed->seen().back(), "4");
}

// A copy on a drive is the drive's own row, marked as copied, never a
// reference to the track it was copied from: removing the copy, or a
// reference to it, takes the copy's row along but never that track.
TEST_F(PathsTest, RemovingACopiedTrackOrItsReferenceLeavesTheTrackItWasCopiedFrom)
{
    const auto computer = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    const auto original = storeIn(computer, library + "/Music/song.mp3");
    auto copy = std::make_shared<Track>(*original);
    copy->_path.setValue(usb1 + "/song.mp3");
    std::vector<Database::TrackWithPerformanceData> pairs { { copy, std::make_shared<PerformanceData>() } };
    ASSERT_EQ(
        librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(pairs, NormalDatabase, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT isExternalTrack FROM Track"), "0");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM CopiedTrack"), "1");

    // Played on the computer: a reference there, carrying the copied mark.
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computer, *copy), Ok);
    const QString referenceRow = sqliteCli(libraryFile("m.db"), "SELECT id FROM Track WHERE isExternalTrack = 1");
    ASSERT_FALSE(referenceRow.isEmpty());
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM CopiedTrack"), "1");

    // Removing the reference removes what it stands for, the copy on the
    // drive; the computer's own track stays.
    EXPECT_TRUE(librarian->removeTrack(computer->convertIdToUniversalId(referenceRow.toLongLong())));
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT path FROM Track"), "Music/song.mp3");

    // Removing a copy straight away leaves the computer's track too.
    auto again = std::make_shared<Track>(*original);
    again->_path.setValue(usb1 + "/song.mp3");
    std::vector<Database::TrackWithPerformanceData> secondPairs { { again, std::make_shared<PerformanceData>() } };
    ASSERT_EQ(librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(
                  secondPairs, NormalDatabase, DatabaseInterruptor()),
        Ok);
    EXPECT_TRUE(librarian->removeTrack(again->getUniversalId()));
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM Track"), "1");
}

TEST_F(PathsTest, AvailabilityAndCleanUp)
{
    auto pairs = batch({ usb1 + "/a.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
    EXPECT_EQ(
        librarian->updateTracksByUniversalIdsToAvailablibilityState({ pairs[0].first->getUniversalId() }, false), Ok);
    EXPECT_EQ(librarian->cleanupDatabasesOfDevices(), Ok);
    EXPECT_EQ(librarian->cleanupDatabase(nullptr), 51);
    EXPECT_EQ(librarian->cleanupDatabasesOfDevice(nullptr), 50);
    EXPECT_TRUE(librarian->removeTracks({}));
}

TEST_F(PathsTest, OnlyLibrariesHoldingReferencesAreAskedForThem)
{
    auto pairs = batch({ usb1 + "/a.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(pairs, true, NormalDatabase, DatabaseInterruptor()), Ok);
    const Track& origin = *pairs.front().first;
    const auto usb1Library = origin.getDatabase().lock();
    EXPECT_TRUE(usb1Library->hasCopiedTracks());
    EXPECT_FALSE(librarian->getITunesDatabase()->hasCopiedTracks());
    EXPECT_TRUE(librarian->getDatabasesHoldingReferences().empty());

    const auto usb2Library = librarian->getOrCreateDatabaseForFilePath(usb2 + "/x.mp3", NormalDatabase);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(usb2Library, origin), Ok);
    const auto holding = librarian->getDatabasesHoldingReferences();
    EXPECT_EQ(holding, std::vector<std::shared_ptr<Database>> { usb2Library });
    std::vector<long long> references;
    ASSERT_EQ(librarian->findAllTracksReferencingTrackAndReturnListOfUniversalIds(origin, references, holding), Ok);
    EXPECT_EQ(references.size(), 1u);
    references.clear();
    ASSERT_EQ(librarian->findAllTracksReferencingTrackAndReturnListOfUniversalIds(origin, references, {}), Ok);
    EXPECT_TRUE(references.empty());
}

} // namespace facadetest
