// The list tree of schema 1.9.1 edited in one library: removing by type,
// when empty and by path prefix, renaming and moving with the parent and
// hierarchy rows kept a closure, and the frozendb commands doing the same,
// on real files read back with sqlite3.
#include "frozentestsupport.h"

#include "librarian/legacy/list_1_9_1.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"

#include <map>

using namespace librarian;

namespace frozentest
{

// A library whose List table is that of schema 1.9.1, with lists made by
// path text together with their parent and hierarchy rows.
class FrozenListLibrary : public FrozenTest
{
protected:
    void SetUp() override
    {
        FrozenTest::SetUp();
        lists = frozenLibrary("Lists", "1.9.1");
        ASSERT_TRUE(lists);
        ASSERT_TRUE(lists->lockThisThreadToOneConnection());
        listConnection = meta(lists);
    }
    void TearDown() override
    {
        listConnection.reset();
        if (lists)
            lists->unlockThisThread();
        FrozenTest::TearDown();
    }

    // The list of the path text (its upper lists must exist), with its id
    // when given, else the table's next one.
    long long add(const std::shared_ptr<Database>& library, const std::string& pathText, EListType type = Playlist,
        long long id = -1)
    {
        auto connection = meta(library);
        List_1_9_1 list;
        if (id >= 0)
            list._id.setValue(id);
        list._type.setValue(type);
        EXPECT_EQ(list.setPath(pathText), Ok) << pathText;
        EXPECT_EQ(list.save(*connection), Ok) << pathText;
        const long long made = list._id.getValue();
        const auto parts = List_1_9_1::convertFromStringListPathToVectorListPath(pathText);
        std::vector<long long> above;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            List_1_9_1 upper;
            EXPECT_EQ(List_1_9_1::findByPath(*connection, type,
                          List_1_9_1::Titles(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i)), upper),
                Ok)
                << pathText;
            above.push_back(upper._id.getValue());
        }
        ListParentList parent;
        parent._listOriginId.setValue(made);
        parent._listOriginType.setValue(type);
        parent._listParentId.setValue(above.empty() ? made : above.back());
        parent._listParentType.setValue(type);
        EXPECT_EQ(parent.save(*connection), Ok);
        for (const long long upper : above)
            EXPECT_EQ(ListHierarchy::addListByListIdToListsByListIds(*connection, upper, type, { { made, type } }), Ok);
        return made;
    }
    long long add(const std::string& pathText, EListType type = Playlist, long long id = -1)
    {
        return add(lists, pathText, type, id);
    }

    void entry(long long listId, EListType type, long long trackId)
    {
        auto row = std::make_shared<ListTrackList>();
        row->_listId.setValue(listId);
        row->_listType.setValue(type);
        row->_trackId.setValue(trackId);
        row->_trackIdInOriginDatabase.setValue(trackId);
        row->_databaseUuid.setValue(listConnection->getUuid());
        row->_trackNumber.setValue(1);
        EXPECT_EQ(row->save(*listConnection), Ok);
    }

    QString sql(const QString& query) { return cli(lists, query); }
    // The paths of a type, sorted, joined by blanks.
    QString pathsOf(EListType type = Playlist)
    {
        return sql(QString("SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = %1 ORDER BY path)")
                       .arg(type));
    }
    // Every row of the tree, for comparing before and after.
    QString tree()
    {
        return sql("SELECT id, type, title, path FROM List ORDER BY 1, 2; SELECT * FROM ListParentList ORDER BY 1, 2;"
                   " SELECT * FROM ListHierarchy ORDER BY 1, 2, 3, 4;");
    }
    // "upper>lower" of every hierarchy row by path, sorted.
    QString closure()
    {
        return sql("SELECT group_concat(pair, ' ') FROM (SELECT a.path || '>' || b.path AS pair FROM ListHierarchy h "
                   "JOIN List a ON a.id = h.listId AND a.type = h.listType JOIN List b ON b.id = h.listIdChild AND "
                   "b.type = h.listTypeChild WHERE h.listType = 1 ORDER BY 1)");
    }
    // "list<parent" of every parent row by path, sorted.
    QString parents()
    {
        return sql("SELECT group_concat(pair, ' ') FROM (SELECT a.path || '<' || b.path AS pair FROM ListParentList p "
                   "JOIN List a ON a.id = p.listOriginId AND a.type = p.listOriginType JOIN List b ON b.id = "
                   "p.listParentId AND b.type = p.listParentType WHERE p.listOriginType = 1 ORDER BY 1)");
    }
    QString problems() { return cli(lists, "PRAGMA foreign_key_check;"); }

    std::shared_ptr<Database> lists;
    std::shared_ptr<DatabaseConnectionInterface> listConnection;
};

} // namespace frozentest

namespace
{

using frozentest::FrozenListLibrary;
using Titles = List_1_9_1::Titles;

class FrozenListTree : public FrozenListLibrary
{
};

TEST_F(FrozenListTree, RemovingAPathTakesItsSubListsByExactPrefix)
{
    struct Case {
        const char* what;
        Titles path;
        EErrorCode result;
        const char* left;
    };
    const std::vector<Case> cases = {
        { "the list and its sub-lists, never a sibling with a longer title nor another case", { "A", "B" }, Ok,
            "A%; A%;B; A; A;BC; a; a;b;" },
        { "a percent sign is a title character", { "A%" }, Ok, "A; A;B; A;B;C; A;BC; a; a;b;" },
        { "a path naming no list", { "Z" }, Ok, "A%; A%;B; A; A;B; A;B;C; A;BC; a; a;b;" },
        { "the empty path removes nothing", {}, Ok, "A%; A%;B; A; A;B; A;B;C; A;BC; a; a;b;" },
        { "an invalid path", { "A;B" }, InvalidListPath, "A%; A%;B; A; A;B; A;B;C; A;BC; a; a;b;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sql("DELETE FROM List; DELETE FROM ListParentList; DELETE FROM ListHierarchy;"), "");
        for (const char* path : { "A;", "A;B;", "A;B;C;", "A;BC;", "a;", "a;b;", "A%;", "A%;B;" })
            add(path);
        add("A;", Crate);
        add("A;B;", Crate);
        EXPECT_EQ(List_1_9_1::removeListAndSubListsByListPath(*listConnection, Playlist, c.path), c.result);
        EXPECT_EQ(pathsOf(Playlist), c.left);
        EXPECT_EQ(pathsOf(Crate), "A; A;B;") << "another type is never touched";
    }
}

TEST_F(FrozenListTree, RemovingByTypeAndWhenEmpty)
{
    const long long full = add("Full;");
    const long long folder = add("Folder;");
    const long long inner = add("Folder;Inner;");
    // A history list with the id of the empty folder: its entry keeps only itself.
    const long long history = add("Friday;", HistoryList, folder);
    const long long tracks = stored(*listConnection, "Music/a.mp3")->_id.getValue();
    entry(full, Playlist, tracks);
    entry(history, HistoryList, tracks);
    entry(inner, Playlist, tracks);

    ASSERT_EQ(List_1_9_1::removeAllEmpty(Playlist, *listConnection), Ok);
    EXPECT_EQ(pathsOf(Playlist), "Folder;Inner; Full;") << "a folder with only sub-lists is empty";
    EXPECT_EQ(pathsOf(HistoryList), "Friday;");

    // clear and removeAll delete the same rows; only clear marks the file
    // for compaction.
    for (const bool compacting : { false, true }) {
        SCOPED_TRACE(compacting ? "clear" : "removeAll");
        add("One;", PrepareList);
        add("Two;", PrepareList);
        frozentest::StatementTrace trace(handleOf(listConnection));
        ASSERT_EQ(compacting ? List_1_9_1::clear(PrepareList, *listConnection)
                             : List_1_9_1::removeAll(PrepareList, *listConnection),
            Ok);
        EXPECT_EQ(pathsOf(PrepareList), "");
        EXPECT_EQ(pathsOf(Playlist), "Folder;Inner; Full;");
        ASSERT_EQ(listConnection->cleanupIfDataWasRemoved(), Ok);
        EXPECT_EQ(trace.startingWith("VACUUM").size(), compacting ? 1u : 0u);
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), "3") << "entries are left to their table";
}

TEST_F(FrozenListTree, RenameRewritesThePathsBelowAndChecksTheTitleFirst)
{
    add("Gigs;");
    add("Gigs;Friday;");
    add("Gigs;Friday;Late;");
    add("Gigsters;");
    add("Gigs;", Crate);
    add("Gigs;Friday;", Crate);
    ASSERT_EQ(List_1_9_1::renameListByListPath(*listConnection, Playlist, { "Gigs", "Friday" }, "Saturday"), Ok);
    EXPECT_EQ(pathsOf(), "Gigs; Gigs;Saturday; Gigs;Saturday;Late; Gigsters;");
    EXPECT_EQ(sql("SELECT title FROM List WHERE path = 'Gigs;Saturday;' AND type = 1"), "Saturday");
    EXPECT_EQ(pathsOf(Crate), "Gigs; Gigs;Friday;");

    const QString before = tree();
    for (const char* title : { "x;y", "" }) {
        SCOPED_TRACE(title);
        EXPECT_EQ(List_1_9_1::renameListByListPath(*listConnection, Playlist, { "Gigs" }, title), InvalidListPath);
        EXPECT_EQ(tree(), before) << "nothing written";
    }
    EXPECT_EQ(List_1_9_1::renameListByListPath(*listConnection, Playlist, { "Nowhere" }, "Else"), Ok);
    EXPECT_EQ(tree(), before);

    ASSERT_EQ(List_1_9_1::updateListPathsFrom(*listConnection, Playlist, {}, { "Top" }), Ok);
    EXPECT_EQ(pathsOf(), "Top;Gigs; Top;Gigs;Saturday; Top;Gigs;Saturday;Late; Top;Gigsters;");
}

TEST_F(FrozenListTree, MovesKeepParentAndHierarchyAClosure)
{
    add("A;");
    const long long b = add("A;B;");
    add("A;B;C;");
    const long long d = add("D;");
    add("D;E;");
    const long long e = d + 1;
    add("A;", Crate);
    add("A;B;", Crate);

    ASSERT_EQ(List_1_9_1::moveListByIdToListById(*listConnection, b, Playlist, e, Playlist), Ok);
    EXPECT_EQ(pathsOf(), "A; D; D;E; D;E;B; D;E;B;C;");
    EXPECT_EQ(parents(), "A;<A; D;<D; D;E;<D; D;E;B;<D;E; D;E;B;C;<D;E;B;");
    EXPECT_EQ(closure(), "D;>D;E; D;>D;E;B; D;>D;E;B;C; D;E;>D;E;B; D;E;>D;E;B;C; D;E;B;>D;E;B;C;");
    EXPECT_EQ(problems(), "");
    EXPECT_EQ(pathsOf(Crate), "A; A;B;");

    // To itself: a root list whose path is its title.
    ASSERT_EQ(List_1_9_1::moveListByIdToListById(*listConnection, b, Playlist, b, Playlist), Ok);
    EXPECT_EQ(pathsOf(), "A; B; B;C; D; D;E;");
    EXPECT_EQ(parents(), "A;<A; B;<B; B;C;<B; D;<D; D;E;<D;");
    EXPECT_EQ(closure(), "B;>B;C; D;>D;E;");
    EXPECT_EQ(problems(), "");

    // Under its own sub-list, or a list that is not there: refused, nothing written.
    const QString before = tree();
    EXPECT_EQ(List_1_9_1::moveListByIdToListById(*listConnection, b, Playlist, b + 1, Playlist), InvalidValue);
    EXPECT_EQ(List_1_9_1::moveListByIdToListById(*listConnection, b, Playlist, 999, Playlist), NoMoreRows);
    EXPECT_EQ(tree(), before);
}

TEST_F(FrozenListTree, ARecordRemovesItsRowAndClearsItsEntries)
{
    const long long id = add("Warm;");
    add("Cold;");
    const long long track = stored(*listConnection, "Music/a.mp3")->_id.getValue();
    entry(id, Playlist, track);
    List_1_9_1 unlinked;
    EXPECT_EQ(unlinked.remove(), ListHasNoDatabase);
    EXPECT_EQ(unlinked.clear(), ListHasNoDatabase);

    List_1_9_1 list;
    ASSERT_EQ(List_1_9_1::findByIdAndType(id, Playlist, *listConnection, list), Ok);
    ASSERT_EQ(list.clear(), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), "0");
    EXPECT_EQ(pathsOf(), "Cold; Warm;");
    ASSERT_EQ(list.remove(), Ok);
    EXPECT_EQ(pathsOf(), "Cold;");
}

// frozendb list remove|rename|move on a 1.9.1 fixture; each edit is one
// transaction and a refused one writes nothing.
TEST_F(FrozenListTree, FrozendbTreeCommands)
{
    const QString folder = QString::fromStdString(path("Tool"));
    ASSERT_EQ(frozentest::runFrozendb({ "fixture", "1.9.1", folder }), 0);
    {
        auto tool = frozendb::openLibrary(folder.toStdString(), false);
        ASSERT_TRUE(tool);
        for (const char* path : { "A;", "A;B;", "A;B;C;", "A;BC;", "D;" })
            add(tool, path);
    }
    const QString file = folder + "/m.db";
    const auto paths = [&] {
        return librariantest::sqliteCli(file, "SELECT group_concat(path, ' ') FROM (SELECT path FROM List ORDER BY path)");
    };
    ASSERT_EQ(paths(), "A; A;B; A;B;C; A;BC; D;");
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "move", "A;B;", "D;", "1" }), 0);
    EXPECT_EQ(paths(), "A; A;BC; D; D;B; D;B;C;");
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "move", "D;", "D;B;C;", "1" }), 1) << "into its own subtree";
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "rename", "D;B;", "1", "x;y" }), 1);
    EXPECT_EQ(paths(), "A; A;BC; D; D;B; D;B;C;");
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "rename", "D;B;", "1", "E" }), 0);
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "move", "D;E;", "", "1" }), 0) << "to the top";
    EXPECT_EQ(paths(), "A; A;BC; D; E; E;C;");
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "remove", "E;", "1" }), 0);
    EXPECT_EQ(paths(), "A; A;BC; D;");
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "remove", "E;", "1" }), 1) << "no such list";
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "remove", "A;", "9" }), 2);
    EXPECT_EQ(librariantest::sqliteCli(file, "PRAGMA foreign_key_check;"), "");
}

} // namespace
