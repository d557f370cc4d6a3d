// The lists of schema 1.9.1 over attached libraries: root lists and titles
// (equal titles once, records per library, roots matched on id and type),
// the file-system mirror only where it takes part, child lists and titles
// with literal parent titles, unique ids by path, no library taking part,
// twelve libraries (more than one connection attaches) merged in order, and
// frozendb's lists command.
#include "frozenlisttestsupport.h"

#include "librarian/multipledatabaseconnection.h"

#include <algorithm>
#include <set>
#include <tuple>

using namespace librarian;

namespace
{

using Titles = List_1_9_1::Titles;

class FrozenListsAcrossLibraries : public frozentest::FrozenListLibrary
{
protected:
    // The test's list library and `count - 1` more, each on a drive of its
    // own, attached in that order.
    void addLibraries(int count)
    {
        libraries = { lists };
        for (int i = 1; i < count; ++i)
            libraries.push_back(frozenLibrary(("Drive" + std::to_string(i)).c_str(), "1.9.1", false));
        for (const auto& library : libraries) {
            ASSERT_TRUE(library);
            ASSERT_EQ(attached.attachDatabase(library), Ok);
            connections.push_back(meta(library));
        }
    }

    std::shared_ptr<Database> addMirror()
    {
        auto mirror = trackLibrary("Mirror", false, FilesystemDatabase);
        EXPECT_EQ(frozendb::makeFrozenTables(*meta(mirror), "1.9.1"), Ok);
        EXPECT_EQ(attached.attachDatabase(mirror), Ok);
        connections.push_back(meta(mirror));
        return mirror;
    }

    static Titles titlesOf(const List_1_9_1::Lists& found)
    {
        Titles titles;
        for (const auto& list : found)
            titles.push_back(list->getTitle());
        return titles;
    }

    // The library number of each record, in order.
    std::vector<int> sourcesOf(const List_1_9_1::Lists& found)
    {
        std::vector<int> sources;
        for (const auto& list : found) {
            const auto at = std::find(libraries.begin(), libraries.end(), list->getDatabase());
            sources.push_back(at == libraries.end() ? -1 : static_cast<int>(at - libraries.begin()));
        }
        return sources;
    }

    librariantest::LogCollector multiLog;
    MultipleDatabaseConnectionSqlite attached { multiLog.callback(), MetaDataSchema };
    std::vector<std::shared_ptr<Database>> libraries;
    List_1_9_1::Connections connections;
};

TEST_F(FrozenListsAcrossLibraries, RootsTitlesAndChildren)
{
    addLibraries(2);
    add(libraries[0], "Warm;", Playlist, 1);
    add(libraries[0], "chill;", Playlist, 2);
    add(libraries[0], "chill;Deep;", Playlist, 3);
    add(libraries[0], "A.B;", Playlist, 4);
    add(libraries[0], "A.B;C;", Playlist, 5);
    add(libraries[0], "AxB;", Playlist, 6);
    add(libraries[0], "AxB;D;", Playlist, 7);
    // A crate root with the id of the non-root playlist Deep.
    add(libraries[0], "Box;", Crate, 3);
    add(libraries[1], "Warm;", Playlist, 1);
    add(libraries[1], "chill;", Playlist, 2);
    add(libraries[1], "chill;Deep;", Playlist, 3);
    add(libraries[1], "chill;Dub;", Playlist, 4);
    add(libraries[1], "Zed;", Playlist, 5);
    const auto mirror = addMirror();
    add(mirror, "Mirror;");
    add(mirror, "chill;");
    add(mirror, "chill;Far;");

    List_1_9_1::Lists roots { nullptr };
    ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, attached, connections, true, roots), Ok);
    roots.erase(roots.begin());
    EXPECT_EQ(titlesOf(roots), (Titles { "A.B", "AxB", "chill", "chill", "chill", "Mirror", "Warm", "Warm", "Zed" }))
        << "one record per library, the mirror among them, no Deep";
    ASSERT_EQ(roots.size(), 9u);
    EXPECT_EQ(std::set<int>({ sourcesOf(roots)[6], sourcesOf(roots)[7] }), (std::set<int> { 0, 1 }))
        << "each with its own library";
    EXPECT_EQ(roots[6]->getPath(), "Warm;");

    roots.clear();
    ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, attached, NormalDatabase, false, roots), Ok);
    EXPECT_EQ(roots.size(), 7u) << "the normal libraries only";

    Titles names { "stale" };
    ASSERT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(attached, connections, Playlist, names),
        Ok);
    EXPECT_EQ(names, (Titles { "A.B", "AxB", "chill", "Warm", "Zed" })) << "each title once, no mirror, no Deep";
    ASSERT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(attached, connections, Playlist, names),
        Ok);
    EXPECT_EQ(names, (Titles { "A.B", "AxB", "chill", "Warm", "Zed" }));
    ASSERT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(attached, AllDatabaseTypes, Crate, names),
        Ok);
    EXPECT_EQ(names, (Titles { "Box" }));
    ASSERT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(attached, NormalDatabase, Crate, names),
        Ok);
    EXPECT_EQ(names, (Titles { "Box" }));

    ASSERT_EQ(List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(
                  attached, connections, { "chill" }, Playlist, names),
        Ok);
    EXPECT_EQ(names, (Titles { "Deep", "Dub" })) << "one level below, no mirror";
    ASSERT_EQ(List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(
                  attached, connections, { "A.B" }, Playlist, names),
        Ok);
    EXPECT_EQ(names, (Titles { "C" })) << "the parent's title matched literally";
    EXPECT_EQ(List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(
                  attached, connections, { "a;b" }, Playlist, names),
        InvalidListPath);

    List_1_9_1 parent;
    ASSERT_EQ(parent.setPath(Titles { "chill" }), Ok);
    parent._type.setValue(Playlist);
    List_1_9_1::Lists children;
    ASSERT_EQ(List_1_9_1::findAllByListParent(attached, connections, parent, children), Ok);
    Titles childPaths;
    for (const auto& child : children)
        childPaths.push_back(child->getPath());
    std::sort(childPaths.begin(), childPaths.end());
    EXPECT_EQ(childPaths, (Titles { "chill;Deep;", "chill;Dub;" })) << "equal rows of two libraries once";

    std::vector<long long> ids;
    ASSERT_EQ(List_1_9_1::getUniqueListIdsForListPath(attached, connections, Playlist, { "chill" }, ids), Ok);
    ASSERT_EQ(ids.size(), 3u) << "the mirror takes part";
    EXPECT_EQ(std::set<long long>(ids.begin(), ids.end()),
        (std::set<long long> { libraries[0]->convertIdToUniqueListId(2, Playlist),
            libraries[1]->convertIdToUniqueListId(2, Playlist), mirror->convertIdToUniqueListId(2, Playlist) }));
    List_1_9_1::Lists below;
    ASSERT_EQ(List_1_9_1::findByParentUniqueListId(attached, ids, below), Ok);
    EXPECT_EQ(titlesOf(below), (Titles { "Deep", "Deep", "Dub", "Far" }));
    EXPECT_EQ(below.back()->getDatabase(), mirror);
    below.clear();
    ASSERT_EQ(
        List_1_9_1::findByParentUniqueListId(attached,
            { libraries[0]->convertIdToUniqueListId(2, Playlist), libraries[0]->convertIdToUniqueListId(4, Playlist) },
            below),
        Ok);
    EXPECT_EQ(titlesOf(below), (Titles { "Deep" })) << "only the first id of a library";
}

TEST_F(FrozenListsAcrossLibraries, ChildrenOfAPathAreThoseOfTheParentOfItsOwnType)
{
    addLibraries(1);
    // A crate at the same path, written first, holds the id of another
    // playlist; a crate below it holds the id of that playlist's child.
    add("Gigs;", Crate, 1);
    add("Other;", Playlist, 1);
    add("Other;Wrong;", Playlist, 2);
    add("Gigs;CrateChild;", Crate, 2);
    add("Gigs;", Playlist, 3);
    add("Gigs;Right;", Playlist, 4);

    List_1_9_1 parent;
    ASSERT_EQ(List_1_9_1::findByPath(*listConnection, Playlist, { "Gigs" }, parent), Ok);
    List_1_9_1::Lists found;
    ASSERT_EQ(List_1_9_1::findAllByListParent(attached, connections, parent, found), Ok);
    Titles names;
    ASSERT_EQ(List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(
                  attached, connections, { "Gigs" }, Playlist, names),
        Ok);
    const struct {
        const char* lookUp;
        Titles titles;
    } cases[] = {
        { "child lists", titlesOf(found) },
        { "child titles", names },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.titles, (Titles { "Right" })) << c.lookUp;
}

TEST_F(FrozenListsAcrossLibraries, ARowWhoseIdCannotBeReadEndsTheUniqueIdLookUp)
{
    addLibraries(2);
    add(libraries[0], "Warm;");
    // The key (id, type) does not keep a NULL id out of the table.
    cli(libraries[1], "INSERT INTO List ( id, type, title, path, isFolder ) VALUES ( NULL, 1, 'Warm', 'Warm;', 0 );");
    std::vector<long long> ids;
    EXPECT_EQ(List_1_9_1::getUniqueListIdsForListPath(attached, connections, Playlist, { "Warm" }, ids), NullValue);
}

TEST_F(FrozenListsAcrossLibraries, NoLibraryTakingPart)
{
    addLibraries(2);
    add(libraries[0], "Warm;");
    const List_1_9_1::Connections none;
    std::vector<long long> ids { 42 };
    EXPECT_EQ(List_1_9_1::getUniqueListIdsForListPath(attached, none, Playlist, { "Warm" }, ids),
        NoDatabaseInMultiConnection);
    EXPECT_EQ(ids, (std::vector<long long> { 42 }));
    EXPECT_TRUE(multiLog.contains("no database connection found to include in multi-connection.\ndatabases in "
                                  "multi connection:"));
    EXPECT_TRUE(multiLog.contains("1 - " + lists->getPathOfFile(MetaDataSchema)));
    EXPECT_TRUE(multiLog.contains("2 - " + libraries[1]->getPathOfFile(MetaDataSchema)));
    EXPECT_TRUE(multiLog.contains("/m.db"));

    // A library that is not attached takes no part either.
    const auto elsewhere = frozenLibrary("Elsewhere", "1.9.1", false);
    EXPECT_EQ(List_1_9_1::getUniqueListIdsForListPath(attached, { meta(elsewhere) }, Playlist, { "Warm" }, ids),
        NoDatabaseInMultiConnection);

    List_1_9_1::Lists found;
    Titles names { "stale" };
    List_1_9_1 parent;
    EXPECT_EQ(List_1_9_1::findAllRootLists(Playlist, attached, none, true, found), Ok);
    EXPECT_EQ(List_1_9_1::findAllByListParent(attached, none, parent, found), Ok);
    EXPECT_EQ(List_1_9_1::findByParentUniqueListId(attached, { 12345 }, found), Ok);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(attached, none, Playlist, names), Ok);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(
        List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(attached, none, { "Warm" }, Playlist, names),
        Ok);
}

TEST_F(FrozenListsAcrossLibraries, TwelveLibrariesGiveTheUnionOfTheirOwnResultsInOrder)
{
    addLibraries(12);
    ASSERT_GT(attached.getNumberOfGroups(), 1u);
    using Row = std::tuple<int, long long, std::string>;
    std::multiset<Row> own;
    std::set<std::string> allTitles;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::string title
                = std::string(
                      1, static_cast<char>((k % 2 ? 'a' : 'A') + (i * 7 + static_cast<std::size_t>(k) * 5) % 26))
                + std::to_string(i % 4);
            add(libraries[i], title + ";");
        }
        add(libraries[i], "Shared;");
        List_1_9_1::Lists mine;
        ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, *connections[i], true, mine), Ok);
        for (const auto& list : mine) {
            own.emplace(static_cast<int>(i), list->_id.getValue(), list->getTitle());
            allTitles.insert(list->getTitle());
        }
    }
    List_1_9_1::Lists roots;
    ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, attached, connections, true, roots), Ok);
    ASSERT_EQ(roots.size(), own.size());
    std::multiset<Row> merged;
    const std::vector<int> sources = sourcesOf(roots);
    std::vector<std::string> upper;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        merged.emplace(sources[i], roots[i]->_id.getValue(), roots[i]->getTitle());
        std::string key = roots[i]->getTitle();
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        upper.push_back(key);
    }
    EXPECT_EQ(merged, own);
    EXPECT_TRUE(std::is_sorted(upper.begin(), upper.end())) << "ordered over the whole result";

    Titles names;
    ASSERT_EQ(
        List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(attached, connections, Playlist, names),
        Ok);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), allTitles);
    EXPECT_EQ(names.size(), allTitles.size()) << "a title of several groups once";

    std::vector<long long> ids;
    ASSERT_EQ(List_1_9_1::getUniqueListIdsForListPath(attached, connections, Playlist, { "Shared" }, ids), Ok);
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(std::set<long long>(ids.begin(), ids.end()).size(), 12u);
}

// frozendb lists over two 1.9.1 fixtures.
TEST_F(FrozenListsAcrossLibraries, FrozendbListsCommand)
{
    const QString one = QString::fromStdString(path("One"));
    const QString two = QString::fromStdString(path("Two"));
    for (const QString& folder : { one, two })
        ASSERT_EQ(frozentest::runFrozendb({ "fixture", "1.9.1", folder }), 0);
    {
        auto first = frozendb::openLibrary(one.toStdString(), false);
        auto second = frozendb::openLibrary(two.toStdString(), false);
        ASSERT_TRUE(first && second);
        add(first, "Warm;", Playlist, 1);
        add(first, "chill;", Playlist, 2);
        add(first, "chill;Deep;", Playlist, 3);
        add(second, "Warm;", Playlist, 1);
        add(second, "Zed;", Playlist, 2);
        add(second, "Zed;Low;", Playlist, 3);
    }
    const QString libs = one + "," + two;
    QString output;
    ASSERT_EQ(frozentest::runFrozendb({ "lists", "--libs", libs, "root-titles", "1" }, &output), 0);
    EXPECT_EQ(output, "chill\nWarm\nZed");
    ASSERT_EQ(frozentest::runFrozendb({ "lists", "--libs", libs, "roots", "1" }, &output), 0);
    QStringList lines = output.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.front(), "0|2|chill");
    EXPECT_EQ(lines.back(), "1|2|Zed");
    lines.sort();
    EXPECT_EQ(lines.join(' '), "0|1|Warm 0|2|chill 1|1|Warm 1|2|Zed");
    ASSERT_EQ(frozentest::runFrozendb({ "lists", "--libs", libs, "children", "Zed;", "1" }, &output), 0);
    EXPECT_EQ(output, "1|3|Low");
    const struct {
        const char* path;
        const char* type;
        int code;
        const char* errors;
    } children[] = {
        { "Warm;", "1", 0, "" },
        { "Nowhere;", "1", 1, "frozendb: no list at Nowhere;" },
        { "Zed;", "4", 1, "frozendb: no list at Zed;" },
    };
    for (const auto& c : children) {
        SCOPED_TRACE(c.path);
        QString errors;
        EXPECT_EQ(
            frozentest::runFrozendb({ "lists", "--libs", libs, "children", c.path, c.type }, &output, &errors), c.code);
        EXPECT_EQ(output, "");
        EXPECT_EQ(errors, c.errors);
    }
    EXPECT_EQ(frozentest::runFrozendb({ "lists", "--libs", libs, "children", "Zed", "1" }), 1) << "no path";
    EXPECT_EQ(frozentest::runFrozendb({ "lists", "--libs", one + ",", "roots", "1" }), 2);
}

} // namespace
