// Lists by path over the computer's library and two drives: creating,
// finding, the merged tree, crates changed by path, history and prepare
// lists.
#include "pathstestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/liststructurenode.h"

#include <numeric>

namespace facadetest
{

using librariantest::sqliteCli;
using librariantest::sqliteCliLines;

namespace
{
// The titles of a tree, depth first, children indented by two blanks.
void titlesOf(const ListStructureNode& node, const std::string& indent, std::vector<std::string>& out)
{
    for (unsigned long i = 0; i < node.getNumberOfChildNodes(); ++i) {
        out.push_back(indent + node.getChild(i)->getTitle());
        titlesOf(*node.getChild(i), indent + "  ", out);
    }
}
} // namespace

class ListPathsTest : public PathsTest
{
protected:
    std::shared_ptr<Database> computerLibrary() const
    {
        return librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    }
    std::shared_ptr<Database> driveLibrary(const std::string& drivePath)
    {
        return librarian->getOrCreateDatabaseForFilePath(drivePath + "/x.mp3", NormalDatabase);
    }
    std::shared_ptr<Track> addedTrack(const std::string& path)
    {
        auto pairs = batch({ path });
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
        return pairs.front().first;
    }
    std::vector<std::string> crateTree()
    {
        ListStructureNode root;
        EXPECT_EQ(librarian->getListsStructure(Crate, NormalDatabase, kListSortingAlphabetical, root), Ok);
        std::vector<std::string> titles;
        titlesOf(root, "", titles);
        return titles;
    }
};

TEST_F(ListPathsTest, CreatingListsByPath)
{
    List list;
    std::vector<std::string> empty;
    EXPECT_EQ(librarian->createList(Playlist, computerLibrary(), empty, false, list, false), 90);
    std::vector<std::string> path { "Set" };
    EXPECT_EQ(librarian->createList(Playlist, nullptr, path, false, list, false), 22);
    ASSERT_EQ(librarian->createList(Playlist, computerLibrary(), path, false, list, true), Ok);
    EXPECT_EQ(path.back(), "Set");
    ASSERT_EQ(librarian->createList(Playlist, computerLibrary(), path, false, list, true), Ok);
    EXPECT_EQ(path.back(), "Set 2");
    path = { "Set" };
    ASSERT_EQ(librarian->createList(Playlist, computerLibrary(), path, false, list, true), Ok);
    EXPECT_EQ(path.back(), "Set 3");
    std::vector<std::string> deep { "A", "B", "C" };
    ASSERT_EQ(librarian->createList(Playlist, computerLibrary(), deep, true, 7, list, false), Ok);
    EXPECT_EQ(sqliteCliLines(libraryFile("m.db"),
                  "SELECT path || ' ' || isFolder FROM List WHERE path LIKE 'A;%' "
                  "ORDER BY path"),
        (QStringList { "A; 1", "A;B; 1", "A;B;C; 1" }));
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT ordering FROM List WHERE path = 'A;B;C;'"), "7");
    EXPECT_EQ(librarian->getRootListNames(NormalDatabase, Playlist),
        (std::vector<std::string> { "A", "Set", "Set 2", "Set 3" }));
    EXPECT_EQ(librarian->getSubListNamesOfList(NormalDatabase, Playlist, { "A" }), std::vector<std::string> { "B" });

    List found;
    EXPECT_EQ(librarian->getListByListPath(Playlist, { "A", "B" }, NormalDatabase, found), Ok);
    EXPECT_EQ(found.getTitle(), "B");
    EXPECT_EQ(librarian->getListByListPath(Playlist, { "Nope" }, NormalDatabase, found), 9);
    // A crate is found by path alone and never touches a library.
    List crate;
    EXPECT_EQ(librarian->getListByListPath(Crate, { "Any", "Path" }, NormalDatabase, crate), Ok);
    EXPECT_EQ(crate.getId(), Librarian::kInvalidListId);
    EXPECT_EQ(crate.getTitle(), "Path");
    EXPECT_EQ(librarian->getListByListPath(Crate, { "Bad;Title" }, NormalDatabase, crate), 115);
    EXPECT_EQ(librarian->getListByListPath(Crate, { "" }, NormalDatabase, crate), 115);
}

TEST_F(ListPathsTest, ACrateIsCreatedShownMovedAndRemovedOverAllLibraries)
{
    const auto onUsb1 = addedTrack(usb1 + "/a.mp3");
    const auto onUsb2 = addedTrack(usb2 + "/b.mp3");
    ASSERT_EQ(librarian->addTracksToCrateWithListPath(
                  { onUsb1, onUsb2 }, { "House", "Deep" }, NormalDatabase, List::kIndexBehindLastEntry),
        Ok);
    EXPECT_EQ(sqliteCliLines(driveFile(usb1, "m.db"), "SELECT path FROM List ORDER BY path"),
        (QStringList { "House;", "House;Deep;" }));
    EXPECT_EQ(sqliteCliLines(driveFile(usb2, "m.db"), "SELECT path FROM List ORDER BY path"),
        (QStringList { "House;", "House;Deep;" }));
    EXPECT_EQ(crateTree(), (std::vector<std::string> { "House", "  Deep" }));

    // The crate's tracks over every library.
    List crate;
    ASSERT_EQ(librarian->getListByListPath(Crate, { "House", "Deep" }, NormalDatabase, crate), Ok);
    const auto collection = librarian->getTrackCollectionForListWithOrdering(crate, {}, NormalDatabase,
        TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true),
        DatabaseInterruptor());
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->size(), 2u);

    // Into itself is refused before anything is written.
    const QString before = sqliteCli(driveFile(usb1, "m.db"), "SELECT group_concat(path) FROM List");
    EXPECT_NE(
        librarian->moveCrateByCratePathToCratePath(Crate, { "House" }, Crate, { "House", "Deep" }, NormalDatabase), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT group_concat(path) FROM List"), before);

    ASSERT_EQ(librarian->moveCrateByCratePathToCratePath(Crate, { "House", "Deep" }, Crate, {}, NormalDatabase), Ok);
    EXPECT_EQ(sqliteCliLines(driveFile(usb2, "m.db"), "SELECT path FROM List ORDER BY path"),
        (QStringList { "Deep;", "House;" }));
    EXPECT_EQ(crateTree(), (std::vector<std::string> { "Deep", "House" }));

    ASSERT_EQ(librarian->renameListsByListPath(Crate, { "House" }, "Techno", NormalDatabase), Ok);
    // No path names no list (every crate lies below it): nothing leaves.
    EXPECT_EQ(librarian->removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                  { onUsb1->getUniversalId() }, Crate, {}, NormalDatabase),
        EmptyListPath);
    EXPECT_EQ(librarian->removeTracksByUniversalIdsFromListWithListPathAndListSiblingsOfDevice(
                  librarian->getDeviceByPath(usb1), { onUsb1->getUniversalId() }, Crate, {}, NormalDatabase),
        EmptyListPath);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM ListTrackList"), "1");
    ASSERT_EQ(librarian->removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                  { onUsb1->getUniversalId() }, Crate, { "Deep" }, NormalDatabase),
        Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM ListTrackList"), "0");
    ASSERT_EQ(librarian->removeListsByListPath(Crate, { "Deep" }, NormalDatabase), Ok);
    EXPECT_EQ(crateTree(), std::vector<std::string> { "Techno" });
    EXPECT_EQ(sqliteCli(driveFile(usb2, "m.db"), "SELECT count(*) FROM ListTrackList"), "0");
}

TEST_F(ListPathsTest, OneLibrarysTreeIsReadInTheAskedOrder)
{
    List list;
    const auto make
        = [&](const std::shared_ptr<Database>& database, std::vector<std::string> path, bool folder, int ordering) {
              ASSERT_EQ(librarian->createList(Playlist, database, path, folder, ordering, list, false), Ok);
          };
    make(driveLibrary(usb1), { "Sets" }, true, 1);
    make(driveLibrary(usb1), { "Sets", "Late" }, false, 2);
    make(driveLibrary(usb1), { "Sets", "Early" }, false, 2);
    make(driveLibrary(usb1), { "Alone" }, false, 4);
    make(driveLibrary(usb2), { "Elsewhere" }, false, 1);
    const auto tree = [&](EListSorting sorting) {
        ListStructureNode root;
        EXPECT_EQ(librarian->getListsStructureOfDatabase(Playlist, driveLibrary(usb1), sorting, root), Ok);
        std::vector<std::string> titles;
        titlesOf(root, "", titles);
        return titles;
    };
    EXPECT_EQ(tree(kListSortingOrdering), (std::vector<std::string> { "Sets", "  Early", "  Late", "Alone" }));
    EXPECT_EQ(tree(kListSortingAlphabetical), (std::vector<std::string> { "Alone", "Sets", "  Early", "  Late" }));
    EXPECT_EQ(tree(kListSortingIdDescending), (std::vector<std::string> { "Alone", "Sets", "  Early", "  Late" }));

    ListStructureNode none;
    EXPECT_EQ(librarian->getListsStructureOfDatabase(Playlist, nullptr, kListSortingOrdering, none), NoConnection);
    EXPECT_EQ(none.getNumberOfChildNodes(), 0u);
}

// A chain of lists one inside the other, as a crafted library can hold, is
// built down to the deepest level and no further, with a warning, by both
// the tree over all libraries and the walk level by level.
TEST_F(ListPathsTest, ListsNestedDeeperThanTheDeepestLevelAreLeftOut)
{
    const int deepest = ListStructureNode::kMaxDepth;
    std::vector<std::string> chain;
    for (int level = 0; level <= deepest; ++level)
        chain.push_back("L" + std::to_string(level));
    const auto depthOf = [](const ListStructureNode& root) {
        int depth = 0;
        for (const ListStructureNode* node = &root; node->getNumberOfChildNodes() == 1; node = node->getChild(0))
            ++depth;
        return depth;
    };
    const std::string warning = "Lists nested deeper than " + std::to_string(deepest) + " levels";
    const auto treeDepth = [&] {
        ListStructureNode root;
        EXPECT_EQ(librarian->getListsStructure(Playlist, NormalDatabase, kListSortingAlphabetical, root), Ok);
        return depthOf(root);
    };

    // Lists 1000 + level, each inside the one before (SQL: made list by
    // list, such a chain takes minutes).
    const auto chainTo = [&](int from, int to) {
        const QString sql
            = QString("WITH RECURSIVE n(x, p) AS (SELECT %1, '%2' UNION ALL SELECT x + 1, p || 'L' || "
                      "(x + 1) || ';' FROM n WHERE x < %3) "
                      "INSERT INTO List (id, type, title, path, isFolder, trackCount, ordering) "
                      "SELECT 1000 + x, 1, 'L' || x, p, 1, 0, 1 FROM n; "
                      "WITH RECURSIVE n(x) AS (SELECT %1 UNION ALL SELECT x + 1 FROM n WHERE x < %3) "
                      "INSERT INTO ListParentList (listOriginId, listOriginType, listParentId, "
                      "listParentType) SELECT 1000 + x, 1, 1000 + max(x - 1, 0), 1 FROM n;")
                  .arg(from)
                  .arg(QString::fromStdString(std::accumulate(chain.begin(), chain.begin() + from + 1, std::string(),
                      [](std::string p, const std::string& title) { return p + title + ";"; })))
                  .arg(to);
        return sqliteCli(libraryFile("m.db"), sql + " SELECT count(*) FROM List WHERE type = 1;");
    };
    ASSERT_EQ(chainTo(0, deepest - 1), QString::number(deepest));
    EXPECT_EQ(treeDepth(), deepest) << "a tree exactly as deep as the deepest level is whole";
    EXPECT_FALSE(log.contains(warning));

    ASSERT_EQ(chainTo(deepest, deepest), QString::number(deepest + 1));
    EXPECT_EQ(treeDepth(), deepest);
    EXPECT_TRUE(log.contains(warning));
    ListStructureNode one;
    ASSERT_EQ(librarian->getListsStructureOfDatabase(Playlist, computerLibrary(), kListSortingOrdering, one), Ok);
    EXPECT_EQ(depthOf(one), deepest);

    // Level by level below the first list, placed one level down: the
    // levels below it down to the deepest one.
    log.clear();
    ListStructureNode root;
    ListStructureNode* first = root.addChildNode(std::make_unique<ListStructureNode>(nullptr, &root));
    ASSERT_EQ(librarian->addChildrenToStructureWithPathOfDatabaseConnection(Playlist, { chain.front() },
                  computerLibrary()->getDatabaseConnectionMetaData(), kListSortingAlphabetical, *first),
        Ok);
    EXPECT_EQ(depthOf(root), deepest);
    EXPECT_EQ(first->getChild(0)->getTitle(), "L1");
    EXPECT_TRUE(log.contains(warning));
}

TEST_F(ListPathsTest, AMirrorTrackMovesIntoItsLibraryForACrateOfThePath)
{
    const auto mirrored = storeIn(librarian->getITunesDatabase(), usb1 + "/tune.mp3");
    List crate;
    ASSERT_EQ(librarian->createList(Crate, computerLibrary(), "Sets", false, crate), Ok);
    ASSERT_EQ(crate.addTracksToListTypeCrate({ mirrored }, true), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT path FROM Track"), "../tune.mp3");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM ListTrackList WHERE listType = 4"), "1");
    EXPECT_EQ(sqliteCli(libraryFile("itm.db"), "SELECT isExternalTrack FROM Track"), "1");
}

TEST_F(ListPathsTest, TracksAddedByPathGoToTheirOwnLibrary)
{
    const auto track = addedTrack(usb1 + "/a.mp3");
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(track, { "Gig" }, NormalDatabase, List::kIndexBehindLastEntry), Ok);
    ASSERT_EQ(
        librarian->addTrackByUniversalIdToCrateWithListPath(track->getUniversalId(), { "Box" }, NormalDatabase), Ok);
    EXPECT_EQ(sqliteCliLines(driveFile(usb1, "m.db"), "SELECT path || type FROM List ORDER BY type"),
        (QStringList { "Gig;1", "Box;4" }));
    EXPECT_EQ(librarian->addTrackToCrateWithListPath(nullptr, { "Box" }, NormalDatabase, -1), 38);
    EXPECT_EQ(librarian->addTrackByUniversalIdToCrateWithListPath(999999, { "Box" }, NormalDatabase), 38);
    EXPECT_EQ(librarian->addTracksToCrateWithListPath(std::vector<long long> {}, {}, NormalDatabase, -1), Ok);
}

TEST_F(ListPathsTest, APlayedDriveTrackLeavesOneReferenceInTheComputersLibrary)
{
    EXPECT_EQ(librarian->addTrackToCurrentHistorylist(1, 100), 59);
    const auto track = addedTrack(usb1 + "/played.mp3");
    EXPECT_EQ(librarian->addTrackToCurrentHistorylist(*track, 100), 60);
    ASSERT_EQ(librarian->createHistorylistForCurrentSession("Tonight"), Ok);
    ASSERT_EQ(librarian->createHistorylistForCurrentSession("Again"), Ok);
    ASSERT_EQ(librarian->addTrackToCurrentHistorylist(*track, 100), Ok);
    ASSERT_EQ(librarian->addTrackToCurrentHistorylist(track->getUniversalId(), 200), Ok);
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT path FROM List WHERE type = 2"), "Tonight;");
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM Track WHERE isExternalTrack = 1"), "1");
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM ListTrackList WHERE listType = 2"), "2");

    // The drive's own history list of this run.
    const auto device = librarian->getOrCreateDeviceForPath(usb1 + "/played.mp3");
    ASSERT_TRUE(device);
    EXPECT_EQ(librarian->addTrackToCurrentHistorylistOfTracksDevice(*track, 100), 60);
    const auto history = librarian->getOrCreateHistorylistOfDevice(device, "Drive history");
    ASSERT_TRUE(history);
    EXPECT_EQ(librarian->getOrCreateHistorylistOfDevice(device, "Other"), history);
    ASSERT_EQ(librarian->addTrackToCurrentHistorylistOfTracksDevice(*track, 100), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM ListTrackList WHERE listType = 2"), "1");
    EXPECT_FALSE(librarian->getOrCreateHistorylistOfDevice(nullptr, "x"));
}

TEST_F(ListPathsTest, AReferenceToAReferenceIsNotFollowedAgain)
{
    ASSERT_EQ(librarian->createHistorylistForCurrentSession("Tonight"), Ok);
    const auto origin = addedTrack(usb1 + "/a.mp3");
    const auto usb2Library = driveLibrary(usb2);
    long long first = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(usb2Library, *origin, first), Ok);
    // A row naming a reference instead of an origin, as a foreign file can
    // hold it.
    const QString usb2Uuid = QString::fromStdString(usb2Library->getDatabaseConnectionMetaData()->getUuid());
    Track circular;
    circular._isExternalTrack.setValue(true);
    circular._uuidOfExternalDatabase.setValue(usb2Uuid.toStdString());
    circular._idTrackInExternalDatabase.setValue(first);
    circular.setDatabase(usb2Library);
    EXPECT_EQ(librarian->addTrackToCurrentHistorylist(circular, 100), 48);
}

TEST_F(ListPathsTest, PrepareListsAndEmptyLists)
{
    const auto device = librarian->getDefaultDevice();
    const auto prepare = librarian->getOrCreatePreparelistOfDevice(device);
    ASSERT_TRUE(prepare);
    EXPECT_EQ(prepare->getTitle(), "Prepare");
    EXPECT_EQ(librarian->getOrCreatePreparelistOfDevice(device)->getId(), prepare->getId());
    EXPECT_FALSE(librarian->getOrCreatePreparelistOfDevice(nullptr));

    // Empty history lists go on the first device only.
    ASSERT_EQ(librarian->createHistorylistForCurrentSession("Empty"), Ok);
    const auto drive = librarian->getOrCreateDeviceForPath(usb1 + "/a.mp3");
    ASSERT_TRUE(librarian->getOrCreateHistorylistOfDevice(drive, "Drive empty"));
    ASSERT_EQ(librarian->removeEmptyLists(HistoryList), Ok);
    EXPECT_EQ(sqliteCli(libraryFile("m.db"), "SELECT count(*) FROM List WHERE type = 2"), "0");
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM List WHERE type = 2"), "1");
    EXPECT_EQ(librarian->removeEmptyListsOfDeviceForPath(HistoryList, usb1 + "/a.mp3"), Ok);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM List WHERE type = 2"), "0");
}

} // namespace facadetest
