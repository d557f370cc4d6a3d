// The list tree in its two link tables: the ancestor closure and the one
// parent row of every list.
#include "listtestsupport.h"

using namespace librarian;

namespace
{

using Keys = std::vector<ListHierarchy::ListKey>;

class ListTree : public listtest::ListTest
{
protected:
    // Crates X > Y > Z along one path.
    void SetUp() override
    {
        listtest::ListTest::SetUp();
        x = makeList(Crate, "X", nullptr, true);
        y = makeList(Crate, "Y", x, true);
        z = makeList(Crate, "Z", y);
    }

    QString hierarchyRows()
    {
        return cli("SELECT listId || '>' || listIdChild FROM ListHierarchy ORDER BY listId, listIdChild");
    }
    static Keys sorted(Keys keys)
    {
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    ListHierarchy::ListKey key(const std::shared_ptr<List>& list) { return { list->getId(), list->getType() }; }

    std::shared_ptr<List> x, y, z;
};

TEST_F(ListTree, AncestorClosure)
{
    EXPECT_EQ(hierarchyRows(), "1>2\n1>3\n2>3");
    Keys keys = { { 99, Playlist } };
    ASSERT_EQ(ListHierarchy::findAllChildrenOfListById(*connection, x->getId(), Crate, keys), Ok);
    EXPECT_EQ(sorted(keys), (Keys { key(y), key(z) }));
    ASSERT_EQ(ListHierarchy::findAllListIdsWhereListIdChildIs(*connection, z->getId(), Crate, keys), Ok);
    EXPECT_EQ(sorted(keys), (Keys { key(x), key(y) }));
    ASSERT_EQ(ListHierarchy::findAllListIdsWhereListIdChildIs(*connection, z->getId(), Playlist, keys), Ok);
    EXPECT_TRUE(keys.empty()) << "the ancestors' type is compared";
    keys = { { 99, Playlist } };
    ASSERT_EQ(ListHierarchy::findAllChildrenOfListById(*connection, z->getId(), Crate, keys), Ok);
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(ListHierarchy::findAllListIdsWhereListIdChildIs(*connection, x->getId(), Crate, keys), Ok);
    EXPECT_TRUE(keys.empty()) << "a root has no ancestor";
}

TEST_F(ListTree, RowsAreWrittenOnceAndNeverToThemselves)
{
    ListHierarchy again;
    again._listId.setValue(x->getId());
    again._listType.setValue(Crate);
    again._listIdChild.setValue(y->getId());
    again._listTypeChild.setValue(Crate);
    ASSERT_EQ(again.save(*connection), Ok);
    ASSERT_EQ(ListHierarchy::addListByListIdToListsByListIds(
                  *connection, y->getId(), Crate, { key(z), { y->getId(), Playlist } }),
        Ok);
    EXPECT_EQ(hierarchyRows(), "1>2\n1>3\n2>3");
    EXPECT_EQ(ListHierarchy::addListByListIdToListsByListIds(*connection, x->getId(), Crate, {}), Ok);
}

TEST_F(ListTree, AddingBelowSeveralListsIsAllOrNothing)
{
    auto w = makeList(Crate, "W");
    EXPECT_EQ(ListHierarchy::addListByListIdToListsByListIds(
                  *connection, w->getId(), Crate, { key(x), { 404, Crate }, key(y) }),
        ConstraintViolation);
    EXPECT_EQ(hierarchyRows(), "1>2\n1>3\n2>3");
}

TEST_F(ListTree, RemovingAncestorRows)
{
    ASSERT_EQ(ListHierarchy::removeByListIdChildAndNotListId(*connection, z->getId(), Crate, x->getId(), Crate), Ok);
    EXPECT_EQ(hierarchyRows(), "1>2\n1>3");
    ASSERT_EQ(ListHierarchy::removeByListIdChildListTypeChild(*connection, y->getId(), Crate), Ok);
    EXPECT_EQ(hierarchyRows(), "1>3");
    ASSERT_EQ(exec("DELETE FROM List WHERE id = " + std::to_string(x->getId())), Ok);
    EXPECT_EQ(hierarchyRows(), "");
}

TEST_F(ListTree, DeletingAMiddleListTakesItsRowsOnBothSides)
{
    ASSERT_EQ(exec("DELETE FROM List WHERE id = " + std::to_string(y->getId())), Ok);
    EXPECT_EQ(hierarchyRows(), "1>3");
    EXPECT_EQ(cli("SELECT listOriginId || '<' || listParentId FROM ListParentList ORDER BY listOriginId"), "1<1")
        << "the parent rows of Y and of Z (whose parent was Y) went with it";
}

TEST_F(ListTree, OneParentRowPerList)
{
    EXPECT_EQ(
        cli("SELECT listOriginId || '<' || listParentId FROM ListParentList ORDER BY listOriginId"), "1<1\n2<1\n3<2");
    ListParentList parent;
    parent._listOriginId.setValue(z->getId());
    parent._listOriginType.setValue(Crate);
    parent._listParentId.setValue(y->getId());
    parent._listParentType.setValue(Crate);
    ASSERT_EQ(parent.save(*connection), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListParentList"), 3) << "an equal row is not written twice";

    // Moving Z under X: the old row goes first.
    ASSERT_EQ(ListParentList::removeByListOrigin(*connection, z->getId(), Crate), Ok);
    parent._listParentId.setValue(x->getId());
    ASSERT_EQ(parent.save(*connection), Ok);
    EXPECT_EQ(cli("SELECT listParentId FROM ListParentList WHERE listOriginId = 3"), "1");

    ListParentList found;
    ASSERT_EQ(ListParentList::findByListOriginId(*connection, z->getId(), found), Ok);
    EXPECT_EQ(found._listOriginId.getValue(), z->getId());
    EXPECT_EQ(found._listParentId.getValue(), x->getId());
    EXPECT_EQ(found._listOriginType.getValue(), 0) << "the types are not copied";
    EXPECT_EQ(ListParentList::findByListOriginId(*connection, 404, found), NoMoreRows);

    ListParentList second = parent;
    second._listParentId.setValue(y->getId());
    ASSERT_EQ(second.save(*connection), Ok) << "a second parent is stored beside the first";
    ListParentList untouched;
    EXPECT_EQ(ListParentList::findByListOriginId(*connection, z->getId(), untouched), MoreThanOneRow);
    EXPECT_EQ(untouched._listParentId.getValue(), 0);

    auto memory = open(":memory:");
    EXPECT_EQ(ListParentList::findByListOriginId(*memory, 1, found), NoDatabase);
}

} // namespace
