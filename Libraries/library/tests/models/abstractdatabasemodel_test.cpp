// The tree model's data, roles and lookups.
#include "treemodeltestsupport.h"

#include <gtest/gtest.h>

using namespace treemodeltest;

namespace
{

class DatabaseModel : public ::testing::Test
{
protected:
    void SetUp() override { model.merge(tree(QStringLiteral("A(B(C) D) E=Echo(F) G(B)"))); }

    QModelIndex at(const QString& path) const { return model.index(path.split(QLatin1Char('/'))); }

    FreshTreeModel model;
};

} // namespace

TEST_F(DatabaseModel, RolesAreValuePositions)
{
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.value(AbstractDatabaseModel::IdRole), QByteArrayLiteral("id"));
    EXPECT_EQ(names.value(AbstractDatabaseModel::DisplayRole), QByteArrayLiteral("display"));
    EXPECT_EQ(names.value(AbstractDatabaseModel::DevicePathRole), QByteArrayLiteral("devicePath"));
    EXPECT_EQ(names.size(), 3);

    const QModelIndex e = at(QStringLiteral("E"));
    EXPECT_EQ(model.data(e, AbstractDatabaseModel::IdRole).toString(), QStringLiteral("E"));
    EXPECT_EQ(model.data(e, AbstractDatabaseModel::DisplayRole).toString(), QStringLiteral("Echo"));
    const QMap<int, QVariant> values = model.itemData(e);
    EXPECT_EQ(values.keys(), (QList<int> { 0, 1, 2 }));
    EXPECT_EQ(values.value(1).toString(), QStringLiteral("Echo"));
}

TEST_F(DatabaseModel, DataOfBadRolesAndIndexesIsAnEmptyString)
{
    const QModelIndex e = at(QStringLiteral("E"));
    const struct {
        QModelIndex index;
        int role;
    } cases[] = {
        { e, Qt::UserRole },
        { e, -1 },
        { e, AbstractDatabaseModel::UserRole },
        { QModelIndex(), AbstractDatabaseModel::IdRole },
    };
    for (const auto& c : cases) {
        const QVariant value = model.data(c.index, c.role);
        EXPECT_TRUE(value.isValid()) << c.role;
        EXPECT_EQ(value.type(), QVariant::String) << c.role;
        EXPECT_TRUE(value.toString().isEmpty()) << c.role;
    }
}

TEST_F(DatabaseModel, SetDataNeedsOnlyAValuePosition)
{
    ModelItem* e = model.root()->child(1);
    e->setData({ QStringLiteral("E"), QStringLiteral("Echo"), QString(), QStringLiteral("own") });
    const QModelIndex index = at(QStringLiteral("E"));
    EXPECT_TRUE(model.setData(index, QStringLiteral("mine"), AbstractDatabaseModel::UserRole));
    EXPECT_EQ(e->data(AbstractDatabaseModel::UserRole).toString(), QStringLiteral("mine"));
    EXPECT_TRUE(model.hasData(index, AbstractDatabaseModel::UserRole));
    // Not in the role names, so data() does not answer it.
    EXPECT_TRUE(model.data(index, AbstractDatabaseModel::UserRole).toString().isEmpty());

    EXPECT_FALSE(model.setData(index, QStringLiteral("x"), 4));
    EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("x"), 0));
    EXPECT_FALSE(model.hasData(index, 4));
}

TEST_F(DatabaseModel, InvalidIndexCountsTopLevelRowsButHasNoChildren)
{
    EXPECT_EQ(model.rowCount(QModelIndex()), 3);
    EXPECT_FALSE(model.hasChildren(QModelIndex()));
    EXPECT_TRUE(model.hasChildren(at(QStringLiteral("A"))));
    EXPECT_FALSE(model.hasChildren(at(QStringLiteral("A/D"))));
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_FALSE(model.parent(at(QStringLiteral("A"))).isValid());
    EXPECT_EQ(model.parent(at(QStringLiteral("A/B/C"))), at(QStringLiteral("A/B")));
}

TEST_F(DatabaseModel, PathLookups)
{
    const QModelIndex root = model.index(QStringList());
    EXPECT_TRUE(root.isValid());
    EXPECT_EQ(root.internalPointer(), model.root());
    EXPECT_EQ(model.index(QStringList { QString() }), root);
    EXPECT_EQ(model.rowCount(root), 3);
    EXPECT_EQ(model.index(1, 0, root), at(QStringLiteral("E")));

    const struct {
        const char* path;
        const char* expected; // the id path found, "" for invalid
    } cases[] = {
        { "A", "A" },
        { "A/B/C", "A/B/C" },
        { "G/B", "G/B" },
        { "A/C", "" },
        { "X", "" },
        { "A/B/C/D", "" },
    };
    for (const auto& c : cases) {
        const QModelIndex found = at(QLatin1String(c.path));
        EXPECT_EQ(model.getPath(found, AbstractDatabaseModel::IdRole).join(QLatin1Char('/')), QLatin1String(c.expected))
            << c.path;
        EXPECT_EQ(found.isValid(), *c.expected != '\0') << c.path;
    }
}

TEST_F(DatabaseModel, SiblingsOfTheSameIdAreReachedThroughTheFirst)
{
    model.merge(tree(QStringLiteral("A(X=first X=second)")));
    // An empty level takes the fresh children as they are.
    ASSERT_EQ(model.rowCount(at(QStringLiteral("A"))), 2);
    EXPECT_EQ(
        model.data(at(QStringLiteral("A/X")), AbstractDatabaseModel::DisplayRole).toString(), QStringLiteral("first"));
    EXPECT_EQ(model.indexByData(QStringLiteral("X"), AbstractDatabaseModel::IdRole).row(), 0);
}

TEST_F(DatabaseModel, IndexByDataSearchesDepthFirst)
{
    EXPECT_EQ(model.indexByData(QStringLiteral("B"), AbstractDatabaseModel::IdRole), at(QStringLiteral("A/B")));
    EXPECT_EQ(model.indexByData(QStringLiteral("Echo"), AbstractDatabaseModel::DisplayRole), at(QStringLiteral("E")));
    EXPECT_EQ(model.indexByData(QStringLiteral("F"), AbstractDatabaseModel::IdRole), at(QStringLiteral("E/F")));
    EXPECT_FALSE(model.indexByData(QStringLiteral("Z"), AbstractDatabaseModel::IdRole).isValid());
    EXPECT_FALSE(model.indexByData(QStringLiteral("A"), -1).isValid());
    EXPECT_FALSE(model.indexByData(QVariant(), AbstractDatabaseModel::IdRole).isValid());
    EXPECT_FALSE(model.indexByData(QStringLiteral("A"), 7).isValid());
}

TEST_F(DatabaseModel, PathsNeverIncludeTheRoot)
{
    EXPECT_EQ(model.getPath(at(QStringLiteral("E")), AbstractDatabaseModel::DisplayRole),
        QStringList { QStringLiteral("Echo") });
    EXPECT_EQ(model.getPath(at(QStringLiteral("E/F")), AbstractDatabaseModel::DisplayRole),
        (QStringList { QStringLiteral("Echo"), QStringLiteral("F") }));
    EXPECT_TRUE(model.getPath(QModelIndex(), AbstractDatabaseModel::IdRole).isEmpty());
    EXPECT_TRUE(model.getPath(model.index(QStringList()), AbstractDatabaseModel::IdRole).isEmpty());
}

TEST_F(DatabaseModel, AncestryAndSharedRoots)
{
    const QModelIndex a = at(QStringLiteral("A"));
    const QModelIndex c = at(QStringLiteral("A/B/C"));
    const QModelIndex d = at(QStringLiteral("A/D"));
    const QModelIndex gb = at(QStringLiteral("G/B"));
    EXPECT_TRUE(model.haveSameRoot(c, d));
    EXPECT_FALSE(model.haveSameRoot(c, gb));
    EXPECT_FALSE(model.haveSameRoot(QModelIndex(), a));
    EXPECT_FALSE(model.haveSameRoot(a, QModelIndex()));

    EXPECT_TRUE(model.isDescendantOf(c, a));
    EXPECT_TRUE(model.isDescendantOf(a, a));
    EXPECT_FALSE(model.isDescendantOf(a, c));
    EXPECT_FALSE(model.isDescendantOf(gb, a));
    EXPECT_FALSE(model.isDescendantOf(QModelIndex(), a));
}

TEST_F(DatabaseModel, NamesOfSiblingsAndChildren)
{
    const QModelIndex a = at(QStringLiteral("A"));
    EXPECT_TRUE(model.hasSiblingWithName(a, QStringLiteral("Echo")));
    EXPECT_FALSE(model.hasSiblingWithName(a, QStringLiteral("A")));
    EXPECT_TRUE(model.hasSiblingWithName(at(QStringLiteral("A/B")), QStringLiteral("D")));
    EXPECT_FALSE(model.hasSiblingWithName(QModelIndex(), QStringLiteral("A")));

    EXPECT_TRUE(model.hasChildWithName(a, QStringLiteral("D")));
    EXPECT_FALSE(model.hasChildWithName(a, QStringLiteral("C")));
    EXPECT_FALSE(model.hasChildWithName(QModelIndex(), QStringLiteral("Echo")));
    EXPECT_TRUE(model.hasChildWithName(model.index(QStringList()), QStringLiteral("Echo")));
    EXPECT_TRUE(model.hasChildWithValues(a,
        { qMakePair(int(AbstractDatabaseModel::IdRole), QVariant(QStringLiteral("B"))),
            qMakePair(int(AbstractDatabaseModel::DisplayRole), QVariant(QStringLiteral("B"))) }));
    EXPECT_FALSE(model.hasChildWithValues(a,
        { qMakePair(int(AbstractDatabaseModel::IdRole), QVariant(QStringLiteral("B"))),
            qMakePair(int(AbstractDatabaseModel::DisplayRole), QVariant(QStringLiteral("D"))) }));
    EXPECT_FALSE(model.hasChildWithValues(a, {}));
    EXPECT_FALSE(model.hasChildWithValue(a, 9, QStringLiteral("B")));
}
