// The list record: paths and titles, saving, updating, ordering, removal,
// clearing, its library and Librarian, devices and the observer callbacks.
#include "listtestsupport.h"

#include "librarian/facade/trackcollection.h"

using namespace librarian;

namespace
{

class ListRecord : public listtest::ListTest
{
};

using Parts = std::vector<std::string>;

TEST(ListPath, StringToParts)
{
    struct Case {
        std::string text;
        Parts parts;
    };
    for (const Case& c :
        std::vector<Case> { { "", {} }, { "T;", { "T" } }, { "A;B;", { "A", "B" } }, { "A;;B;", { "A", "", "B" } } })
        EXPECT_EQ(List::convertFromStringListPathToVectorListPath(c.text), c.parts) << c.text;
    try {
        List::convertFromStringListPathToVectorListPath("A;B");
        ADD_FAILURE() << "a path without its closing separator is refused";
    } catch (const exception& error) {
        EXPECT_EQ(error.code(), InvalidListPath);
        EXPECT_STREQ(error.what(), "List path is invalid");
    }
}

TEST(ListPath, PartsToString)
{
    EXPECT_EQ(List::convertFromVectorListPathToStringListPath({}), "");
    EXPECT_EQ(List::convertFromVectorListPathToStringListPath({ "A" }), "A;");
    EXPECT_EQ(List::convertFromVectorListPathToStringListPath({ "A", "B" }), "A;B;");
    for (const Parts& bad : { Parts { "" }, Parts { "A", "" }, Parts { "A;B" } })
        EXPECT_THROW(List::convertFromVectorListPathToStringListPath(bad), exception);
}

TEST(ListPath, LookAlikeSeparator)
{
    EXPECT_EQ(List::replacePathSeperator("A;;B"),
        "A\xCD\xBE\xCD\xBE"
        "B");
    EXPECT_EQ(List::replacePathSeperator("plain"), "plain");
    EXPECT_EQ(List::replacePathSeperator(";").find(';'), std::string::npos);
}

TEST(ListPath, TitlesAndPaths)
{
    List list;
    ASSERT_EQ(list.setPath(Parts { "A", "B" }), Ok);
    EXPECT_EQ(list.getPath(), "A;B;");
    EXPECT_EQ(list.getTitle(), "B");
    EXPECT_EQ(list.setTitle("C;D"), InvalidListPath);
    EXPECT_EQ(list.getPath(), "A;B;");
    EXPECT_EQ(list.getTitle(), "B");
    EXPECT_EQ(list.setTitle("D"), Ok);
    EXPECT_EQ(list.getPath(), "A;D;");
    EXPECT_EQ(list.getTitle(), "D");
    EXPECT_EQ(list.setPath(std::string("X;Y")), InvalidListPath);
    EXPECT_EQ(list.getPath(), "A;D;");
    ASSERT_EQ(list.setPath(std::string("X;Y;")), Ok);
    EXPECT_EQ(list.getListPath(), (Parts { "X", "Y" }));
    ASSERT_EQ(list.setPath(Parts {}), Ok);
    EXPECT_EQ(list.getTitle(), "");

    List fresh;
    EXPECT_EQ(fresh.setTitle("any;thing"), Ok) << "without a path the title is taken as it is";
    EXPECT_EQ(fresh.getTitle(), "any;thing");
}

TEST(ListTypes, PlaylistTypeOfEachKind)
{
    EXPECT_EQ(List::convertListTypeToPlaylistType(Playlist), Playlist);
    EXPECT_EQ(List::convertListTypeToPlaylistType(HistoryList), HistoryList);
    EXPECT_EQ(List::convertListTypeToPlaylistType(PrepareList), PrepareList);
    EXPECT_EQ(List::convertListTypeToPlaylistType(Crate), 0);
    EXPECT_EQ(createListDefaultOrder(), (TrackOrdering { { TrackColumnPlaylistPosition, OrderAscending } }));
}

TEST_F(ListRecord, SaveFillsPathAndGeneratesIdOverAllTypes)
{
    auto crate = List::createList(Crate, database);
    crate->_title.setValue("X");
    ASSERT_EQ(crate->save(), Ok);
    EXPECT_EQ(crate->getId(), 1);
    EXPECT_EQ(crate->getPath(), "X;");
    auto playlist = List::createList(Playlist, database);
    playlist->_title.setValue("Y");
    ASSERT_EQ(playlist->save(), Ok);
    EXPECT_EQ(playlist->getId(), 2) << "the largest id of every type plus one";
    EXPECT_FALSE(playlist->_title.hasChanged());
    EXPECT_EQ(cli("SELECT id || '|' || type || '|' || title || '|' || path || '|' || isFolder || '|' || trackCount || "
                  "'|' || ordering FROM List ORDER BY id"),
        "1|4|X|X;|0|0|1\n2|1|Y|Y;|0|0|2");
    EXPECT_TRUE(playlist->_ordering.isNull()) << "the record learns the ordering only through updateOrdering";
}

TEST_F(ListRecord, ATitleThatCannotBeAPathIsNotSaved)
{
    for (const std::string title : { "", "a;b" }) {
        auto list = List::createList(Playlist, database);
        list->_title.setValue(title);
        EXPECT_EQ(list->save(), InvalidListPath) << title;
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List"), 0);
}

TEST_F(ListRecord, MissingLibraryOrConnection)
{
    List loose;
    loose._title.setValue("T");
    EXPECT_EQ(loose.save(), ListHasNoDatabase);
    EXPECT_EQ(loose.update(), ListHasNoDatabase);
    EXPECT_EQ(loose.remove(), ListHasNoDatabase);
    EXPECT_EQ(loose.clear(), ListHasNoDatabase);
    EXPECT_EQ(loose.getUniqueId(), Librarian::kInvalidListId);
    EXPECT_EQ(loose.getTrackCount(), 0);

    auto memory = open(":memory:");
    EXPECT_EQ(loose.save(*memory), ListHasNoDatabase) << "a connection without a library";

    auto gone = makeList(Playlist, "Gone");
    {
        auto other = library("Other");
        gone->setDatabase(other);
    }
    EXPECT_EQ(gone->remove(), ListHasNoDatabase);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List"), 1);
}

TEST_F(ListRecord, UpdateWritesByIdAndTypeAndTellsTheStructureObservers)
{
    auto observer = std::make_shared<listtest::ListObserver>();
    librarian->getListStructureObservers().addObserver(observer);
    auto playlist = makeList(Playlist, "A");
    auto crate = List::createList(Crate, database);
    crate->_id.setValue(playlist->getId());
    ASSERT_EQ(crate->setPath(Parts { "A" }), Ok);
    ASSERT_EQ(crate->save(), Ok);

    ASSERT_EQ(playlist->rename("B"), Ok);
    EXPECT_EQ(cli("SELECT type || title || path FROM List ORDER BY type"), "1BB;\n4AA;");
    EXPECT_EQ(observer->titleChanged, (std::vector<std::string> { "B" }));

    List copy;
    copy.assign(*crate);
    copy.setDatabase(database);
    copy._isFolder.setValue(true);
    ASSERT_EQ(copy.update(), Ok);
    EXPECT_EQ(sql("SELECT isFolder FROM List WHERE type = 4"), 1) << "assign took over id and type";
    EXPECT_EQ(sql("SELECT isFolder FROM List WHERE type = 1"), 0);
}

TEST_F(ListRecord, OrderingOfNewListsAndReadingItBack)
{
    auto observer = std::make_shared<listtest::ListObserver>();
    librarian->registerListChangeObserver(observer);
    auto first = makeList(Playlist, "First");
    auto second = makeList(Crate, "Second");
    auto third = List::createList(HistoryList, database);
    third->_title.setValue("Third");
    third->_ordering.setValue(10);
    ASSERT_EQ(third->save(), Ok);
    auto fourth = makeList(PrepareList, "Fourth");

    ASSERT_EQ(second->updateOrdering(), Ok);
    EXPECT_EQ(second->_ordering.getValue(), 2);
    ASSERT_EQ(fourth->updateOrdering(), Ok);
    EXPECT_EQ(fourth->_ordering.getValue(), 11) << "one more than the largest ordering of any type";
    EXPECT_EQ(observer->orderChanged, (std::vector<long long> { second->getUniqueId(), fourth->getUniqueId() }));

    ASSERT_EQ(exec("DELETE FROM List WHERE type = 1"), Ok);
    first->_ordering.setValue(99);
    EXPECT_EQ(first->updateOrdering(), Ok) << "a list without its row changes nothing";
    EXPECT_EQ(first->_ordering.getValue(), 99);
    EXPECT_EQ(observer->orderChanged.size(), 2u);
}

TEST_F(ListRecord, RemoveTakesEveryListBelowWithItsEntriesAndLinks)
{
    auto folder = makeList(Crate, "Folder", nullptr, true);
    auto middle = makeList(Crate, "Middle", folder, true);
    auto leaf = makeList(Crate, "Leaf", middle);
    auto sibling = makeList(Crate, "Sibling");
    auto other = makeList(Playlist, "Folder");
    const auto stored = tracks(2);
    ASSERT_EQ(insert({ entry(*leaf, *stored[0], 1), entry(*middle, *stored[1], 1), entry(*sibling, *stored[0], 1),
                  entry(*other, *stored[0], 1) }),
        Ok);

    ASSERT_EQ(folder->remove(), Ok);
    EXPECT_EQ(cli("SELECT type || title FROM List ORDER BY type, title"), "1Folder\n4Sibling");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListTrackList"), "2");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListParentList"), "2") << "the remaining roots keep theirs";
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListHierarchy"), "0");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM List WHERE NOT EXISTS (SELECT 1 FROM ListParentList WHERE listOriginId = "
                  "List.id AND listOriginType = List.type)"),
        "0");
    EXPECT_EQ(cli("PRAGMA foreign_key_check"), "");
}

TEST_F(ListRecord, RemoveIsAllOrNothing)
{
    auto folder = makeList(Playlist, "Folder", nullptr, true);
    auto inner = makeList(Playlist, "Inner", folder);
    ASSERT_EQ(exec("CREATE TRIGGER refuse BEFORE DELETE ON List WHEN OLD.title = 'Inner' BEGIN SELECT "
                   "RAISE(ABORT, 'refused'); END"),
        Ok);
    EXPECT_NE(folder->remove(), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List"), 2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListParentList"), 2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListHierarchy"), 1);
    EXPECT_FALSE(connection->isInTransaction());

    ASSERT_EQ(exec("DROP TRIGGER refuse"), Ok);
    ASSERT_EQ(connection->beginTransaction(), Ok);
    ASSERT_EQ(folder->remove(), Ok) << "nests inside the caller's transaction";
    ASSERT_EQ(connection->rollbackTransaction(), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List"), 2);
}

TEST_F(ListRecord, ClearRemovesTheEntriesAndTellsTheObservers)
{
    auto observer = std::make_shared<listtest::ListObserver>();
    librarian->registerListChangeObserver(observer);
    auto playlist = makeList(Playlist, "P");
    auto crate = makeList(Crate, "C", makeList(Crate, "Root"));
    const auto stored = tracks(2);
    ASSERT_EQ(
        insert({ entry(*playlist, *stored[0], 1), entry(*playlist, *stored[1], 2), entry(*crate, *stored[0], 1) }), Ok);
    playlist->_trackCount.setValue(2);

    ASSERT_EQ(playlist->clear(), Ok);
    EXPECT_EQ(playlist->_trackCount.getValue(), 0);
    EXPECT_EQ(sql("SELECT trackCount FROM List WHERE type = 1"), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 1);
    EXPECT_EQ(observer->countChanged, (std::vector<long long> { playlist->getUniqueId() }));

    ASSERT_EQ(crate->clear(), Ok);
    ASSERT_EQ(observer->pathCountChanged.size(), 1u) << "a crate is named by its path";
    EXPECT_EQ(observer->pathCountChanged[0].first, (Parts { "Root", "C" }));
    EXPECT_EQ(observer->pathCountChanged[0].second, Crate);

    auto orphan = makeList(Playlist, "Orphan");
    ASSERT_EQ(insert({ entry(*orphan, *stored[0], 1) }), Ok);
    List withoutLibrarian(*orphan);
    withoutLibrarian.setRecordContextAndDatabaseType(nullptr, NormalDatabase);
    EXPECT_EQ(withoutLibrarian.clear(), ListHasNoLibrarian);
    EXPECT_EQ(withoutLibrarian._trackCount.getValue(), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList WHERE listId = " + std::to_string(orphan->getId())), 0)
        << "the entries stay removed";
}

TEST_F(ListRecord, RegisteredListsRefreshTheirCountFromNotifications)
{
    auto saved = makeList(Playlist, "B", makeList(Playlist, "A"));
    auto list = std::make_shared<List>(*saved);
    list->setRecordContextAndDatabaseType(nullptr, NormalDatabase);
    list->registerAsListChangeObserverAndSetLibrarian(librarian);
    const auto stored = tracks(3);
    ASSERT_EQ(insert({ entry(*saved, *stored[0], 1), entry(*saved, *stored[1], 2), entry(*saved, *stored[2], 3) }), Ok);
    ASSERT_EQ(exec("UPDATE List SET trackCount = 0"), Ok);

    librarian->notifyListChangeObserversTrackNumberChanged({ "A", "B" }, Crate, 0, false);
    librarian->notifyListChangeObserversTrackNumberChanged({ "A" }, Playlist, 0, false);
    EXPECT_EQ(list->_trackCount.getValue(), 0) << "another type or path";
    librarian->notifyListChangeObserversTrackNumberChanged({ "A", "B" }, Playlist, 0, false);
    EXPECT_EQ(list->_trackCount.getValue(), 3) << "counted live from the entries";

    ASSERT_EQ(exec("DELETE FROM ListTrackList WHERE trackNumber = 3"), Ok);
    librarian->notifyListChangeObserversTrackNumberChanged(list->getUniqueId() + 1000, 0, false);
    EXPECT_EQ(list->_trackCount.getValue(), 3);
    librarian->notifyListChangeObserversTrackNumberChanged(list->getUniqueId(), 0, false);
    EXPECT_EQ(list->_trackCount.getValue(), 2);

    const long long unique = list->getUniqueId();
    list.reset();
    librarian->notifyListChangeObserversTrackNumberChanged(unique, 0, false);
}

TEST_F(ListRecord, RegistrationNeedsASharedOwnerAndNoLibrarian)
{
    librarian->setLogCallback(log.callback());
    List unowned;
    unowned.registerAsListChangeObserverAndSetLibrarian(librarian);
    EXPECT_TRUE(log.contains("Failed create shared from this. Make sure object is created by make_shared."));
    EXPECT_EQ(unowned.getRecordContext(), librarian);

    auto bound = List::createList(Playlist, database);
    EXPECT_EQ(bound->getRecordContext(), librarian) << "the library's Librarian";
    EXPECT_EQ(bound->getDatabaseType(), NormalDatabase);
    EXPECT_EQ(bound->thisAsShared(), bound);
    EXPECT_EQ(List(*bound).thisAsShared(), nullptr);

    auto lists = std::vector<std::shared_ptr<List>> { std::make_shared<List>(), nullptr };
    EXPECT_EQ(List::setDatabaseToLists(nullptr, lists), ListHasNoDatabase);
    EXPECT_EQ(List::setDatabaseToLists(database, lists), Ok);
    EXPECT_EQ(lists[0]->getDatabase(), database);
}

TEST_F(ListRecord, UniqueIdsPerIdAndType)
{
    auto playlist = makeList(Playlist, "P");
    auto crate = List::createList(Crate, database);
    crate->_id.setValue(playlist->getId());
    EXPECT_NE(playlist->getUniqueId(), crate->getUniqueId());
    EXPECT_EQ(playlist->getUniqueId(), playlist->getUniqueId());
    EXPECT_EQ(database->convertUniqueListIdToId(crate->getUniqueId()), std::make_pair(playlist->getId(), Crate));
    EXPECT_TRUE(database->containsUniqueListId(playlist->getUniqueId()));
    EXPECT_EQ(database->convertUniqueListIdToId(12345), std::make_pair(-1LL, static_cast<EListType>(0)));
}

TEST_F(ListRecord, DevicesAreKeptOncePerPath)
{
    List list;
    auto first = std::make_shared<Device>("/media/usb", false);
    auto same = std::make_shared<Device>("/media/usb", false);
    auto other = std::make_shared<Device>("/media/other", false);
    list.addDevices({ first, same, nullptr, other });
    EXPECT_EQ(list.getDevices(), (std::vector<std::shared_ptr<Device>> { first, other }));
}

TEST_F(ListRecord, CollectionTypeByListAndLibraryType)
{
    struct Case {
        EListType list;
        EDatabaseType library;
        ETrackCollectionType expected;
    };
    const std::vector<Case> cases = { { Playlist, NormalDatabase, TrackCollectionPlaylist },
        { Playlist, ITunesDatabase, TrackCollectionITunes }, { Playlist, TraktorDatabase, TrackCollectionTraktor },
        { Playlist, RekordBoxDatabase, TrackCollectionRekordBox }, { Playlist, SeratoDatabase, TrackCollectionCrate },
        { HistoryList, SeratoDatabase, TrackCollectionHistoryList },
        { PrepareList, ITunesDatabase, TrackCollectionPlaylist }, { Crate, NormalDatabase, TrackCollectionCrate },
        { Crate, SeratoDatabase, TrackCollectionSerato }, { Crate, TraktorDatabase, TrackCollectionTraktor },
        { Crate, RekordBoxDatabase, TrackCollectionRekordBox }, { Crate, ITunesDatabase, TrackCollectionCrate } };
    for (const Case& c : cases) {
        auto library
            = this->library(("Kind" + std::to_string(c.list) + "_" + std::to_string(c.library)).c_str(), c.library);
        auto list = List::createList(c.list, library);
        EXPECT_EQ(list->getTrackCollectionType(), c.expected) << c.list << " in " << c.library;
    }
    EXPECT_EQ(List::createList(Crate, nullptr)->getTrackCollectionType(), TrackCollectionCrate);
}

} // namespace
