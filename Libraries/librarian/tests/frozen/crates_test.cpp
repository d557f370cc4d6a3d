// The crate tables of schema 1.8.1 in one library: the record, its path
// text, its links and entries, and the tree's look-ups and edits, checked
// with the sqlite3 program reading the same file.
#include "frozentestsupport.h"

using namespace librarian;

namespace
{

using Titles = std::vector<std::string>;

class FrozenCrates : public frozentest::FrozenTest
{
protected:
    Crate_1_8_1 find(const std::string& pathText)
    {
        Crate_1_8_1 found;
        EXPECT_EQ(Crate_1_8_1::findByTitlePath(*connection, frozendb::titlesOf(pathText), found), Ok) << pathText;
        return found;
    }
    QString hierarchy()
    {
        return cli("SELECT group_concat(crateId || '>' || crateIdChild, ' ') FROM (SELECT * FROM CrateHierarchy ORDER "
                   "BY 1, 2)");
    }
};

TEST_F(FrozenCrates, IdsAreDerivedFromTheHighestOrKeptWhenGiven)
{
    Crate_1_8_1 first;
    first.setCratePath({ "A" });
    ASSERT_EQ(first.save(*connection), Ok);
    EXPECT_EQ(first._id.getValue(), 1);
    EXPECT_EQ(first.getDatabase(), database);
    EXPECT_FALSE(first._title.hasChanged());

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Crate VALUES (7, 'B', 'B;')", {}), Ok);
    Crate_1_8_1 next;
    next.setCratePath({ "C" });
    ASSERT_EQ(next.save(*connection), Ok);
    EXPECT_EQ(next._id.getValue(), 8);

    Crate_1_8_1 given;
    given._id.setValue(12);
    given.setCratePath({ "D" });
    ASSERT_EQ(given.save(*connection), Ok);
    EXPECT_EQ(cli("SELECT group_concat(id || ':' || path, ' ') FROM Crate"), "1:A; 7:B; 8:C; 12:D;");

    long long highest = 0;
    EXPECT_EQ(Crate_1_8_1::getHighestId(*connection, highest), Ok);
    EXPECT_EQ(highest, 12);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM Crate", {}), Ok);
    highest = 5;
    EXPECT_EQ(Crate_1_8_1::getHighestId(*connection, highest), NullValue);
    EXPECT_EQ(highest, 0);
}

TEST_F(FrozenCrates, PathTextsAndTitles)
{
    struct Case {
        Titles titles;
        std::string text;
        Titles readBack;
    };
    const std::vector<Case> cases = {
        { { "House", "Deep" }, "House;Deep;", { "House", "Deep" } },
        { {}, "", {} },
        { { "A", "", "B" }, "A;;B;", { "A", "", "B" } },
        { { "A;B" }, "A;B;", { "A", "B" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crate_1_8_1::convertFromVectorCratePathToStringCratePath(c.titles), c.text);
        Crate_1_8_1 crate;
        crate.setCratePath(c.titles);
        EXPECT_EQ(crate._path.getValue(), c.text);
        EXPECT_EQ(crate._title.getValue(), c.titles.empty() ? std::string() : c.titles.back());
        EXPECT_EQ(crate.getCratePath(), c.readBack) << c.text;
    }
    Crate_1_8_1 unfinished;
    unfinished._path.setValue("A;B");
    EXPECT_EQ(unfinished.getCratePath(), (Titles { "A", "B" }));
}

TEST_F(FrozenCrates, RecordWithoutLibraryRefusesAndLinksAreWeak)
{
    Crate_1_8_1 unlinked;
    EXPECT_EQ(unlinked.update(), NoLiveDevice);
    EXPECT_EQ(unlinked.addTrackById(1), NoLiveDevice);
    EXPECT_EQ(unlinked.getUniqueCrateId(), -1);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM Crate"), "0");

    auto device = std::make_shared<Device>("/media/x", false);
    auto same = std::make_shared<Device>("/media/x", false);
    unlinked.addDevice(device);
    unlinked.addDevice(same);
    unlinked.addDevice(nullptr);
    EXPECT_EQ(unlinked.numberOfDevices(), 1u);

    Crate_1_8_1 linked(database);
    EXPECT_EQ(linked.getLibrarian(), librarian);
    linked.setCratePath({ "House" });
    ASSERT_EQ(linked.save(*connection), Ok);
    EXPECT_EQ(linked.getUniqueCrateId(), database->convertIdToUniqueListId(linked._id.getValue(), Crate));
    linked._title.setValue("Home");
    ASSERT_EQ(linked.update(), Ok);
    EXPECT_FALSE(linked._title.hasChanged());
    EXPECT_EQ(cli("SELECT title FROM Crate"), "Home");
}

TEST_F(FrozenCrates, TrackCollectionOnlyForACrateOfNoPathAndNoDevice)
{
    trackIds(3);
    Crate_1_8_1 whole(database);
    auto collection = whole.getTrackCollection(NormalDatabase,
        TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true));
    ASSERT_TRUE(collection);
    const auto direct = librarian->getAllTracks(TrackOrdering(), NormalDatabase,
        TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true),
        DatabaseInterruptor());
    EXPECT_EQ(collection->getData(), direct->getData()) << "the Librarian's tracks of those kinds";

    Crate_1_8_1 withPath(database);
    withPath.setCratePath({ "House" });
    EXPECT_FALSE(withPath.getTrackCollection(NormalDatabase, nullptr));
    Crate_1_8_1 withDevice(database);
    withDevice.addDevice(std::make_shared<Device>("/media/x", false));
    EXPECT_FALSE(withDevice.getTrackCollection(NormalDatabase, nullptr));
    Crate_1_8_1 withoutLibrarian;
    EXPECT_FALSE(withoutLibrarian.getTrackCollection(NormalDatabase, nullptr));
}

TEST_F(FrozenCrates, HierarchyAndParentRows)
{
    for (const char* path : { "C1;", "C2;", "C3;", "C4;", "C5;", "C6;", "C7;", "C8;", "C9;" })
        crate(path);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM CrateHierarchy", {}), Ok);

    CrateHierarchy_1_8_1 pair;
    pair._crateId.setValue(1);
    pair._crateIdChild.setValue(2);
    ASSERT_EQ(pair.save(*connection), Ok);
    ASSERT_EQ(pair.save(*connection), Ok);
    CrateHierarchy_1_8_1 reverse;
    reverse._crateId.setValue(2);
    reverse._crateIdChild.setValue(1);
    ASSERT_EQ(reverse.save(*connection), Ok);
    EXPECT_EQ(hierarchy(), "1>2 2>1");
    CrateHierarchy_1_8_1 dangling;
    dangling._crateId.setValue(1);
    dangling._crateIdChild.setValue(99);
    EXPECT_EQ(dangling.save(*connection), ConstraintViolation);

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM CrateHierarchy", {}), Ok);
    EXPECT_EQ(CrateHierarchy_1_8_1::addCrateByCrateIdToCratesByCrateIds(*connection, 5, { 5, 7, 9 }), Ok);
    EXPECT_EQ(hierarchy(), "5>7 5>9");

    // Remove but keep: the rows of 7 except the one from 5.
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM CrateHierarchy", {}), Ok);
    for (auto [above, below] : std::vector<std::pair<int, int>> { { 5, 7 }, { 3, 7 }, { 3, 5 } }) {
        CrateHierarchy_1_8_1 row;
        row._crateId.setValue(above);
        row._crateIdChild.setValue(below);
        ASSERT_EQ(row.save(*connection), Ok);
    }
    EXPECT_EQ(CrateHierarchy_1_8_1::removeByCrateIdChildAndNotCrateId(*connection, 7, 5), Ok);
    EXPECT_EQ(hierarchy(), "3>5 5>7");

    std::vector<long long> ids { 42 };
    EXPECT_EQ(CrateHierarchy_1_8_1::findAllChildrenOfCrateById(*connection, 9, ids), Ok);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(CrateHierarchy_1_8_1::findAllCrateIdsWhereCrateIdChildIs(*connection, 7, ids), Ok);
    EXPECT_EQ(ids, (std::vector<long long> { 5 }));
    EXPECT_EQ(CrateHierarchy_1_8_1::removeByCrateIdChild(*connection, 7), Ok);
    EXPECT_EQ(hierarchy(), "3>5");

    std::vector<CrateHierarchy_1_8_1::Pointer> all;
    EXPECT_EQ(CrateHierarchy_1_8_1::findAllWhere(*connection, {}, CombineAnd, {}, all), Ok);
    EXPECT_EQ(all.size(), 1u);

    CrateParentList_1_8_1 parent;
    parent._crateOriginId.setValue(77);
    EXPECT_EQ(CrateParentList_1_8_1::findByCrateOriginId(*connection, 100, parent), NoMoreRows);
    EXPECT_EQ(parent._crateOriginId.getValue(), 77);
    CrateParentList_1_8_1 second;
    second._crateOriginId.setValue(4);
    second._crateParentId.setValue(3);
    ASSERT_EQ(second.save(*connection), Ok);
    EXPECT_EQ(CrateParentList_1_8_1::findByCrateOriginId(*connection, 4, parent), MoreThanOneRow);
    EXPECT_EQ(CrateParentList_1_8_1::removeByCrateOriginId(*connection, 4), Ok);
    EXPECT_EQ(CrateParentList_1_8_1::findByCrateOriginId(*connection, 4, parent), NoMoreRows);
    CrateParentList_1_8_1 root;
    root._crateOriginId.setValue(1);
    root._crateParentId.setValue(1);
    root._crateParentId.resetHasChanged();
    ASSERT_EQ(CrateParentList_1_8_1::findByCrateOriginId(*connection, 1, root), Ok);
    EXPECT_FALSE(root._crateParentId.hasChanged()) << "equal values are not marked changed";

    // Removing a crate takes its link rows with it.
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM Crate WHERE id = 5", {}), Ok);
    EXPECT_EQ(hierarchy(), "");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateParentList WHERE crateOriginId = 5"), "0");
    EXPECT_EQ(foreignKeyProblems(), "");
}

TEST_F(FrozenCrates, EntriesAreStoredOnceAndRemovedByPathPrefix)
{
    const auto tracks = trackIds(3);
    const long long ab = crate("A;B;");
    const long long abc = crate("A;B;C;");
    const long long a = crate("A;");
    const long long abWork = crate("A;BC;");
    const long long lower = crate("a;B;");
    for (long long id : { ab, abc, a, abWork, lower })
        for (long long track : tracks)
            entry(id, track);
    entry(ab, tracks[0]);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateTrackList"), "15") << "a second save of a pair adds nothing";

    Crate_1_8_1 found = find("A;B;");
    EXPECT_EQ(found.addTrackById(tracks[0]), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateTrackList"), "15");

    std::vector<std::shared_ptr<CrateTrackList_1_8_1>> entries(1);
    EXPECT_EQ(CrateTrackList_1_8_1::findAllByTrackId(*connection, tracks[1], entries), Ok);
    EXPECT_EQ(entries.size(), 6u) << "appended to what the list held";

    EXPECT_EQ(CrateTrackList_1_8_1::removeTracksByIdFromCrateByCratePathAndCrateSiblings(
                  *connection, { tracks[0], tracks[1] }, { "A", "B" }),
        Ok);
    EXPECT_EQ(cli("SELECT group_concat(p || '=' || n, ' ') FROM (SELECT c.path AS p, COUNT(*) AS n FROM CrateTrackList "
                  "JOIN Crate AS c ON c.id = crateId GROUP BY c.id ORDER BY c.id)")
                  .toStdString(),
        "A;=3 A;B;=1 A;B;C;=1 A;BC;=3 a;B;=3");
    EXPECT_EQ(CrateTrackList_1_8_1::removeTracksByIdFromCrateByCratePathAndCrateSiblings(*connection, {}, { "A" }), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateTrackList"), "11");
    EXPECT_EQ(
        CrateTrackList_1_8_1::removeTracksByIdFromCrateByCratePathAndCrateSiblings(*connection, { tracks[2] }, {}), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateTrackList"), "6") << "an empty path reaches every crate";
    EXPECT_EQ(foreignKeyProblems(), "");
}

TEST_F(FrozenCrates, LookupsByIdTitleAndPath)
{
    crate("House;Deep;Dub;");
    crate("Housework;");
    crate("house;");
    crate("Techno;Deep;");

    Crate_1_8_1::Records all;
    EXPECT_EQ(Crate_1_8_1::findAll(*connection, all), Ok);
    EXPECT_EQ(all.size(), 7u);
    for (const auto& record : all)
        EXPECT_EQ(record->getDatabase(), database);

    Crate_1_8_1 record;
    record._title.setValue("kept");
    EXPECT_EQ(Crate_1_8_1::findById(*connection, 99, record), NoMoreRows);
    EXPECT_EQ(record._id.getValue(), 99);
    EXPECT_EQ(record._title.getValue(), "kept");
    EXPECT_EQ(Crate_1_8_1::findById(*connection, 2, record), Ok);
    EXPECT_EQ(record._path.getValue(), "House;Deep;");

    EXPECT_EQ(Crate_1_8_1::findByTitlePath(*connection, {}, record), static_cast<EErrorCode>(42));
    EXPECT_EQ(Crate_1_8_1::findByTitlePath(*connection, { "House", "Deep" }, record), Ok);
    EXPECT_EQ(record._path.getValue(), "House;Deep;");
    EXPECT_EQ(Crate_1_8_1::findByTitlePath(*connection, { "House", "Tech" }, record), NoMoreRows);
    EXPECT_EQ(record._path.getValue(), "House;");
    EXPECT_EQ(Crate_1_8_1::findByTitleAndNoParent(*connection, "Deep", record), NoMoreRows);
    EXPECT_EQ(Crate_1_8_1::findByParentIdAndTitle(*connection, 1, "House", record), NoMoreRows);

    // Nothing is created; a missing title ends the walk.
    EXPECT_EQ(Crate_1_8_1::findOrCreateByTitlePath(*connection, {}, record), GenericFailure);
    EXPECT_EQ(Crate_1_8_1::findOrCreateByTitlePath(*connection, { "Trance" }, record), kCrateCannotBeCreated);
    EXPECT_EQ(Crate_1_8_1::findOrCreateByTitlePath(*connection, { "House", "Missing", "Deep" }, record),
        kCrateCannotBeCreated);
    EXPECT_EQ(record._path.getValue(), "House;") << "the walk stopped at the missing title";
    EXPECT_EQ(Crate_1_8_1::findOrCreateByTitlePath(*connection, { "House", "Deep", "Dub" }, record), Ok);
    EXPECT_EQ(record._path.getValue(), "House;Deep;Dub;");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM Crate"), "7");
    auto bare = frozenLibrary("Bare", "1.8.1");
    auto bareConnection = meta(bare);
    bare->setRecordContext(nullptr);
    EXPECT_EQ(Crate_1_8_1::findOrCreateByTitlePath(*bareConnection, { "House" }, record), NoLibrarian);

    std::vector<long long> ids { 1, 2, 3, 4, 5, 6, 7 };
    EXPECT_EQ(
        Crate_1_8_1::findCrateAndChildrenByTitlePathAndReturnListOfUniqueCrateIds(*connection, { "House" }, ids), Ok);
    std::vector<long long> expected;
    for (long long id : { 1, 2, 3 })
        expected.push_back(database->convertIdToUniqueListId(id, Crate));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected) << "House; and below it, not Housework; nor house;";

    EXPECT_EQ(Crate_1_8_1::findAllRootCratesOrderedAlphabetically(*connection, all), Ok);
    std::vector<std::string> roots;
    for (const auto& root : all)
        roots.push_back(root->_path.getValue());
    EXPECT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots.back(), "Techno;");
}

TEST_F(FrozenCrates, RemovingMatchesThePathLiterally)
{
    crate("House;Deep;");
    crate("Housework;");
    crate("house;");
    crate("50%_Off;Sub;");
    crate("50xxOff;");
    crate("50%_Offer;");
    EXPECT_EQ(Crate_1_8_1::removeCrateAndSubCratesByCratePath(*connection, {}), Ok);
    EXPECT_EQ(Crate_1_8_1::removeCrateAndSubCratesByCratePath(*connection, { "House" }), Ok);
    EXPECT_EQ(paths(), "50%_Off; 50%_Off;Sub; 50%_Offer; 50xxOff; Housework; house;");
    EXPECT_EQ(Crate_1_8_1::removeCrateAndSubCratesByCratePath(*connection, { "50%_Off" }), Ok);
    EXPECT_EQ(paths(), "50%_Offer; 50xxOff; Housework; house;");
    EXPECT_EQ(foreignKeyProblems(), "");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM CrateParentList"), "4") << "the link rows go with their crates";
}

TEST_F(FrozenCrates, RenamingRewritesThePathsBelowOnly)
{
    crate("House;Deep;Dub;");
    crate("House;Deeper;");
    crate("Deep;");
    EXPECT_EQ(Crate_1_8_1::renameCrateByCratePath(*connection, { "House", "Deep" }, "Tech"), Ok);
    EXPECT_EQ(paths(), "Deep; House; House;Deeper; House;Tech; House;Tech;Dub;");
    EXPECT_EQ(cli("SELECT title FROM Crate WHERE path = 'House;Tech;'"), "Tech");
    EXPECT_EQ(foreignKeyProblems(), "");
    EXPECT_EQ(Crate_1_8_1::updateCratePathsFrom(*connection, {}, { "Top" }), Ok);
    EXPECT_EQ(paths(), "Top;Deep; Top;House; Top;House;Deeper; Top;House;Tech; Top;House;Tech;Dub;");
}

TEST_F(FrozenCrates, MovingKeepsTheThreeStoresInStep)
{
    const long long house = crate("House;");
    const long long deep = crate("House;Deep;");
    const long long dub = crate("House;Deep;Dub;");
    const long long techno = crate("Techno;");

    // Under its own sub-crate: refused, nothing written.
    const QString before = crateTables();
    EXPECT_EQ(Crate_1_8_1::moveCrateByIdToCrateById(*connection, house, dub), InvalidValue);
    EXPECT_EQ(Crate_1_8_1::moveCrateByIdToCrateById(*connection, house, deep), InvalidValue);
    EXPECT_EQ(crateTables(), before);

    ASSERT_EQ(Crate_1_8_1::moveCrateByIdToCrateById(*connection, deep, techno), Ok);
    EXPECT_EQ(paths(), "House; Techno; Techno;Deep; Techno;Deep;Dub;");
    EXPECT_EQ(hierarchy(), QString("%1>%2 %3>%1 %3>%2").arg(deep).arg(dub).arg(techno));
    EXPECT_EQ(cli(QString("SELECT crateParentId FROM CrateParentList WHERE crateOriginId = %1").arg(deep)),
        QString::number(techno));
    EXPECT_EQ(foreignKeyProblems(), "");

    ASSERT_EQ(Crate_1_8_1::moveCrateByIdToCrateById(*connection, dub, dub), Ok);
    EXPECT_EQ(paths(), "Dub; House; Techno; Techno;Deep;");
    EXPECT_EQ(hierarchy(), QString("%1>%2").arg(techno).arg(deep));
    EXPECT_EQ(foreignKeyProblems(), "");
    Titles walk;
    ASSERT_EQ(frozendb::walkToRoot(*connection, { "Techno", "Deep" }, walk), Ok);
    EXPECT_EQ(walk, (Titles { "Deep", "Techno" }));
}

#ifdef ULVO_FROZENDB_PATH
// The tool on a fixture: every edit checked with sqlite3, refused edits
// exit 1 with the tables unchanged.
TEST(FrozenTool, CrateEditsByPath)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Fixture";
    QString output;
    ASSERT_EQ(frozentest::runFrozendb({ "fixture", "1.8.1", folder, "--tracks", "5" }, &output), 0)
        << output.toStdString();
    const QString file = folder + "/m.db";
    const auto sql = [&](const QString& query) { return librariantest::sqliteCli(file, query); };
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Track"), "5");
    EXPECT_EQ(sql("SELECT type FROM sqlite_master WHERE name = 'Crate'"), "table");

    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "add", "House;Deep;Dub;" }, &output), 0);
    EXPECT_EQ(output, "3");
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "add", "House;Deep;" }, &output), 0);
    EXPECT_EQ(output, "2") << "an existing path adds nothing";
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "add", "Techno;" }, &output), 0);
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "walk", "House;Deep;Dub;" }, &output), 0);
    EXPECT_EQ(output, "Dub<Deep<House");

    const QString before = sql("SELECT * FROM Crate; SELECT * FROM CrateParentList; SELECT * FROM CrateHierarchy;");
    EXPECT_EQ(frozentest::runFrozendb({ "crate", folder, "move", "House;", "House;Deep;Dub;" }), 1);
    EXPECT_EQ(frozentest::runFrozendb({ "crate", folder, "walk", "Trance;" }), 1);
    EXPECT_EQ(sql("SELECT * FROM Crate; SELECT * FROM CrateParentList; SELECT * FROM CrateHierarchy;"), before);

    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "rename", "House;Deep;", "Tech" }), 0);
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "move", "House;Tech;", "Techno;" }), 0);
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "walk", "Techno;Tech;Dub;" }, &output), 0);
    EXPECT_EQ(output, "Dub<Tech<Techno");
    EXPECT_EQ(sql("PRAGMA foreign_key_check;"), "");
    ASSERT_EQ(frozentest::runFrozendb({ "crate", folder, "remove", "Techno;" }), 0);
    EXPECT_EQ(sql("SELECT group_concat(path, ' ') FROM Crate"), "House;");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CrateHierarchy"), "0");
    EXPECT_EQ(sql("PRAGMA foreign_key_check;"), "");

    EXPECT_EQ(frozentest::runFrozendb({ "create-table", file, "CopiedTrack1_3_0" }), 1) << "the table is there";
    EXPECT_EQ(frozentest::runFrozendb({ "create-table", file, "NoSuchRecord" }), 2);
    EXPECT_EQ(frozentest::runFrozendb({ "fixture", "9.9.9", folder }), 2);
}
#endif

} // namespace
