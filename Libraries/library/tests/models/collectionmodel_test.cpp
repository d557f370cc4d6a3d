#include "collectionmodeltestsupport.h"

#include <gtest/gtest.h>

namespace
{

using Roles = AbstractCollectionModel::Roles;

TEST(CollectionModel, RolesRunWithoutGapsFrom257To291)
{
    EXPECT_EQ(int(Roles::Song), 257);
    EXPECT_EQ(int(Roles::BpmAnalyzed), 265);
    EXPECT_EQ(int(Roles::TrackNumber), 266);
    EXPECT_EQ(int(Roles::IsZvx7000Compatible), 290);
    EXPECT_EQ(int(Roles::FileBytes), 291);
    EXPECT_EQ(int(Roles::End), 292);
    EXPECT_EQ(AbstractCollectionModel::kRoleNames.size(), 35);
    for (int role = int(Roles::Song); role <= int(Roles::FileBytes); ++role)
        EXPECT_TRUE(AbstractCollectionModel::kRoleNames.contains(role)) << role;
    EXPECT_FALSE(AbstractCollectionModel::kRoleNames.contains(int(Roles::End)));
}

TEST(CollectionModel, KeyForRoleUsesTheRoleNamesNotTheMemberNames)
{
    const struct {
        const char* name;
        int role;
    } cases[] = {
        { "song", 257 },
        { "analyzed", 265 },
        { "track", 266 },
        { "hasPerformanceDataOfPackedTrackChanged", 288 },
        { "isZvx7000Compatible", 290 },
        { "fileBytes", 291 },
        { "bpmAnalyzed", 0 },
        { "trackNumber", 0 },
        { "Song", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbstractCollectionModel::keyForRole(QString::fromUtf8(c.name)), c.role) << c.name;
}

TEST(CollectionModel, IsAFlatSelectableTable)
{
    modeltest::TitleTable table(3);
    EXPECT_EQ(table.roleNames(), AbstractCollectionModel::kRoleNames);
    EXPECT_EQ(table.columnCount(), 1);
    const QModelIndex beyond = table.index(10, 0);
    EXPECT_TRUE(beyond.isValid());
    EXPECT_EQ(beyond.row(), 10);
    EXPECT_FALSE(table.data(beyond, int(Roles::Song)).isValid());
    EXPECT_FALSE(table.parent(table.index(1, 0)).isValid());
    EXPECT_EQ(int(table.flags(table.index(1, 0))), 33);
    EXPECT_EQ(table.data(table.index(1, 0), int(Roles::Song)).toString(), QStringLiteral("Track 2"));
}

} // namespace
