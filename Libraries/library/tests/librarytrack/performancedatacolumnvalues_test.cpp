// A performance-data column takes new bytes only when they differ.
#include "library/librarytrack/performancedatacolumnvalues.h"

#include <gtest/gtest.h>

namespace
{

namespace Columns = PerformanceDataColumns;

TEST(PerformanceDataColumns, StoresOnlyWhenTheBytesDiffer)
{
    librarian::ValueNullable<librarian::Bytes> column("PerformanceData", "quickCues");
    ASSERT_TRUE(column.isNull());
    EXPECT_TRUE(Columns::updateVectorValue(column, {}));
    EXPECT_TRUE(column.hasChanged()) << "a null column takes even empty bytes";
    EXPECT_FALSE(column.isNull());

    column.resetHasChanged();
    EXPECT_FALSE(Columns::updateVectorValueFromByteArray(column, QByteArray()));
    EXPECT_FALSE(column.hasChanged());

    const QByteArray blob = qCompress(QByteArray("cues"));
    EXPECT_TRUE(Columns::updateVectorValueFromByteArray(column, blob));
    EXPECT_TRUE(column.hasChanged());
    column.resetHasChanged();
    EXPECT_FALSE(Columns::updateVectorValueFromByteArray(column, blob)) << "same bytes twice";
    EXPECT_FALSE(column.hasChanged());

    QByteArray sameLength = blob;
    sameLength[sameLength.size() - 1] = char(sameLength[sameLength.size() - 1] ^ 1);
    EXPECT_TRUE(Columns::updateVectorValueFromByteArray(column, sameLength));
    EXPECT_TRUE(column.hasChanged());
}

} // namespace
