// Track operations of a library: adding tracks with performance data,
// removing them with their list entries, collections of its tracks, look-ups
// by path and file name, existence tests.
#include "database/databasetestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"

#include "testsupport/sqlitecli.h"

#include <QFile>

#include <optional>

namespace databasetest
{
namespace
{

class TrackOperations : public DatabaseTest
{
protected:
    void SetUp() override { database = trackLibrary("Library"); }

    static std::shared_ptr<PerformanceData> performanceData(bool analyzed)
    {
        auto record = std::make_shared<PerformanceData>();
        record->_isAnalyzed.setValue(analyzed);
        record->_beatData.setValue(Bytes { 1, 2, 3 });
        return record;
    }

    QString performanceFile() const { return QString::fromStdString(database->getPathOfFile(PerformanceDataSchema)); }

    // A playlist holding the tracks, numbered 1..n.
    std::shared_ptr<List> playlistOf(const std::string& title, const std::vector<std::shared_ptr<Track>>& tracks)
    {
        auto list = std::make_shared<List>();
        EXPECT_EQ(database->getOrCreateListForListPath(Playlist, { title }, false, -1, *list), Ok);
        const auto connection = meta(database);
        int number = 0;
        for (const auto& track : tracks) {
            auto entry = std::make_shared<ListTrackList>();
            entry->_listId.setValue(list->getId());
            entry->_listType.setValue(Playlist);
            entry->_trackId.setValue(track->_id.getValue());
            entry->_trackIdInOriginDatabase.setValue(track->_id.getValue());
            entry->_databaseUuid.setValue(connection->getUuid());
            entry->_trackNumber.setValue(++number);
            EXPECT_EQ(entry->save(*connection), Ok);
        }
        return list;
    }

    std::shared_ptr<Database> database;
};

TEST_F(TrackOperations, TenThousandTracksAreAddedWithTheirPerformanceData)
{
    constexpr int kTracks = 10000;
    std::vector<Database::TrackWithPerformanceData> tracks;
    for (int i = 0; i < kTracks; ++i)
        tracks.emplace_back(
            newTrack("/music/" + std::to_string(i) + ".mp3", "T" + std::to_string(i)), performanceData(i % 2 == 0));
    EXPECT_EQ(database->addTracksWithPerformanceData(tracks, DatabaseInterruptor()), Ok);
    EXPECT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), QString::number(kTracks));
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), kTracks);
    // Each record carries its track's row id.
    for (const auto& pair : { tracks.front(), tracks.back() }) {
        ASSERT_FALSE(pair.first->_id.isNull());
        EXPECT_EQ(pair.second->getId(), pair.first->_id.getValue());
    }
    const auto shared = database->getPerformanceDataByUniversalId(
        database->convertIdToUniversalId(tracks.back().first->_id.getValue()));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->_beatData.getValue(), (Bytes { 1, 2, 3 }));
}

TEST_F(TrackOperations, AddedTracksShareOneAlbumArtRowPerHashAcrossBatches)
{
    const auto withArt = [this](const std::string& name, const std::string& hash) {
        std::shared_ptr<Track> track = newTrack("/music/" + name + ".mp3", name);
        if (!hash.empty()) {
            track->setAlbumArtHash(hash);
            track->setAlbumArt(Bytes(hash.begin(), hash.end()));
        }
        return Database::TrackWithPerformanceData { track, nullptr };
    };
    for (const std::string batch : { "a", "b" }) {
        const std::vector<Database::TrackWithPerformanceData> tracks { withArt(batch + "1", "red"),
            withArt(batch + "2", "red"), withArt(batch + "3", "blue"), withArt(batch + "4", "") };
        EXPECT_EQ(database->addTracksWithPerformanceData(tracks, DatabaseInterruptor()), Ok) << batch;
        EXPECT_EQ(tracks[0].first->_idAlbumArt.getValue(), tracks[1].first->_idAlbumArt.getValue()) << batch;
        EXPECT_NE(tracks[0].first->_idAlbumArt.getValue(), tracks[2].first->_idAlbumArt.getValue()) << batch;
    }
    // One row per hash, the second batch reusing the first batch's rows.
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt WHERE hash = 'red'"), 1);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt WHERE hash = 'blue'"), 1);
    EXPECT_EQ(count(database,
                  "SELECT COUNT(DISTINCT idAlbumArt) FROM Track WHERE idAlbumArt IN "
                  "(SELECT id FROM AlbumArt WHERE hash = 'red')"),
        1);
    EXPECT_EQ(count(database,
                  "SELECT COUNT(*) FROM Track JOIN AlbumArt ON AlbumArt.id = Track.idAlbumArt WHERE hash = 'red'"),
        4);
}

TEST_F(TrackOperations, EmptyPairsAndPairsWithoutPerformanceData)
{
    EXPECT_EQ(database->addTracksWithPerformanceData({}, DatabaseInterruptor()), Ok);
    EXPECT_EQ(
        database->addTracksWithPerformanceData(
            { { newTrack("/music/alone.mp3"), nullptr }, { nullptr, performanceData(true) } }, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 1);
    EXPECT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), "0");

    database->closeAllDatabaseConnections();
    EXPECT_EQ(database->addTracksWithPerformanceData(
                  { { newTrack("/music/late.mp3"), performanceData(true) } }, DatabaseInterruptor()),
        NoConnection);
}

TEST_F(TrackOperations, RemovedTracksTakeTheirEntriesAndPerformanceDataAndListsAreRenumbered)
{
    std::vector<Database::TrackWithPerformanceData> pairs;
    for (int i = 0; i < 5; ++i)
        pairs.emplace_back(newTrack("/music/" + std::to_string(i) + ".mp3"), performanceData(true));
    ASSERT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
    std::vector<std::shared_ptr<Track>> tracks;
    std::vector<long long> ids;
    for (const auto& pair : pairs) {
        tracks.push_back(pair.first);
        ids.push_back(database->convertIdToUniversalId(pair.first->_id.getValue()));
    }
    const auto one = playlistOf("One", tracks);
    const auto two = playlistOf("Two", { tracks[4], tracks[3], tracks[1] });
    playlistOf("Untouched", { tracks[0] });
    const auto observer = std::make_shared<tracktest::RecordingObserver>();
    librarian->registerTrackChangeObserver(observer);
    const auto lists = listRecorder();

    EXPECT_TRUE(database->removeTracks({ ids[1], ids[3] }));
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 3);
    EXPECT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), "3");
    EXPECT_EQ(
        sqliteCli(metaFile(database),
            "SELECT group_concat(n, ' ') FROM (SELECT l.title || ':' || group_concat(e.trackNumber) AS n FROM "
            "List AS l JOIN (SELECT * FROM ListTrackList ORDER BY trackNumber) AS e ON e.listId = l.id GROUP BY l.id "
            "ORDER BY l.id)"),
        "One:1,2,3 Two:1 Untouched:1");
    EXPECT_FALSE(database->containsUniversalId(ids[1]));
    EXPECT_FALSE(database->getTrackByUniversalId(ids[3]));
    EXPECT_EQ(observer->removed, (std::vector<long long> { ids[1], ids[3] }));
    EXPECT_EQ(lists->taken(),
        (std::vector<std::string> {
            "count " + std::to_string(one->getUniqueId()), "count " + std::to_string(two->getUniqueId()) }));

    EXPECT_TRUE(database->removeTracks({ ids[1], 123456 })) << "ids it does not know";
    EXPECT_EQ(observer->removed.size(), 2u) << "nobody is told";
}

TEST_F(TrackOperations, RemovalWithoutAConnectionChangesNothing)
{
    const long long id = stored(*meta(database), "/music/a.mp3")->getUniversalId();
    database->closeAllDatabaseConnections();
    EXPECT_FALSE(database->removeTracks({ id }));
    EXPECT_TRUE(database->containsUniversalId(id)) << "the id stays with its row";
    EXPECT_EQ(sqliteCli(metaFile(database), "select count(*) from Track"), "1");
}

TEST_F(TrackOperations, AFailedRemovalIsRolledBackAsAWhole)
{
    std::vector<Database::TrackWithPerformanceData> pairs { { newTrack("/music/a.mp3"), performanceData(true) },
        { newTrack("/music/b.mp3"), performanceData(true) } };
    ASSERT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
    const long long a = database->convertIdToUniversalId(pairs[0].first->_id.getValue());
    playlistOf("List", { pairs[1].first, pairs[0].first });
    ASSERT_EQ(meta(database)->executeQueryWithBindingsNoResult(
                  "CREATE TRIGGER refuse BEFORE DELETE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END", {}),
        Ok);
    EXPECT_FALSE(database->removeTracks({ a }));
    EXPECT_EQ(sqliteCli(metaFile(database), "select count(*) from Track"), "2");
    EXPECT_EQ(sqliteCli(metaFile(database), "select group_concat(trackNumber) from ListTrackList"), "1,2");
    EXPECT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), "2");
    EXPECT_TRUE(database->containsUniversalId(a));
}

// A removal inside the caller's transaction (as an import removes its
// vanished tracks last before its commit) is forgotten and told, and its
// tracks' performance data dropped, when that transaction commits; when the
// commit fails the tracks are still there with their performance data and
// still known, so a later removal takes them.
TEST_F(TrackOperations, ARemovalInsideATransactionIsForgottenOnlyWhenItCommits)
{
    for (const bool commitFails : { false, true }) {
        SCOPED_TRACE(commitFails ? "the commit fails" : "the commit succeeds");
        const std::string prefix = commitFails ? "/music/failed" : "/music/kept";
        std::vector<Database::TrackWithPerformanceData> pairs { { newTrack(prefix + "a.mp3"), performanceData(true) },
            { newTrack(prefix + "b.mp3"), performanceData(true) } };
        ASSERT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
        const long long a = database->convertIdToUniversalId(pairs[0].first->_id.getValue());
        const long long b = database->convertIdToUniversalId(pairs[1].first->_id.getValue());
        const long long before = count(database, "SELECT COUNT(*) FROM Track");
        const auto performanceRows
            = [this] { return sqliteCli(performanceFile(), "select count(*) from PerformanceData").toLongLong(); };
        const long long rowsBefore = performanceRows();
        const auto observer = std::make_shared<tracktest::RecordingObserver>();
        librarian->registerTrackChangeObserver(observer);
        {
            Database::Transaction transaction(database);
            EXPECT_TRUE(database->isInTransactionOnThisThread());
            EXPECT_TRUE(librarian->removeTracks({ a, b }));
            EXPECT_TRUE(database->containsUniversalId(a)) << "known until the commit";
            EXPECT_TRUE(observer->removed.empty()) << "told at the commit";
            EXPECT_EQ(performanceRows(), rowsBefore) << "dropped at the commit";
            if (commitFails) {
                // A foreign key checked only at the commit: a row of a track that does not exist.
                const auto connection = meta(database);
                ASSERT_EQ(connection->executeQueryWithBindingsNoResult("PRAGMA defer_foreign_keys = ON", {}), Ok);
                ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                              "INSERT INTO MetaData (id, type, text) VALUES (999999, 1, 'orphan')", {}),
                    Ok);
                EXPECT_NE(transaction.commit(), Ok);
            } else {
                EXPECT_EQ(transaction.commit(), Ok);
            }
        }
        EXPECT_FALSE(database->isInTransactionOnThisThread());
        if (!commitFails) {
            EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), before - 2);
            EXPECT_FALSE(database->containsUniversalId(a));
            EXPECT_FALSE(database->getTrackByUniversalId(b));
            EXPECT_EQ(observer->removed, (std::vector<long long> { a, b }));
            EXPECT_EQ(performanceRows(), rowsBefore - 2);
            continue;
        }
        EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), before) << "the rows came back";
        EXPECT_EQ(performanceRows(), rowsBefore) << "the performance data stays";
        EXPECT_TRUE(database->containsUniversalId(a));
        EXPECT_TRUE(database->getTrackByUniversalId(b));
        EXPECT_TRUE(observer->removed.empty()) << "nobody hears of a removal that did not happen";
        EXPECT_TRUE(librarian->removeTracks({ a, b }));
        EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), before - 2) << "a later removal takes them";
        EXPECT_EQ(observer->removed, (std::vector<long long> { a, b }));
    }
}

// The id of the track with the highest id is free again once it is removed:
// a track added in the same transaction takes it, and keeps the analysis it
// came with when the removed track's row is dropped at the commit.
TEST_F(TrackOperations, ATrackAddedUnderTheIdOfOneRemovedInTheSameTransactionKeepsItsAnalysis)
{
    std::vector<Database::TrackWithPerformanceData> pairs { { newTrack("/music/a.mp3"), performanceData(true) },
        { newTrack("/music/b.mp3"), performanceData(false) } };
    ASSERT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
    const long long removedId = pairs[1].first->_id.getValue();
    auto added = performanceData(true);
    added->_beatData.setValue(Bytes { 7, 8, 9 });
    std::vector<Database::TrackWithPerformanceData> again { { newTrack("/music/c.mp3"), added } };
    {
        Database::Transaction transaction(database);
        ASSERT_TRUE(database->removeTracks({ database->convertIdToUniversalId(removedId) }));
        ASSERT_EQ(database->addTracksWithPerformanceData(again, DatabaseInterruptor()), Ok);
        ASSERT_EQ(again[0].first->_id.getValue(), removedId) << "the fixture needs the id taken again";
        ASSERT_EQ(transaction.commit(), Ok);
    }
    EXPECT_EQ(
        sqliteCli(performanceFile(),
            "select isAnalyzed || ':' || hex(beatData) from PerformanceData where id = " + QString::number(removedId)),
        "1:070809");
    EXPECT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), "2");
}

// Matching the performance-data rows to the tracks is all or nothing: where
// the tracks cannot all be read (a damaged page) or the commit is refused
// (another program reading), it says so and neither file changes; once the
// cause is gone a second run makes the missing row and drops the stray one.
TEST_F(TrackOperations, MatchingThePerformanceDataToTheTracksStoresNothingWhereAReadOrTheCommitFails)
{
    // Enough tracks, with long paths, for the tracks' table and its index to
    // take many pages each.
    std::vector<Database::TrackWithPerformanceData> pairs;
    for (int i = 0; i < 300; ++i)
        pairs.emplace_back(
            newTrack("/music/" + std::string(120, 'p') + std::to_string(i) + ".mp3"), performanceData(true));
    ASSERT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
    const QString lost = QString::number(pairs[10].first->_id.getValue());
    for (const bool damaged : { false, true }) {
        SCOPED_TRACE(damaged ? "a page of the tracks is damaged" : "the commit is refused");
        // One track without its row, one row without a track.
        sqliteCli(performanceFile(),
            "delete from PerformanceData where id = " + lost
                + "; insert into PerformanceData (id, isAnalyzed, isRendered, hasSeratoValues, hasRekordboxValues, "
                  "hasTraktorValues) values (99999, 1, 0, 0, 0, 0)");
        ASSERT_EQ(sqliteCli(performanceFile(), "select count(*) from PerformanceData"), "300");
        const QByteArray rowsBefore = bytesOf(database->getPathOfFile(PerformanceDataSchema));
        const QByteArray tracksBefore = bytesOf(database->getPathOfFile(MetaDataSchema));
        std::optional<testsupport::SqliteReadHolder> reader;
        if (damaged) {
            // A leaf page of the b-tree the tracks' ids are read from (the
            // table or an index covering them): a step reading it fails.
            const QString file = metaFile(database);
            const int pageSize = sqliteCli(file, "pragma page_size").toInt();
            const QString plan = sqliteCli(file, "explain query plan select id from Track");
            const int index = plan.indexOf("COVERING INDEX ");
            const QString tree = index < 0 ? QStringLiteral("Track") : plan.mid(index + 15).section(' ', 0, 0);
            const QStringList leaves = sqliteCliLines(
                file, "select pageno from dbstat where name = '" + tree + "' and pagetype = 'leaf' order by path");
            ASSERT_FALSE(leaves.isEmpty()) << plan.toStdString();
            const QStringList pages { leaves[leaves.size() / 2] };
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            for (const QString& page : pages) {
                ASSERT_TRUE(out.seek(static_cast<qint64>(page.toLongLong() - 1) * pageSize));
                ASSERT_EQ(out.write(QByteArray(16, '\xff')), 16);
            }
            // The file's change counter: connections read the pages again.
            ASSERT_TRUE(out.seek(24));
            ASSERT_EQ(out.write(QByteArray::fromHex("7fffffff")), 4);
        } else {
            reader.emplace(performanceFile());
            ASSERT_TRUE(reader->holds());
        }
        std::size_t restored = 7;
        EXPECT_NE(database->reconcilePerformanceData(&restored), Ok);
        reader.reset();
        EXPECT_EQ(restored, 0u);
        EXPECT_EQ(bytesOf(database->getPathOfFile(PerformanceDataSchema)), rowsBefore);
        if (!damaged) {
            EXPECT_EQ(bytesOf(database->getPathOfFile(MetaDataSchema)), tracksBefore);
            ASSERT_EQ(database->reconcilePerformanceData(&restored), Ok);
            EXPECT_EQ(restored, 1u);
            EXPECT_EQ(sqliteCli(performanceFile(),
                          "select count(*) || ' ' || sum(id = 99999) || ' ' || sum(id = " + lost
                              + " and isAnalyzed = 0) from PerformanceData"),
                "300 0 1");
        }
    }
}

TEST_F(TrackOperations, UnanalysedTracksByMetadataAndPerformanceData)
{
    auto byMetadata = newTrack("/music/meta.mp3");
    byMetadata->_isAnalyzed.setValue(false);
    auto byPerformance = newTrack("/music/perf.mp3");
    byPerformance->_isAnalyzed.setValue(true);
    auto analysed = newTrack("/music/done.mp3");
    analysed->_isAnalyzed.setValue(true);
    ASSERT_EQ(
        database->addTracksWithPerformanceData(
            { { byMetadata, nullptr }, { byPerformance, performanceData(false) }, { analysed, performanceData(true) } },
            DatabaseInterruptor()),
        Ok);
    const long long meta = database->convertIdToUniversalId(byMetadata->_id.getValue());
    const long long perf = database->convertIdToUniversalId(byPerformance->_id.getValue());

    const auto both = database->getAllUnanalyzedTracks(DatabaseInterruptor());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->getData(), (std::vector<long long> { meta, perf }));

    DatabaseInterruptor interrupted;
    interrupted.interrupt();
    EXPECT_FALSE(database->getAllUnanalyzedTracks(interrupted)) << "an interrupted read gives no half list";

    ASSERT_EQ(sqliteCli(performanceFile(), "drop table PerformanceData; select 'dropped'"), "dropped");
    EXPECT_FALSE(database->getAllUnanalyzedTracks(DatabaseInterruptor()))
        << "a failed read of the analysis records gives no half list";
}

TEST_F(TrackOperations, AllTracksAsACompleteCollection)
{
    EXPECT_FALSE(database->hasTracks());
    const auto empty = database->getAllTracks();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    const long long a = stored(*meta(database), "/music/a.mp3")->getUniversalId();
    const long long b = stored(*meta(database), "/music/b.mp3")->getUniversalId();
    EXPECT_TRUE(database->hasTracks());
    const auto all = database->getAllTracks();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->getData(), (std::vector<long long> { a, b }));
    EXPECT_TRUE(all->isComplete());
    EXPECT_TRUE(all->isWholeDatabase());

    EXPECT_FALSE(library("Alone")->getAllTracks()) << "no collection without a Librarian";
}

TEST_F(TrackOperations, FindByPathGivesANewRecordEveryTime)
{
    stored(*meta(database), path("Library/music/a.mp3"), "A");
    const auto first = database->findTrackByPath(path("Library/music/a.mp3"));
    const auto second = database->findTrackByPath("music/a.mp3");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->_title.getValue(), "A");
    EXPECT_FALSE(database->findTrackByPath(path("Library/music/none.mp3")));

    EXPECT_TRUE(database->isTrackInDatabase(path("Library/music/a.mp3")));
    EXPECT_TRUE(database->isTrackInDatabase(std::string("music/a.mp3")));
    EXPECT_FALSE(database->isTrackInDatabase(std::string("music/b.mp3")));
}

TEST_F(TrackOperations, FindAllByFileNameOfAPath)
{
    stored(*meta(database), "/one/song.mp3");
    stored(*meta(database), "/two/song.mp3");
    stored(*meta(database), "/two/other.mp3");
    EXPECT_EQ(database->findAllTracksByFilename("/three/song.mp3").size(), 2u);
    EXPECT_EQ(database->findAllTracksByFilename("song.mp3").size(), 2u);
    EXPECT_TRUE(database->findAllTracksByFilename("/none.mp3").empty());
    database->closeAllDatabaseConnections();
    EXPECT_TRUE(database->findAllTracksByFilename("song.mp3").empty());
    EXPECT_FALSE(database->hasTracks());
    long long id = 0;
    EXPECT_EQ(database->findAlbumArtIdForHashValue("hash", id), NoConnection);
}

TEST_F(TrackOperations, ATrackOfAnotherLibraryIsNotPackedHere)
{
    const auto other = trackLibrary("Other");
    const auto track = stored(*meta(other), "/music/a.mp3");
    EXPECT_FALSE(database->isTrackPacked(*track));
    EXPECT_FALSE(other->isTrackPacked(*track));
    EXPECT_FALSE(log.contains("Failure while checking if track is packed")) << "not packed is no failure";
}

} // namespace
} // namespace databasetest
