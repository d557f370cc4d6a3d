// The generic tree item: ownership, moves, rows, equality.
#include "treemodeltestsupport.h"

#include "library/models/modelitem.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

using treemodeltest::describe;
using treemodeltest::tree;

namespace
{

// Counts its own destruction.
class CountedItem : public ModelItem
{
public:
    explicit CountedItem(int& destroyed)
        : ModelItem({ QStringLiteral("counted") })
        , m_destroyed(destroyed)
    {
    }
    ~CountedItem() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(ModelItem, DestroyingAnItemDestroysItsSubtree)
{
    int destroyed = 0;
    {
        auto root = std::make_unique<ModelItem>();
        auto child = std::make_unique<CountedItem>(destroyed);
        child->appendChild(std::make_unique<CountedItem>(destroyed));
        root->appendChild(std::move(child));
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(ModelItem, RemovingChildrenHandsThemOverUndestroyed)
{
    int destroyed = 0;
    auto root = std::make_unique<ModelItem>();
    auto first = std::make_unique<CountedItem>(destroyed);
    ModelItem* firstPointer = first.get();
    root->appendChild(std::move(first));
    root->appendChild(std::make_unique<CountedItem>(destroyed));

    std::unique_ptr<ModelItem> taken = root->removeChild(firstPointer);
    EXPECT_EQ(taken.get(), firstPointer);
    EXPECT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->removeChild(firstPointer), nullptr);
    std::vector<std::unique_ptr<ModelItem>> rest = root->removeAllChildren();
    EXPECT_EQ(rest.size(), 1u);
    EXPECT_FALSE(root->hasChildren());
    EXPECT_EQ(destroyed, 0);

    root->appendChildren(std::move(rest));
    EXPECT_EQ(root->child(0)->parentItem(), root.get());
    root->destroyAllChildren();
    EXPECT_EQ(destroyed, 1);
}

TEST(ModelItem, MoveChildPutsTheChildInFrontOfTheOneAtTo)
{
    struct Case {
        int from;
        int to;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 2, "B A C D" },
        { 0, 4, "B C D A" },
        { 3, 1, "A D B C" },
        { 2, 0, "C A B D" },
        { 1, 1, "A B C D" },
        { 1, 2, "A B C D" },
        { 5, 0, "A B C D" },
    };
    for (const Case& c : cases) {
        auto root = tree(QStringLiteral("A B C D"));
        root->moveChild(c.from, c.to);
        EXPECT_EQ(describe(root.get()), QLatin1String(c.expected)) << c.from << " -> " << c.to;
    }
}

TEST(ModelItem, RowsAndChildLookups)
{
    auto root = tree(QStringLiteral("A(B) C"));
    ModelItem* c = root->child(1);
    EXPECT_EQ(root->row(), 0);
    EXPECT_EQ(c->row(), 1);
    EXPECT_EQ(root->child(0)->child(0)->row(), 0);

    const ModelItem unlisted({ QStringLiteral("X") }, root.get());
    EXPECT_EQ(unlisted.row(), -1);

    EXPECT_EQ(root->child(2), nullptr);
    const testsupport::LogCapture log;
    const ModelItem& constRoot = *root;
    EXPECT_EQ(constRoot.child(2), nullptr);
    EXPECT_EQ(log.messages(),
        QStringList {
            QStringLiteral("warning: Unable to provide ModelItem::child for index 2 child items size is only 2") });
}

TEST(ModelItem, ValuesAreRolePositions)
{
    ModelItem item({ QStringLiteral("id"), QStringLiteral("name") });
    EXPECT_EQ(item.dataSize(), 2);
    EXPECT_EQ(item.columnCount(), 2);
    EXPECT_EQ(item.data(1).toString(), QStringLiteral("name"));
    EXPECT_FALSE(item.data(2).isValid());
    EXPECT_FALSE(item.data(-1).isValid());
    item.setDataAt(1, QStringLiteral("renamed"));
    EXPECT_EQ(item.data(1).toString(), QStringLiteral("renamed"));
}

TEST(ModelItem, EqualityComparesValuesAndChildrenRowByRow)
{
    EXPECT_TRUE(*tree(QStringLiteral("A(B C) D")) == *tree(QStringLiteral("A(B C) D")));
    EXPECT_TRUE(*tree(QStringLiteral("A(B C) D")) != *tree(QStringLiteral("A(C B) D")));
    EXPECT_TRUE(*tree(QStringLiteral("A(B C) D")) != *tree(QStringLiteral("A(B C=Cee) D")));
    EXPECT_TRUE(*tree(QStringLiteral("A(B C) D")) != *tree(QStringLiteral("A(B C)")));
}

TEST(ModelItem, ItemFromIndex)
{
    treemodeltest::FreshTreeModel model;
    model.merge(tree(QStringLiteral("A")));
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(ModelItem::modelItemFromIndex(a, model.root()), model.root()->child(0));
    EXPECT_EQ(ModelItem::modelItemFromIndex(a, nullptr), nullptr);
    EXPECT_EQ(ModelItem::modelItemFromIndex(QModelIndex(), model.root()), nullptr);

    const testsupport::LogCapture log;
    EXPECT_EQ(ModelItem::modelItemFromIndex(model.createIndex(0, 0, nullptr), model.root()), nullptr);
    EXPECT_EQ(log.messages(), QStringList { QStringLiteral("critical: Invalid model item !!") });
}
