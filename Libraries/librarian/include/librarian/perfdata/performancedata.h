#pragma once
// A track's analysis record: the row of "PerformanceData" in a library's
// performance-data file, keyed by the track's row id in the meta-data file.
// It holds the analysed and rendered flags, the encoded analysis blobs
// (stored and compared as opaque bytes) and where imported cue positions
// came from.
//
// Design notes:
// - A blob is NULL or a byte vector; an empty vector is stored as an empty
//   blob and reads back as one, distinct from NULL.
// - The bulk update runs in a savepoint: inside a caller's transaction it
//   nests, without one it is a transaction of its own; all rows or none.

#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class PerformanceData : public MappingClass<PerformanceData>
{
public:
    static constexpr bool kKeepsEmptyBlobs = true;

    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameIsAnalyzed;
    static const std::string kColumnNameIsRendered;
    static const std::string kColumnNameTrackData;
    static const std::string kColumnNameHighResolutionWaveFormData;
    static const std::string kColumnNameOverviewWaveFormData;
    static const std::string kColumnNameBeatData;
    static const std::string kColumnNameQuickCues;
    static const std::string kColumnNameLoops;
    static const std::string kColumnNameHasSeratoValues;
    static const std::string kColumnNameHasRekordboxValues;
    static const std::string kColumnNameHasTraktorValues;

    static std::vector<ColumnAccessor> initOffsets();

    // Id null, flags false, blobs null.
    PerformanceData();

    // Reads the row of the track id into the record (which takes the id):
    // NoMoreRows when there is none.
    static EErrorCode findById(long long id, DatabaseConnectionInterface& connection, PerformanceData& out);
    // The same, but a missing row is Ok: the record then stands for a new
    // row of that id, not yet stored.
    static EErrorCode findByIdOrCreateNewEntry(
        long long id, DatabaseConnectionInterface& connection, PerformanceData& out);
    // Deletes the rows of the ids in one statement.
    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    // Appends the ids of the rows not analysed yet.
    static EErrorCode findAllUnanalyzed(DatabaseConnectionInterface& connection, std::vector<long long>& out);
    // Writes the columns each record changed into its row, all records or
    // none (a refused batch keeps the changed marks): records read some time
    // ago leave what another save stored since in the columns they did not
    // change.
    static EErrorCode updateChangedColumns(
        DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<PerformanceData>>& records);

    // Updates the row of this id when one exists, else inserts it.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    // Writes the record into its row when any column changed.
    EErrorCode update(DatabaseConnectionInterface& connection);
    // Writes only the columns this record changed into its row (a record
    // without a row is inserted whole): what another save stored since it
    // was read stays in the others.
    EErrorCode saveChangedColumns(DatabaseConnectionInterface& connection);
    // Takes every column but the id from the other record, marking changed
    // what differs.
    void copyDataFrom(const PerformanceData& other);
    // Writes what differs from the other record (and what this one changed)
    // into this record's row, as saveChangedColumns does; the record takes
    // the other's columns only once they are stored, and is left as it was
    // where the row refuses them.
    EErrorCode saveDataFrom(const PerformanceData& other, DatabaseConnectionInterface& connection);

    // The columns marked changed, the id aside.
    std::vector<ValueBase*> changedColumns();

    long long getId() const { return _id.getValue(); }
    void setId(long long id) { _id.setValue(id); }

    ValuePrimaryKey<long long> _id;
    Value<bool> _isAnalyzed;
    Value<bool> _isRendered;
    ValueNullable<Bytes> _trackData;
    ValueNullable<Bytes> _highResolutionWaveFormData;
    ValueNullable<Bytes> _overviewWaveFormData;
    ValueNullable<Bytes> _beatData;
    ValueNullable<Bytes> _quickCues;
    ValueNullable<Bytes> _loops;
    Value<bool> _hasSeratoValues;
    Value<bool> _hasRekordboxValues;
    Value<bool> _hasTraktorValues;
};

} // namespace librarian
