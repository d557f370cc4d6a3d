// The list tree of schema 1.9.1 edited in one library: removing by type,
// when empty and by path prefix, renaming and moving with the parent and
// hierarchy rows kept a closure, and the frozendb commands doing the same,
// on real files read back with sqlite3.
#include "frozenlisttestsupport.h"

using namespace librarian;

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
        return librariantest::sqliteCli(
            file, "SELECT group_concat(path, ' ') FROM (SELECT path FROM List ORDER BY path)");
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
