// The list tree on real library files: look-ups by id, path, title and
// parent, roots in each sorting, finding or creating a title path, orderings,
// and the edits: removal, rename and move with the paths below them.
#include "listtestsupport.h"

#include <algorithm>

using namespace librarian;

namespace
{

using Parts = std::vector<std::string>;

class ListStructure : public listtest::ListTest
{
protected:
    std::vector<std::string> paths(EListType type)
    {
        List::Lists lists;
        EXPECT_EQ(List::findAll(type, *connection, lists), Ok);
        std::vector<std::string> result;
        for (const auto& list : lists)
            result.push_back(list->getPath());
        std::sort(result.begin(), result.end());
        return result;
    }
    std::vector<std::string> titles(const List::Lists& lists)
    {
        std::vector<std::string> result;
        for (const auto& list : lists)
            result.push_back(list->getTitle());
        return result;
    }
    QString dump() { return cli(".dump"); }
};

TEST_F(ListStructure, FindsByIdPathTitleAndParent)
{
    auto sets = makeList(Playlist, "Sets");
    auto friday = makeList(Playlist, "Friday", sets);
    makeList(Crate, "Friday"); // another type, a root

    List found;
    ASSERT_EQ(List::findByIdAndType(friday->getId(), Playlist, *connection, found), Ok);
    EXPECT_EQ(found.getPath(), "Sets;Friday;");
    EXPECT_EQ(found.getDatabase(), database);
    EXPECT_EQ(List::findByPath(*connection, Playlist, { "Sets", "Friday" }, found), Ok);
    EXPECT_EQ(found.getId(), friday->getId());
    EXPECT_EQ(List::findByPath(*connection, Playlist, { "sets", "friday" }, found), NoMoreRows);
    EXPECT_EQ(List::findByPath(*connection, Playlist, { "Se;ts" }, found), InvalidListPath);
    EXPECT_EQ(List::findByPath(*connection, Playlist, {}, found), NoMoreRows);
    ASSERT_EQ(List::findByPath(*connection, Crate, {}, found), Ok);
    EXPECT_EQ(found.getId(), -1);
    EXPECT_EQ(found.getPath(), "");

    EXPECT_EQ(List::findByTitleAndNoParent(*connection, Playlist, "Friday", found), NoMoreRows);
    ASSERT_EQ(List::findByTitleAndNoParent(*connection, Playlist, "Sets", found), Ok);
    EXPECT_EQ(found.getId(), sets->getId());
    ASSERT_EQ(List::findByParentIdAndTitle(*connection, Playlist, sets->getId(), Playlist, "Friday", found), Ok);
    EXPECT_EQ(found.getId(), friday->getId());
    EXPECT_EQ(List::findByParentIdAndTitle(*connection, Playlist, sets->getId(), Playlist, "Sets", found), NoMoreRows);

    bool available = false;
    ASSERT_EQ(List::isListWithTitleAlreadyAvailable(*connection, Playlist, "Friday", available), Ok);
    EXPECT_TRUE(available);
    ASSERT_EQ(List::isListWithTitleAlreadyAvailable(*connection, PrepareList, "Friday", available), Ok);
    EXPECT_FALSE(available);
    long long highest = 0;
    ASSERT_EQ(List::getHighestId(*connection, Playlist, highest), Ok);
    EXPECT_EQ(highest, std::max(sets->getId(), friday->getId()));
    EXPECT_EQ(List::getHighestId(*connection, HistoryList, highest), NullValue);
}

TEST_F(ListStructure, RootListsInEachSorting)
{
    auto b = makeList(Playlist, "b");
    auto a = makeList(Playlist, "A");
    makeList(Playlist, "child", b);
    auto c = makeList(Playlist, "C");
    List::Lists roots { std::make_shared<List>() };
    ASSERT_EQ(List::findAllRootLists(Playlist, *connection, kListSortingAlphabetical, roots), Ok);
    EXPECT_EQ(titles(roots), (Parts { "A", "b", "C" }));
    ASSERT_EQ(List::findAllRootLists(Playlist, *connection, kListSortingIdDescending, roots), Ok);
    EXPECT_EQ(titles(roots), (Parts { "C", "A", "b" }));
    ASSERT_EQ(List::findAllRootLists(Playlist, *connection, kListSortingIdAscending, roots), Ok);
    EXPECT_EQ(titles(roots), (Parts { "b", "A", "C" }));
    ASSERT_EQ(List::findAllRootLists(Playlist, *connection, kListSortingOrdering, roots), Ok);
    EXPECT_EQ(roots.size(), 3u);
    EXPECT_NE(roots.front()->getRecordContext(), nullptr);
    ASSERT_EQ(List::findAllRootLists(Crate, *connection, kListSortingNone, roots), Ok);
    EXPECT_TRUE(roots.empty());
    (void)a;
    (void)c;
}

TEST_F(ListStructure, FindOrCreateByTitlePathMakesNestedLists)
{
    List found;
    EXPECT_EQ(List::findOrCreateByTitlePath(*connection, Playlist, {}, found), GenericFailure);
    auto rock = makeList(Playlist, "Rock", nullptr, true);
    makeList(Playlist, "Eighties"); // a root of the same title is not the one below Rock
    ASSERT_EQ(List::findOrCreateByTitlePath(*connection, Playlist, { "Rock", "Eighties", "Live" }, found), Ok);
    EXPECT_EQ(found.getPath(), "Rock;Eighties;Live;");
    EXPECT_FALSE(found.isFolder());
    EXPECT_EQ(paths(Playlist), (Parts { "Eighties;", "Rock;", "Rock;Eighties;", "Rock;Eighties;Live;" }));
    // Only playlist folders hold lists: the level made above a playlist is
    // one, and a plain playlist above refuses a list before anything is made.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE path = 'Rock;Eighties;' AND isFolder"), 1);
    EXPECT_EQ(List::findOrCreateByTitlePath(*connection, Playlist, { "Eighties", "Deeper", "Live" }, found),
        ListParentNotAFolder);
    EXPECT_EQ(paths(Playlist), (Parts { "Eighties;", "Rock;", "Rock;Eighties;", "Rock;Eighties;Live;" }));
    // Parent rows and the ancestor closure of both new levels.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListParentList WHERE listOriginId != listParentId"), 2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListHierarchy"), 3);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListHierarchy WHERE listId = " + std::to_string(rock->getId())), 2);

    const long long live = found.getId();
    ASSERT_EQ(List::findOrCreateByTitlePath(*connection, Playlist, { "Rock", "Eighties", "Live" }, found), Ok);
    EXPECT_EQ(found.getId(), live);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE type = 1"), 4);

    // Three new levels from nothing.
    ASSERT_EQ(List::findOrCreateByTitlePath(*connection, Crate, { "X", "Y", "Z" }, found), Ok);
    EXPECT_EQ(paths(Crate), (Parts { "X;", "X;Y;", "X;Y;Z;" }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListHierarchy WHERE listType = 4"), 3);
    EXPECT_EQ(List::findOrCreateByTitlePath(*connection, Crate, { "X", "" }, found), InvalidListPath);
}

TEST_F(ListStructure, OrderingsAndTheirShift)
{
    std::vector<std::shared_ptr<List>> lists;
    for (int i = 1; i <= 5; ++i) {
        lists.push_back(makeList(Playlist, "L" + std::to_string(i)));
        lists.back()->_ordering.setValue(i);
        ASSERT_EQ(lists.back()->update(), Ok);
    }
    auto observer = std::make_shared<listtest::ListObserver>();
    librarian->registerListChangeObserver(observer);
    int maximum = -7;
    ASSERT_EQ(List::getMaximumOrdering(*connection, Playlist, maximum), Ok);
    EXPECT_EQ(maximum, 5);
    maximum = -7;
    EXPECT_EQ(List::getMaximumOrdering(*connection, Crate, maximum), NoMoreRows);
    EXPECT_EQ(maximum, -7);
    EXPECT_EQ(List::getHighestChildOrder(*connection, lists[0]->getId(), Playlist, maximum), NoMoreRows);

    ASSERT_EQ(List::incrementOrdering(*connection, Playlist, 1, 3), Ok);
    EXPECT_EQ(observer->orderChanged.size(), 3u);
    List::Lists ordered;
    ASSERT_EQ(List::findAllOrderByOrderAscending(Playlist, *connection, ordered), Ok);
    std::vector<int> orderings;
    for (const auto& list : ordered)
        orderings.push_back(list->_ordering.getValue());
    EXPECT_EQ(orderings, (std::vector<int> { 1, 2, 4, 5, 6 }));

    ASSERT_EQ(List::incrementOrdering(*connection, Playlist, -1, 2, 4), Ok);
    ordered.clear();
    ASSERT_EQ(List::findAllOrderByIdAscending(Playlist, *connection, ordered), Ok);
    orderings.clear();
    for (const auto& list : ordered)
        orderings.push_back(list->_ordering.getValue());
    EXPECT_EQ(orderings, (std::vector<int> { 1, 1, 3, 5, 6 }));
    ordered.clear();
    ASSERT_EQ(List::findAll(Playlist, 3, 5, *connection, ordered), Ok);
    EXPECT_EQ(titles(ordered), (Parts { "L3", "L4" }));
}

// "A;B;", "a;b;" and "A%;" differ only in case or by a LIKE wildcard: every
// path operation keeps them apart.
TEST_F(ListStructure, PathsAreComparedExactly)
{
    auto upper = makeList(Playlist, "A");
    makeList(Playlist, "B", upper);
    makeList(Playlist, "Bx", upper);
    auto lower = makeList(Playlist, "a");
    makeList(Playlist, "b", lower);
    auto percent = makeList(Playlist, "A%");
    makeList(Playlist, "B", percent);
    makeList(Crate, "A");

    ASSERT_EQ(List::renameListByListPath(*connection, Playlist, { "A", "B" }, "C"), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "A%;", "A%;B;", "A;", "A;Bx;", "A;C;", "a;", "a;b;" }));
    ASSERT_EQ(List::removeListAndSubListsByListPath(*connection, Playlist, { "A" }), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "A%;", "A%;B;", "a;", "a;b;" }));
    EXPECT_EQ(paths(Crate), (Parts { "A;" }));
    ASSERT_EQ(List::updateListPathsFrom(*connection, Playlist, { "a" }, { "z" }), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "A%;", "A%;B;", "z;", "z;b;" }));
    ASSERT_EQ(List::removeListAndSubListsByListPath(*connection, Playlist, { "A_" }), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "A%;", "A%;B;", "z;", "z;b;" }));
    EXPECT_EQ(List::removeListAndSubListsByListPath(*connection, Playlist, {}), Ok);
    EXPECT_EQ(List::removeListAndSubListsByListPath(*connection, Playlist, { "x;" }), InvalidListPath);
}

TEST_F(ListStructure, RenameRewritesPathsBelowAndRefusesBadTitles)
{
    auto observer = std::make_shared<listtest::ListObserver>();
    librarian->getListStructureObservers().addObserver(observer);
    auto a = makeList(Playlist, "A");
    auto b = makeList(Playlist, "B", a);
    makeList(Playlist, "D", b);
    makeList(Playlist, "Taken", a);

    ASSERT_EQ(List::renameListByListPath(*connection, Playlist, { "A", "B" }, "C"), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "A;", "A;C;", "A;C;D;", "A;Taken;" }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE title = 'D'"), 1);
    EXPECT_FALSE(observer->titleChanged.empty());

    const QString before = dump();
    struct Case {
        Parts path;
        std::string title;
        EErrorCode code;
    };
    for (const Case& c :
        std::vector<Case> { { { "A", "C" }, "", InvalidListPath }, { { "A", "C" }, "x;y", InvalidListPath },
            { { "A", "C" }, "Taken", ConstraintViolation }, { { "A", "Missing" }, "New", NoMoreRows } })
        EXPECT_EQ(List::renameListByListPath(*connection, Playlist, c.path, c.title), c.code) << c.title;
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(List::renameListByListPath(*connection, Playlist, {}, "New"), Ok);
}

TEST_F(ListStructure, MoveTakesTheSubtreeAlong)
{
    auto r1 = makeList(Playlist, "R1");
    auto l = makeList(Playlist, "L", r1);
    auto s = makeList(Playlist, "S", l);
    auto t = makeList(Playlist, "T", s);
    auto r = makeList(Playlist, "R");
    auto p = makeList(Playlist, "P", r);

    ASSERT_EQ(List::moveListByIdToListById(*connection, l->getId(), Playlist, p->getId(), Playlist), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "R1;", "R;", "R;P;", "R;P;L;", "R;P;L;S;", "R;P;L;S;T;" }));
    EXPECT_EQ(
        sql("SELECT listParentId FROM ListParentList WHERE listOriginId = " + std::to_string(l->getId())), p->getId());
    auto hierarchyRow = [this](const std::shared_ptr<List>& from, const std::shared_ptr<List>& to) {
        return sql("SELECT COUNT(*) FROM ListHierarchy WHERE listId = " + std::to_string(from->getId())
            + " AND listIdChild = " + std::to_string(to->getId()));
    };
    for (const auto& below : { l, s, t }) {
        EXPECT_EQ(hierarchyRow(p, below), 1);
        EXPECT_EQ(hierarchyRow(r, below), 1);
        EXPECT_EQ(hierarchyRow(r1, below), 0);
    }
    EXPECT_EQ(hierarchyRow(l, s), 1);
    EXPECT_EQ(hierarchyRow(l, t), 1);
    EXPECT_EQ(hierarchyRow(s, t), 1);

    // Onto itself: a root again.
    ASSERT_EQ(List::moveListByIdToListById(*connection, l->getId(), Playlist, l->getId(), Playlist), Ok);
    EXPECT_EQ(paths(Playlist), (Parts { "L;", "L;S;", "L;S;T;", "R1;", "R;", "R;P;" }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListHierarchy WHERE listIdChild = " + std::to_string(l->getId())), 0);
    EXPECT_EQ(
        sql("SELECT listParentId FROM ListParentList WHERE listOriginId = " + std::to_string(l->getId())), l->getId());
}

TEST_F(ListStructure, RefusedMovesWriteNothing)
{
    auto l = makeList(Playlist, "L");
    auto s = makeList(Playlist, "S", l);
    auto t = makeList(Playlist, "T", s);
    auto crate = makeList(Crate, "Crate");
    const QString before = dump();
    struct Case {
        long long target;
        EListType targetType;
        EErrorCode code;
    };
    for (const Case& c :
        std::vector<Case> { { s->getId(), Playlist, InvalidValue }, { t->getId(), Playlist, InvalidValue },
            { crate->getId(), Crate, InvalidValue }, { 9999, Playlist, NoMoreRows } })
        EXPECT_EQ(List::moveListByIdToListById(*connection, l->getId(), Playlist, c.target, c.targetType), c.code)
            << c.target;
    EXPECT_EQ(List::moveListByIdToListById(*connection, 9999, Playlist, l->getId(), Playlist), NoMoreRows);
    EXPECT_EQ(dump(), before);
}

TEST_F(ListStructure, RemovesAllAndEmptyLists)
{
    auto folder = makeList(HistoryList, "Folder", nullptr, true);
    auto full = makeList(HistoryList, "Full", folder);
    makeList(HistoryList, "Empty");
    auto track = tracks(1).front();
    ASSERT_EQ(insert({ entry(*full, *track, 1) }), Ok);
    ASSERT_EQ(List::removeAllEmpty(HistoryList, *connection), Ok);
    EXPECT_EQ(paths(HistoryList), (Parts { "Folder;Full;" }));
    makeList(Playlist, "P");
    ASSERT_EQ(List::removeAll(HistoryList, *connection), Ok);
    EXPECT_TRUE(paths(HistoryList).empty());
    EXPECT_EQ(paths(Playlist), (Parts { "P;" }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 0);
}

} // namespace
