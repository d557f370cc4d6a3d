// The record classes describe the tables of a new library exactly as the
// schema creates them: same columns, order, types and flags.
#include "librarytestsupport.h"

#include "librarian/lists/list.h"
#include "librarian/schema.h"
#include "librarian/tracks/albumart.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

using namespace librarian;

namespace
{

class RecordsMatchTheSchema : public librariantest::StorageTest
{
protected:
    template <typename Record> void expectSameColumns()
    {
        auto connection = open(path("m.db"));
        const Record record;
        std::vector<const ValueBase*> plain;
        for (const ValueBase* column : record.columns())
            if (!column->isReference())
                plain.push_back(column);
        const auto schema = Schema::columnsOf(Record::kTableName);
        ASSERT_EQ(plain.size(), schema.size()) << Record::kTableName;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(Record::kTableName + "." + schema[i]->getColumnName());
            EXPECT_EQ(plain[i]->getTableName(), schema[i]->getTableName());
            EXPECT_EQ(plain[i]->getColumnName(), schema[i]->getColumnName());
            EXPECT_EQ(plain[i]->getTypeName(*connection), schema[i]->getTypeName(*connection));
            EXPECT_EQ(plain[i]->isPrimaryKey(), schema[i]->isPrimaryKey());
            EXPECT_EQ(plain[i]->isUnique(), schema[i]->isUnique());
            EXPECT_EQ(plain[i]->isWithIndex(), schema[i]->isWithIndex());
            EXPECT_EQ(plain[i]->isNullable(), schema[i]->isNullable());
            EXPECT_EQ(plain[i]->getConstraintsString(), schema[i]->getConstraintsString());
        }
    }
};

TEST_F(RecordsMatchTheSchema, TrackRecords)
{
    expectSameColumns<Track>();
    expectSameColumns<MetaData>();
    expectSameColumns<MetaDataInteger>();
    expectSameColumns<AlbumArt>();
    expectSameColumns<CopiedTrack>();
    expectSameColumns<List>();
}

} // namespace
