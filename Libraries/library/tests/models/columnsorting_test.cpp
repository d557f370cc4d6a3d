#include "collectionmodeltestsupport.h"

#include "library/models/abstractcollectioncontroller.h"
#include "library/models/modeltypes.h"

#include <QDataStream>

#include <gtest/gtest.h>

namespace
{

using Roles = AbstractCollectionModel::Roles;
using Sorting = AbstractCollectionModel::ColumnSorting;

const QString kKey = QStringLiteral("ColumnSortingCollection");

class ColumnSortingTest : public ::testing::Test
{
protected:
    void SetUp() override { registerModelMetaTypes(); }
    void storeRaw(const QVariant& value) { QSettings().setValue(kKey, value); }
    static QVariant pair(const QVariant& role, const QVariant& order) { return QVariantList { role, order }; }

    modeltest::PrivateSettings settings;
};

TEST_F(ColumnSortingTest, DefaultsWhenNothingIsStored)
{
    const Sorting desktop { { Roles::Artist, Qt::AscendingOrder }, { Roles::Album, Qt::AscendingOrder },
        { Roles::TrackNumber, Qt::AscendingOrder } };
    EXPECT_EQ(AbstractCollectionController::columnSorting(false, kKey), desktop);
    EXPECT_EQ(
        AbstractCollectionController::columnSorting(true, kKey), (Sorting { { Roles::Bpm, Qt::AscendingOrder } }));
}

TEST_F(ColumnSortingTest, StoredSortingIsReadBackFromTheFile)
{
    const Sorting sorting { { Roles::Genre, Qt::DescendingOrder }, { Roles::Song, Qt::AscendingOrder } };
    AbstractCollectionController::storeColumnSorting(sorting, kKey);
    EXPECT_EQ(AbstractCollectionController::columnSorting(false, kKey), sorting);
    // The stored form is a list of (role, order) lists of the two meta-types.
    const QVariantList stored = QSettings().value(kKey).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toList()[0].userType(), qMetaTypeId<Roles>());
    EXPECT_EQ(stored[0].toList()[1].userType(), qMetaTypeId<Qt::SortOrder>());
}

TEST_F(ColumnSortingTest, AnEmptySortingIsNeverWritten)
{
    const Sorting sorting { { Roles::Key, Qt::DescendingOrder } };
    AbstractCollectionController::storeColumnSorting(sorting, kKey);
    AbstractCollectionController::storeColumnSorting({}, kKey);
    EXPECT_EQ(AbstractCollectionController::columnSorting(false, kKey), sorting);
    AbstractCollectionController::storeColumnSorting({}, QStringLiteral("ColumnSortingOther"));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("ColumnSortingOther")));
}

TEST_F(ColumnSortingTest, MalformedOrUnknownValuesReadAsThePartSays)
{
    const QVariant artist = QVariant::fromValue(Roles::Artist);
    const QVariant ascending = QVariant::fromValue(Qt::AscendingOrder);
    const struct {
        const char* what;
        QVariant stored;
        Sorting expected;
    } cases[] = {
        { "unknown role dropped",
            QVariantList { pair(QVariant::fromValue(Roles(300)), ascending), pair(artist, ascending) },
            { { Roles::Artist, Qt::AscendingOrder } } },
        { "End is no role", QVariantList { pair(QVariant::fromValue(Roles::End), ascending) }, {} },
        { "unknown order dropped", QVariantList { pair(artist, 2), pair(QVariant::fromValue(Roles::Year), 1) },
            { { Roles::Year, Qt::DescendingOrder } } },
        { "three-element entry", QVariantList { pair(artist, ascending), QVariantList { artist, ascending, 1 } }, {} },
        { "entry is no list", QVariantList { pair(artist, ascending), artist }, {} },
        { "order is no number", QVariantList { pair(artist, QStringLiteral("up")) }, {} },
        { "value is no list", QVariant(QStringLiteral("artist")), {} },
        { "empty list", QVariantList {}, {} },
    };
    for (const auto& c : cases) {
        storeRaw(c.stored);
        EXPECT_EQ(AbstractCollectionController::columnSorting(false, kKey), c.expected) << c.what;
    }
}

TEST_F(ColumnSortingTest, EnumerationsStreamAs32BitIntegers)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(Roles::TrackNumber) << QVariant::fromValue(Qt::DescendingOrder);
    }
    EXPECT_TRUE(bytes.contains("AbstractCollectionModel::Roles"));
    EXPECT_TRUE(bytes.contains("Qt::SortOrder"));
    EXPECT_TRUE(bytes.contains(QByteArray("Roles", 5) + QByteArray("\0\0\0\x01\x0a", 5)));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\0\0\0\x01", 4)));
    QDataStream in(bytes);
    QVariant role;
    QVariant order;
    in >> role >> order;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(role.value<Roles>(), Roles::TrackNumber);
    EXPECT_EQ(order.value<Qt::SortOrder>(), Qt::DescendingOrder);
}

} // namespace
