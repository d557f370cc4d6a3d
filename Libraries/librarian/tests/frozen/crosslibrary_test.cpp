// The crates of schema 1.8.1 over attached libraries: the tracks of a crate
// path (sub-crates, filters, orderings) against a hand-written UNION of the
// sqlite3 program over the ATTACHed files, twelve libraries (more than one
// connection attaches) merged in order, batches of 500, and the crate
// look-ups across libraries.
#include "frozentestsupport.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarygenerator.h"

#include <algorithm>
#include <set>

using namespace librarian;

namespace
{

using Titles = std::vector<std::string>;

class FrozenAcrossLibraries : public frozentest::FrozenTest
{
protected:
    // Libraries beside the test's own, each on a drive of its own.
    void addLibraries(int count)
    {
        libraries = { database };
        for (int i = 1; i < count; ++i) {
            const std::string folder = "Drive" + std::to_string(i);
            libraries.push_back(frozenLibrary(folder.c_str(), "1.8.1", false));
        }
        for (const auto& library : libraries)
            ASSERT_EQ(attached.attachDatabase(library), Ok);
    }

    long long crateIn(const std::shared_ptr<Database>& library, const std::string& pathText)
    {
        long long id = 0;
        EXPECT_EQ(frozendb::addCratePath(*meta(library), frozendb::titlesOf(pathText), id), Ok);
        return id;
    }

    // Tracks with the titles, put into the crate of the library.
    void fill(const std::shared_ptr<Database>& library, long long crateId, const std::vector<std::string>& titles)
    {
        auto owner = meta(library);
        for (const std::string& title : titles) {
            auto track = stored(*owner, "Music/" + title + std::to_string(nextTrack++) + ".mp3", title);
            CrateTrackList_1_8_1 row;
            row._crateId.setValue(crateId);
            row._trackId.setValue(track->_id.getValue());
            EXPECT_EQ(row.save(*owner), Ok);
        }
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true);
    }

    // (library number, row id) of each universal id, in order.
    std::vector<std::pair<int, long long>> rowsOf(const std::vector<long long>& universalIds)
    {
        std::vector<std::pair<int, long long>> rows;
        for (long long id : universalIds)
            for (std::size_t i = 0; i < libraries.size(); ++i)
                if (libraries[i]->containsUniversalId(id))
                    rows.emplace_back(static_cast<int>(i), libraries[i]->convertUniversalIdToId(id));
        return rows;
    }

    // The titles of the tracks of the universal ids, in order.
    std::vector<std::string> titlesOf(const std::vector<long long>& universalIds)
    {
        std::vector<std::string> titles;
        for (long long id : universalIds)
            for (const auto& library : libraries)
                if (library->containsUniversalId(id)) {
                    const auto track = library->getTrackByUniversalId(id);
                    titles.push_back(track ? track->_title.getValue() : std::string("<none>"));
                }
        return titles;
    }

    std::vector<long long> query(const Titles& path, bool subcrates, const TrackOrdering& ordering = {},
        const std::shared_ptr<TrackCollection>& given = nullptr)
    {
        auto collection = given ? given : newCollection();
        std::shared_ptr<StatementInterface> statement;
        Crate_1_8_1::Connections connections;
        for (const auto& library : libraries)
            connections.push_back(meta(library));
        EXPECT_EQ(CrateTrackList_1_8_1::findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
                      attached, path, connections, ordering, subcrates, statement, collection),
            Ok);
        EXPECT_TRUE(collection->isComplete());
        return collection->getData();
    }

    librariantest::LogCollector multiLog;
    MultipleDatabaseConnectionSqlite attached { multiLog.callback(), MetaDataSchema };
    std::vector<std::shared_ptr<Database>> libraries;
};

TEST_F(FrozenAcrossLibraries, ThreeLibrariesGiveWhatAnAttachedUnionGives)
{
    addLibraries(3);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        fill(libraries[i], crateIn(libraries[i], "House;"), { "h" + std::to_string(i), "x" });
        fill(libraries[i], crateIn(libraries[i], "House;Deep;"), { "d" + std::to_string(i) });
        fill(libraries[i], crateIn(libraries[i], "Housework;"), { "w" });
        fill(libraries[i], crateIn(libraries[i], "house;"), { "l" });
    }
    // One track in two matching crates of a library is listed once.
    CrateTrackList_1_8_1 twice;
    twice._crateId.setValue(2);
    twice._trackId.setValue(1);
    ASSERT_EQ(twice.save(*connection), Ok);

    const auto unionOf = [&](const QString& condition) {
        QString sql;
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            if (i)
                sql += QString("ATTACH '%1' AS l%2; ").arg(metaFile(libraries[i])).arg(i);
        }
        sql += "SELECT group_concat(n || ':' || trackId, ' ') FROM (";
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            const QString prefix = i ? QString("l%1.").arg(i) : QString();
            sql += QString("%1SELECT DISTINCT %2 AS n, trackId FROM %3CrateTrackList WHERE crateId IN (SELECT id FROM "
                           "%3Crate WHERE %4)")
                       .arg(i ? " UNION " : "")
                       .arg(i)
                       .arg(prefix)
                       .arg(condition);
        }
        return sql + " ORDER BY 1, 2)";
    };
    const auto ours = [&](const std::vector<long long>& ids) {
        auto rows = rowsOf(ids);
        std::sort(rows.begin(), rows.end());
        QStringList items;
        for (const auto& [library, row] : rows)
            items << QString("%1:%2").arg(library).arg(row);
        return items.join(' ');
    };
    const QString withSubcrates = cli(unionOf("path = 'House;' OR path = 'House;Deep;'"));
    EXPECT_EQ(ours(query({ "House" }, true)), withSubcrates);
    EXPECT_EQ(query({ "House" }, true).size(), 9u);
    EXPECT_EQ(ours(query({ "House" }, false)), cli(unionOf("path = 'House;'")));
    EXPECT_EQ(ours(query({}, true)), cli(unionOf("1")));

    // Ordered by title: the SQL order of the whole union.
    const auto titles = titlesOf(query({ "House" }, true, { { TrackColumnTitle, OrderDescending } }));
    ASSERT_EQ(titles.size(), 9u);
    EXPECT_TRUE(std::is_sorted(titles.rbegin(), titles.rend())) << titles.front() << " ... " << titles.back();
    EXPECT_EQ(titles.front(), "x");

    // A filter on a plain column.
    auto filtered = newCollection();
    FilterValues filters;
    filters.addFilterValue(TrackColumnTitle, std::string("x"));
    filtered->setColumnFilters(filters);
    EXPECT_EQ(query({ "House" }, true, {}, filtered).size(), 3u);

    // The drive of the computer's library is "Main drive", of the others its path.
    EXPECT_EQ(
        query({ "House" }, true, { { TrackColumnDrive, OrderAscending }, { TrackColumnTitle, OrderAscending } }).size(),
        9u);
}

TEST_F(FrozenAcrossLibraries, TwelveLibrariesGiveOneMergedOrderedResult)
{
    addLibraries(12);
    ASSERT_GT(attached.getNumberOfGroups(), 1u);
    std::multiset<std::string> expected;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const long long id = crateIn(libraries[i], "Mix;");
        std::vector<std::string> titles;
        for (int k = 0; k < 3; ++k)
            titles.push_back(std::string(1, static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(k) * 5) % 26))
                + std::to_string(i));
        fill(libraries[i], id, titles);
        expected.insert(titles.begin(), titles.end());
    }
    const auto titles = titlesOf(query({ "Mix" }, true, { { TrackColumnTitle, OrderAscending } }));
    ASSERT_EQ(titles.size(), 36u);
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    EXPECT_EQ(std::multiset<std::string>(titles.begin(), titles.end()), expected);

    Crate_1_8_1::Records roots;
    ASSERT_EQ(Crate_1_8_1::findAllRootCratesOrderedAlphabetically(attached, NormalDatabase, roots), Ok);
    EXPECT_EQ(roots.size(), 12u);
    Titles names;
    ASSERT_EQ(
        Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(attached, NormalDatabase, names), Ok);
    EXPECT_EQ(names, (Titles { "Mix" })) << "one title however many libraries hold it";
}

TEST_F(FrozenAcrossLibraries, MatchesArriveInBatchesOf500ThenComplete)
{
    addLibraries(1);
    const long long id = crate("Big;");
    ASSERT_EQ(libdb::generateTracks(*connection, 1001, 1), Ok);
    std::vector<long long> tracks;
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(connection->prepareStatement("SELECT id FROM Track", statement), Ok);
    while (statement->executeForNextResult() == Ok) {
        long long id = 0;
        ASSERT_EQ(statement->getResult(0, id), Ok);
        tracks.push_back(id);
    }
    statement.reset();
    ASSERT_EQ(tracks.size(), 1001u);
    std::vector<std::shared_ptr<CrateTrackList_1_8_1>> rows;
    for (long long track : tracks) {
        auto row = std::make_shared<CrateTrackList_1_8_1>();
        row->_crateId.setValue(id);
        row->_trackId.setValue(track);
        rows.push_back(row);
    }
    ASSERT_EQ(CrateTrackList_1_8_1::insertMultiplePtr(*connection, rows.begin(), rows.end()), Ok);
    auto collection = newCollection();
    auto observer = std::make_shared<tracktest::CollectionObserver>();
    collection->addTrackCollectionObserver(observer);
    EXPECT_EQ(query({ "Big" }, true, {}, collection).size(), 1001u);
    std::lock_guard<std::mutex> lock(observer->mutex);
    ASSERT_EQ(observer->batches.size(), 3u);
    EXPECT_EQ(observer->batches[0].second, 500);
    EXPECT_EQ(observer->batches[1].second, 500);
    EXPECT_EQ(observer->batches[2].second, 1);
    EXPECT_EQ(observer->completions, 1);
}

TEST_F(FrozenAcrossLibraries, LookupsAcrossLibraries)
{
    addLibraries(2);
    crateIn(libraries[0], "A.B;C;");
    crateIn(libraries[0], "AxB;D;");
    crateIn(libraries[1], "A.B;E;F;");
    crateIn(libraries[1], "Zed;");
    const Crate_1_8_1::Connections both { meta(libraries[0]), meta(libraries[1]) };

    Titles names { "stale" };
    ASSERT_EQ(
        Crate_1_8_1::findAllWithParentOrderedAlphabeticallyReturnCrateNames(attached, both, { "A.B" }, names), Ok);
    EXPECT_EQ(names, (Titles { "C", "E" })) << "the parent's title matched literally, one level below";

    Crate_1_8_1::Records roots;
    ASSERT_EQ(Crate_1_8_1::findAllRootCratesOrderedAlphabetically(attached, both, roots), Ok);
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots.front()->_title.getValue(), "A.B");
    EXPECT_EQ(roots.back()->_title.getValue(), "Zed");
    EXPECT_EQ(roots.back()->getDatabase(), libraries[1]);

    Crate_1_8_1 parent;
    parent.setCratePath({ "A.B" });
    Crate_1_8_1::Records children;
    ASSERT_EQ(Crate_1_8_1::findAllByCrateParent(attached, both, parent, children), Ok);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->_path.getValue(), "A.B;C;");
    EXPECT_EQ(children[1]->_path.getValue(), "A.B;E;");

    std::vector<long long> ids;
    ASSERT_EQ(Crate_1_8_1::getUniqueCrateIdsForCratePath(attached, both, { "A.B" }, ids), Ok);
    ASSERT_EQ(ids.size(), 2u);
    Crate_1_8_1::Records below;
    ASSERT_EQ(Crate_1_8_1::findByParentUniqueCrateId(attached, ids, below), Ok);
    EXPECT_EQ(below.size(), 2u);

    // With no library taking part the look-ups answer with their codes.
    EXPECT_EQ(Crate_1_8_1::getUniqueCrateIdsForCratePath(attached, Crate_1_8_1::Connections(), { "A.B" }, ids),
        NoDatabaseInMultiConnection);
    EXPECT_TRUE(multiLog.contains("no database connection found to include in multi-connection."));
    const Crate_1_8_1::Connections none;
    EXPECT_EQ(Crate_1_8_1::findAllRootCratesOrderedAlphabetically(attached, none, roots), PrepareFailed);
    EXPECT_EQ(
        Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(attached, none, names), PrepareFailed);
    EXPECT_EQ(Crate_1_8_1::findAllByCrateParent(attached, none, parent, children), PrepareFailed);
    auto untouched = newCollection();
    std::shared_ptr<StatementInterface> statement;
    EXPECT_EQ(CrateTrackList_1_8_1::findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
                  attached, { "A.B" }, {}, {}, true, statement, untouched),
        Ok);
    EXPECT_FALSE(untouched->isComplete());
}

} // namespace
