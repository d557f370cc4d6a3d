// The list structure tree: children, title matches, the accessors of a node
// with and without a list, and ownership of the subtree.
#include "listtestsupport.h"

#include "librarian/lists/liststructurenode.h"

using namespace librarian;

namespace
{

class StructureNode : public listtest::ListTest
{
};

TEST_F(StructureNode, RootHasFixedValues)
{
    const ListStructureNode root;
    EXPECT_EQ(root.getChild(0), nullptr);
    EXPECT_EQ(root.getParent(), nullptr);
    EXPECT_EQ(root.getId(), -1);
    EXPECT_EQ(root.getUniqueId(), -1);
    EXPECT_EQ(root.getListType(), 0);
    EXPECT_EQ(root.getTrackCount(), 0);
    EXPECT_EQ(root.getOrdering(), 0);
    EXPECT_FALSE(root.isFolder());
    EXPECT_EQ(root.getTitle(), "");
    EXPECT_EQ(root.getPath(), "");
    EXPECT_FALSE(root.hasChild(""));
}

TEST_F(StructureNode, ChildrenAndTitles)
{
    auto folder = makeList(Playlist, "Sets", nullptr, true);
    auto friday = makeList(Playlist, "Friday", folder);
    ListStructureNode root;
    ListStructureNode* sets = root.addChildNode(std::make_unique<ListStructureNode>(folder, &root));
    ListStructureNode* child = sets->addChildNode(std::make_unique<ListStructureNode>(friday, sets));
    EXPECT_EQ(root.getNumberOfChildNodes(), 1u);
    EXPECT_EQ(root.getChild(0), sets);
    EXPECT_EQ(root.getChild(1), nullptr);
    EXPECT_EQ(sets->getChild(0), child);
    EXPECT_EQ(child->getParent(), sets);

    // The same pointer again changes nothing; the same list in a new node is added.
    root.addChildNode(std::unique_ptr<ListStructureNode>(sets));
    EXPECT_EQ(root.getNumberOfChildNodes(), 1u);
    root.addChildNode(std::make_unique<ListStructureNode>(folder, &root));
    EXPECT_EQ(root.getNumberOfChildNodes(), 2u);

    EXPECT_TRUE(root.hasChild("Sets"));
    EXPECT_FALSE(root.hasChild("sets"));
    EXPECT_FALSE(root.hasChild("Sets "));
    EXPECT_FALSE(root.hasChild(""));
    root.addChildNode(std::make_unique<ListStructureNode>());
    EXPECT_TRUE(root.hasChild(""));

    EXPECT_EQ(sets->getTitle(), "Sets");
    EXPECT_EQ(child->getPath(), "Sets;Friday;");
    EXPECT_EQ(child->getId(), friday->getId());
    EXPECT_EQ(child->getListType(), Playlist);
    EXPECT_TRUE(sets->isFolder());
    EXPECT_EQ(child->getUniqueId(), database->convertIdToUniqueListId(friday->getId(), Playlist));
}

TEST_F(StructureNode, ClosedLibraryGivesNoUniqueId)
{
    auto list = std::make_shared<List>();
    list->_id.setValue(12);
    list->_type.setValue(Crate);
    {
        auto library = this->library("Other", NormalDatabase);
        list->setDatabase(library);
    }
    const ListStructureNode node(list, nullptr);
    EXPECT_EQ(node.getId(), 12);
    EXPECT_EQ(node.getUniqueId(), -1);
}

TEST_F(StructureNode, DestroyingTheRootReleasesEveryList)
{
    auto kept = makeList(Crate, "Kept");
    std::weak_ptr<List> released;
    {
        auto transient = std::make_shared<List>();
        released = transient;
        auto root = std::make_unique<ListStructureNode>();
        ListStructureNode* node = root->addChildNode(std::make_unique<ListStructureNode>(kept, root.get()));
        node->addChildNode(std::make_unique<ListStructureNode>(transient, node));
    }
    EXPECT_TRUE(released.expired());
    EXPECT_EQ(kept.use_count(), 1);
}

} // namespace
