// The performance-data record on a library's p.db: finding, creating,
// saving and updating (whole, or only the changed columns), bulk updates of
// the changed columns inside and outside a caller's transaction, unanalysed
// tracks and removal; NULL and empty blobs differ.
#include "listtestsupport.h"

#include "librarian/perfdata/performancedata.h"

using namespace librarian;

namespace
{

class PerformanceDataRecord : public listtest::ListTest
{
protected:
    void SetUp() override
    {
        listtest::ListTest::SetUp();
        performance = database->getDatabaseConnectionPerformanceData();
        ASSERT_TRUE(performance);
    }
    void TearDown() override
    {
        performance.reset();
        listtest::ListTest::TearDown();
    }

    std::shared_ptr<PerformanceData> record(long long id, bool analysed = false)
    {
        auto data = std::make_shared<PerformanceData>();
        data->setId(id);
        data->_isAnalyzed.setValue(analysed);
        return data;
    }

    QString pcli(const QString& query)
    {
        return librariantest::sqliteCli(QString::fromStdString(database->getPathOfFile(PerformanceDataSchema)), query);
    }

    std::shared_ptr<DatabaseConnectionInterface> performance;
};

TEST_F(PerformanceDataRecord, NewRecordsStoreNullBlobsAndEmptyBlobsApart)
{
    auto data = record(5, true);
    data->_loops.setValue(Bytes {});
    data->_beatData.setValue(Bytes { 1, 2, 3 });
    ASSERT_EQ(data->save(*performance), Ok);
    EXPECT_FALSE(data->_loops.hasChanged());
    EXPECT_EQ(pcli("SELECT id, isAnalyzed, isRendered, typeof(trackData), typeof(loops), length(loops), hex(beatData), "
                   "hasSeratoValues, hasRekordboxValues, hasTraktorValues FROM PerformanceData"),
        "5|1|0|null|blob|0|010203|0|0|0");

    PerformanceData found;
    ASSERT_EQ(PerformanceData::findById(5, *performance, found), Ok);
    EXPECT_FALSE(found._loops.isNull());
    EXPECT_TRUE(found._loops.getValue().empty());
    EXPECT_TRUE(found._trackData.isNull());
    EXPECT_EQ(found._beatData.getValue(), (Bytes { 1, 2, 3 }));
    EXPECT_TRUE(found._isAnalyzed.getValue());
    for (const ValueBase* column : found.columns())
        EXPECT_FALSE(column->hasChanged()) << column->getColumnName();
}

TEST_F(PerformanceDataRecord, FindingAMissingRow)
{
    PerformanceData data;
    data._quickCues.setValue(Bytes { 9 });
    EXPECT_EQ(PerformanceData::findById(8, *performance, data), NoMoreRows);
    EXPECT_EQ(data.getId(), 8);
    EXPECT_EQ(data._quickCues.getValue(), (Bytes { 9 })) << "the other columns stay";
    PerformanceData fresh;
    EXPECT_EQ(PerformanceData::findByIdOrCreateNewEntry(8, *performance, fresh), Ok);
    EXPECT_EQ(fresh.getId(), 8);
    EXPECT_EQ(pcli("SELECT COUNT(*) FROM PerformanceData"), "0") << "nothing is written";
    ASSERT_EQ(fresh.save(*performance), Ok);
    EXPECT_EQ(pcli("SELECT COUNT(*) FROM PerformanceData"), "1");
}

TEST_F(PerformanceDataRecord, SaveUpdatesAnExistingRowOnlyWhenChanged)
{
    ASSERT_EQ(record(3)->save(*performance), Ok);
    PerformanceData data;
    ASSERT_EQ(PerformanceData::findById(3, *performance, data), Ok);
    ASSERT_EQ(pcli("UPDATE PerformanceData SET isRendered = 1"), "");
    EXPECT_EQ(data.save(*performance), Ok);
    EXPECT_EQ(pcli("SELECT isRendered FROM PerformanceData"), "1") << "nothing changed, no UPDATE";
    data._overviewWaveFormData.setValue(Bytes { 7 });
    ASSERT_EQ(data.save(*performance), Ok);
    EXPECT_EQ(pcli("SELECT isRendered || '|' || hex(overviewWaveFormData) FROM PerformanceData"), "0|07")
        << "every column is written";

    // Only what this record changed, over what another program stored since.
    ASSERT_EQ(pcli("UPDATE PerformanceData SET isRendered = 1"), "");
    data._loops.setValue(Bytes { 5 });
    ASSERT_EQ(data.saveChangedColumns(*performance), Ok);
    EXPECT_FALSE(data._loops.hasChanged());
    EXPECT_EQ(pcli("SELECT isRendered || '|' || hex(overviewWaveFormData) || '|' || hex(loops) FROM PerformanceData"),
        "1|07|05");
    ASSERT_EQ(record(4, true)->saveChangedColumns(*performance), Ok);
    EXPECT_EQ(pcli("SELECT isAnalyzed FROM PerformanceData WHERE id = 4"), "1") << "a record without a row goes in";
    // One made for a new row that another save made meanwhile: its changes
    // go over that row, and nothing of it is left to save.
    PerformanceData made;
    made.setId(4);
    made._loops.setValue(Bytes { 9 });
    ASSERT_EQ(made.saveChangedColumns(*performance), Ok);
    EXPECT_EQ(pcli("SELECT isAnalyzed || '|' || hex(loops) FROM PerformanceData WHERE id = 4"), "1|09");
    for (const ValueBase* column : made.columns())
        EXPECT_FALSE(column->hasChanged()) << column->getColumnName();

    PerformanceData keyless;
    EXPECT_EQ(keyless.save(*performance), PrimaryKeyMissing);
}

TEST_F(PerformanceDataRecord, CopyingDataMarksWhatDiffers)
{
    PerformanceData target;
    target.setId(1);
    target._loops.setValue(Bytes { 1 });
    target._isAnalyzed.setValue(true);
    for (ValueBase* column : target.columns())
        column->resetHasChanged();
    PerformanceData source;
    source.setId(2);
    source._isAnalyzed.setValue(true);
    target.copyDataFrom(source);
    EXPECT_EQ(target.getId(), 1);
    EXPECT_TRUE(target._loops.isNull());
    EXPECT_TRUE(target._loops.hasChanged());
    EXPECT_FALSE(target._isAnalyzed.hasChanged());
    EXPECT_FALSE(target._id.hasChanged());
    target.copyDataFrom(target);

    PerformanceData same;
    same.setId(1);
    same.copyDataFrom(target);
    EXPECT_FALSE(same._loops.hasChanged()) << "null against null";
    EXPECT_TRUE(same._isAnalyzed.hasChanged());
}

// A shared record takes another's data only once its row stored it.
TEST_F(PerformanceDataRecord, SavingDataOfAnotherRecordTakesItOnlyOnceStored)
{
    ASSERT_EQ(record(1)->save(*performance), Ok);
    PerformanceData shared;
    ASSERT_EQ(PerformanceData::findById(1, *performance, shared), Ok);
    PerformanceData source;
    source.setId(2);
    source._quickCues.setValue(Bytes { 4, 5 });
    ASSERT_EQ(pcli("UPDATE PerformanceData SET beatData = x'0708'"), "");

    ASSERT_EQ(
        pcli("CREATE TRIGGER refuse BEFORE UPDATE ON PerformanceData BEGIN SELECT RAISE(ABORT, 'refused'); END"), "");
    EXPECT_NE(shared.saveDataFrom(source, *performance), Ok);
    EXPECT_TRUE(shared._quickCues.isNull()) << "a refused store leaves the record as it was";
    for (const ValueBase* column : shared.columns())
        EXPECT_FALSE(column->hasChanged()) << column->getColumnName();
    EXPECT_EQ(pcli("SELECT typeof(quickCues) FROM PerformanceData"), "null");

    ASSERT_EQ(pcli("DROP TRIGGER refuse"), "");
    ASSERT_EQ(shared.saveDataFrom(source, *performance), Ok);
    EXPECT_EQ(shared.getId(), 1);
    EXPECT_EQ(shared._quickCues.getValue(), (Bytes { 4, 5 }));
    for (const ValueBase* column : shared.columns())
        EXPECT_FALSE(column->hasChanged()) << column->getColumnName();
    EXPECT_EQ(pcli("SELECT id || '|' || hex(quickCues) || '|' || hex(beatData) FROM PerformanceData"), "1|0405|0708")
        << "only what differs is written";
}

TEST_F(PerformanceDataRecord, BulkUpdateIsAllOrNothingAndNestsInTheCallersTransaction)
{
    std::vector<std::shared_ptr<PerformanceData>> records = { record(1), record(2), record(3) };
    for (const auto& data : records)
        ASSERT_EQ(data->save(*performance), Ok);
    EXPECT_EQ(PerformanceData::updateChangedColumns(*performance, {}), Ok);

    // Another program stores a grid after the records were read: the batch
    // writes only what it changed.
    ASSERT_EQ(pcli("UPDATE PerformanceData SET beatData = x'0708'"), "");
    for (const auto& data : records)
        data->_isAnalyzed.setValue(true);
    ASSERT_EQ(PerformanceData::updateChangedColumns(*performance, records), Ok);
    EXPECT_EQ(pcli("SELECT group_concat(isAnalyzed || hex(beatData)) FROM PerformanceData"), "10708,10708,10708");

    for (const auto& data : records)
        data->_isAnalyzed.setValue(false);
    ASSERT_EQ(performance->beginTransaction(), Ok);
    ASSERT_EQ(PerformanceData::updateChangedColumns(*performance, records), Ok);
    EXPECT_TRUE(performance->isInTransaction());
    EXPECT_FALSE(records[0]->_isAnalyzed.hasChanged());
    ASSERT_EQ(performance->rollbackTransaction(), Ok);
    EXPECT_EQ(pcli("SELECT SUM(isAnalyzed) FROM PerformanceData"), "3") << "the caller's rollback undoes it";

    ASSERT_EQ(pcli("CREATE TRIGGER refuse BEFORE UPDATE ON PerformanceData WHEN OLD.id = 2 BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END"),
        "");
    for (const auto& data : records)
        data->_isRendered.setValue(true);
    EXPECT_NE(PerformanceData::updateChangedColumns(*performance, records), Ok);
    EXPECT_EQ(pcli("SELECT SUM(isRendered) FROM PerformanceData"), "0") << "the first update is rolled back too";
    EXPECT_TRUE(records[0]->_isRendered.hasChanged());
    EXPECT_FALSE(performance->isInTransaction());
}

TEST_F(PerformanceDataRecord, UnanalysedTracksAndRemoval)
{
    for (int id = 1; id <= 5; ++id)
        ASSERT_EQ(record(id, id % 2 == 0)->save(*performance), Ok);
    std::vector<long long> ids = { 42 };
    ASSERT_EQ(PerformanceData::findAllUnanalyzed(*performance, ids), Ok);
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (std::vector<long long> { 42, 1, 3, 5 })) << "appended";

    ASSERT_EQ(PerformanceData::remove(*performance, { 1, 2, 4 }), Ok);
    EXPECT_EQ(pcli("SELECT group_concat(id) FROM PerformanceData"), "3,5");
    ASSERT_EQ(PerformanceData::remove(*performance, {}), Ok);
    EXPECT_EQ(pcli("SELECT COUNT(*) FROM PerformanceData"), "2");

    ASSERT_EQ(pcli("UPDATE PerformanceData SET isAnalyzed = 1"), "");
    ids.clear();
    ASSERT_EQ(PerformanceData::findAllUnanalyzed(*performance, ids), Ok);
    EXPECT_TRUE(ids.empty());
}

} // namespace
