// A generated library of 100 000 tracks (made by the developer tool libdb)
// beside two smaller ones: integrity, searches against independent sqlite3
// queries, ordering across three libraries, cancelling and removal.
#include "testsupport/besideprogram.h"
#include "tracktestsupport.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/copiedtrack.h"

#include <QProcess>

#include <chrono>
#include <iterator>
#include <thread>
#include <future>
#include <map>
#include <set>

using namespace librarian;

namespace
{

class LargeLibrary : public tracktest::TrackTest
{
protected:
    bool generate(const char* folder, int tracks, int seed)
    {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_LIBDB_PATH),
            { "generate", QString::fromStdString(path(folder)), QString::number(tracks), QString::number(seed) });
        // Generous: the machine may be busy.
        const bool finished = process.waitForFinished(600000);
        EXPECT_TRUE(finished && process.exitCode() == 0) << process.readAllStandardError().toStdString();
        return finished && process.exitCode() == 0;
    }

    // Checks of a whole large file take their time on a busy machine.
    static constexpr int kCliTimeout = 600000;

    void expectIntact(const std::shared_ptr<Database>& database)
    {
        EXPECT_EQ(librariantest::sqliteCli(metaFile(database), "PRAGMA integrity_check", kCliTimeout), "ok");
        EXPECT_EQ(librariantest::sqliteCli(metaFile(database), "PRAGMA foreign_key_check", kCliTimeout), "");
    }

    // Row ids of a sqlite3 query's lines.
    std::set<long long> rowIds(const std::shared_ptr<Database>& database, const QString& sql)
    {
        std::set<long long> ids;
        for (const QString& line : librariantest::sqliteCliLines(metaFile(database), sql, kCliTimeout))
            ids.insert(line.toLongLong());
        return ids;
    }

    std::set<long long> rowIdsOf(
        const std::shared_ptr<TrackCollection>& result, const std::shared_ptr<Database>& database)
    {
        std::set<long long> ids;
        for (const long long id : database->convertUniversalIdsToTrackIds(result->getData()))
            ids.insert(id);
        return ids;
    }

    std::shared_ptr<TrackCollection> newResult()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    }

    EErrorCode search(const std::vector<std::string>& words, const TrackOrdering& ordering,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor = DatabaseInterruptor())
    {
        return Track::findAllContainingTextWithOrderGetUniversalIds(
            attached, *librarian, words, {}, ordering, AllDatabaseTypes, *result, false, result, interruptor);
    }

    MultipleDatabaseConnectionSqlite attached { log.callback(), MetaDataSchema };
};

TEST_F(LargeLibrary, HundredThousandTracks)
{
    ASSERT_TRUE(generate("Large", 100000, 1));
    ASSERT_TRUE(generate("Second", 2000, 2));
    ASSERT_TRUE(generate("Third", 2000, 3));
    auto large = trackLibrary("Large");
    auto second = trackLibrary("Second", false, NormalDatabase, "/media/user/Second");
    auto third = trackLibrary("Third", false, NormalDatabase, "/media/user/Third");
    EXPECT_EQ(librariantest::sqliteCli(metaFile(large), "PRAGMA foreign_key_check", kCliTimeout), "");
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM Track"), 100000);
    ASSERT_EQ(attached.attachDatabase(large), Ok);

    // A word search finds what an independent query over the file finds.
    auto found = newResult();
    ASSERT_EQ(search({ "love" }, {}, found), Ok);
    const std::set<long long> expected = rowIds(large,
        "SELECT id FROM Track t WHERE t.isExternalTrack = 0 AND (t.filename LIKE '%love%' OR EXISTS (SELECT 1 FROM "
        "MetaData m WHERE m.id = t.id AND m.text LIKE '%love%'))");
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(rowIdsOf(found, large), expected);

    // "100%" is a text, not a pattern.
    auto percent = newResult();
    ASSERT_EQ(search({ "100%" }, {}, percent), Ok);
    EXPECT_EQ(percent->size(), 100000u / 97);
    EXPECT_EQ(rowIdsOf(percent, large), rowIds(large, "SELECT id FROM MetaData WHERE instr(text, '100%') > 0"));

    // Three libraries ordered by title.
    ASSERT_EQ(attached.attachDatabase(second), Ok);
    ASSERT_EQ(attached.attachDatabase(third), Ok);
    auto ordered = newResult();
    ASSERT_EQ(search({}, { { TrackColumnTitle, OrderAscending } }, ordered), Ok);
    ASSERT_EQ(ordered->size(), 104000u);
    std::map<long long, std::string> titles;
    for (const auto& database : { large, second, third }) {
        for (const QString& line : librariantest::sqliteCliLines(
                 metaFile(database), "SELECT id, upper(text) FROM MetaData WHERE type = 1", kCliTimeout)) {
            const long long universalId = database->convertIdToUniversalId(line.section('|', 0, 0).toLongLong());
            titles[universalId] = line.section('|', 1).toStdString();
        }
    }
    std::string previous;
    std::size_t outOfOrder = 0;
    for (const long long id : ordered->getData()) {
        const std::string& title = titles.at(id);
        outOfOrder += title < previous;
        previous = title;
    }
    EXPECT_EQ(outOfOrder, 0u);

    // A search cancelled from another thread while it runs stops soon (the
    // benchmark measures how soon); a search that finished first is run
    // again with more to sort.
    TrackOrdering heavier { { TrackColumnTitle, OrderAscending } };
    const ETrackColumn more[] = { TrackColumnArtist, TrackColumnAlbum, TrackColumnGenre, TrackColumnComment };
    bool cancelled = false;
    for (std::size_t attempt = 0; attempt <= std::size(more) && !cancelled; ++attempt) {
        auto result = newResult();
        DatabaseInterruptor interruptor;
        std::future<EErrorCode> running
            = std::async(std::launch::async, [&] { return search({ "e" }, heavier, result, interruptor); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        interruptor.interrupt();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const EErrorCode code = running.get();
        cancelled = code == Interrupted;
        if (cancelled)
            EXPECT_FALSE(result->isComplete());
        else
            EXPECT_EQ(code, Ok);
        if (attempt < std::size(more))
            heavier.emplace_back(more[attempt], OrderDescending);
    }
    EXPECT_TRUE(cancelled);

    // Removing 1000 tracks leaves no attribute, copied-track or album-art row behind.
    auto connection = meta(large);
    Track unique;
    ASSERT_EQ(Track::findById(10, *connection, unique), Ok);
    unique.setDatabase(large);
    unique.setAlbumArt({ 7, 7, 7 });
    unique.setAlbumArtHash(Track::calculateHashForAlbumArt({ 7, 7, 7 }));
    ASSERT_EQ(unique.updateWithAlbumartCheck(false), Ok);
    std::vector<long long> removed;
    for (long long id = 1; id <= 1000; ++id) {
        removed.push_back(id);
        if (id % 10 == 0) {
            CopiedTrack copied;
            copied._trackId.setValue(id);
            ASSERT_EQ(copied.save(*connection), Ok);
        }
    }
    CopiedTrack kept;
    kept._trackId.setValue(5000);
    ASSERT_EQ(kept.save(*connection), Ok);
    ASSERT_EQ(Track::remove(*connection, removed), Ok);
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM Track"), 99000);
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM MetaData WHERE id NOT IN (SELECT id FROM Track)"), 0);
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM MetaDataInteger WHERE id NOT IN (SELECT id FROM Track)"), 0);
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM CopiedTrack"), 1);
    EXPECT_EQ(count(large, "SELECT COUNT(*) FROM AlbumArt WHERE id NOT IN (SELECT idAlbumArt FROM Track)"), 0);
    connection.reset();
    expectIntact(large);
}

} // namespace
