#include "librarian/perfdata/performancedata.h"

#include "librarian/statementinterface.h"

#include <iostream>

namespace librarian
{

const std::string PerformanceData::kTableName = "PerformanceData";
const std::string PerformanceData::kColumnNameId = "id";
const std::string PerformanceData::kColumnNameIsAnalyzed = "isAnalyzed";
const std::string PerformanceData::kColumnNameIsRendered = "isRendered";
const std::string PerformanceData::kColumnNameTrackData = "trackData";
const std::string PerformanceData::kColumnNameHighResolutionWaveFormData = "highResolutionWaveFormData";
const std::string PerformanceData::kColumnNameOverviewWaveFormData = "overviewWaveFormData";
const std::string PerformanceData::kColumnNameBeatData = "beatData";
const std::string PerformanceData::kColumnNameQuickCues = "quickCues";
const std::string PerformanceData::kColumnNameLoops = "loops";
const std::string PerformanceData::kColumnNameHasSeratoValues = "hasSeratoValues";
const std::string PerformanceData::kColumnNameHasRekordboxValues = "hasRekordboxValues";
const std::string PerformanceData::kColumnNameHasTraktorValues = "hasTraktorValues";

PerformanceData::PerformanceData()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, false, false)
    , _isAnalyzed(staticNames<&kTableName, &kColumnNameIsAnalyzed>)
    , _isRendered(staticNames<&kTableName, &kColumnNameIsRendered>)
    , _trackData(staticNames<&kTableName, &kColumnNameTrackData>)
    , _highResolutionWaveFormData(staticNames<&kTableName, &kColumnNameHighResolutionWaveFormData>)
    , _overviewWaveFormData(staticNames<&kTableName, &kColumnNameOverviewWaveFormData>)
    , _beatData(staticNames<&kTableName, &kColumnNameBeatData>)
    , _quickCues(staticNames<&kTableName, &kColumnNameQuickCues>)
    , _loops(staticNames<&kTableName, &kColumnNameLoops>)
    , _hasSeratoValues(staticNames<&kTableName, &kColumnNameHasSeratoValues>)
    , _hasRekordboxValues(staticNames<&kTableName, &kColumnNameHasRekordboxValues>)
    , _hasTraktorValues(staticNames<&kTableName, &kColumnNameHasTraktorValues>)
{
}

std::vector<PerformanceData::ColumnAccessor> PerformanceData::initOffsets()
{
    return { &column<&PerformanceData::_id>, &column<&PerformanceData::_isAnalyzed>,
        &column<&PerformanceData::_isRendered>, &column<&PerformanceData::_trackData>,
        &column<&PerformanceData::_highResolutionWaveFormData>, &column<&PerformanceData::_overviewWaveFormData>,
        &column<&PerformanceData::_beatData>, &column<&PerformanceData::_quickCues>, &column<&PerformanceData::_loops>,
        &column<&PerformanceData::_hasSeratoValues>, &column<&PerformanceData::_hasRekordboxValues>,
        &column<&PerformanceData::_hasTraktorValues> };
}

EErrorCode PerformanceData::findById(long long id, DatabaseConnectionInterface& connection, PerformanceData& out)
{
    out._id.setValue(id);
    return findFirstMatching({ &out._id }, false, connection, out);
}

EErrorCode PerformanceData::findByIdOrCreateNewEntry(
    long long id, DatabaseConnectionInterface& connection, PerformanceData& out)
{
    const EErrorCode result = findById(id, connection, out);
    return result == NoMoreRows ? Ok : result;
}

EErrorCode PerformanceData::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    const PerformanceData scratch;
    return removeWhereIn(connection, scratch._id, ids);
}

EErrorCode PerformanceData::findAllUnanalyzed(DatabaseConnectionInterface& connection, std::vector<long long>& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(
        "SELECT " + kColumnNameId + " FROM " + kTableName + " WHERE " + kColumnNameIsAnalyzed + " = 0", statement);
    if (result != Ok)
        return result == NoMoreRows ? Ok : result;
    return appendFirstColumn(*statement, out);
}

EErrorCode PerformanceData::save(DatabaseConnectionInterface& connection)
{
    bool exists = false;
    const EErrorCode checked = existsMatching({ &_id }, true, connection, exists);
    if (checked != Ok)
        return checked;
    return exists ? update(connection) : insertRecord(connection);
}

EErrorCode PerformanceData::update(DatabaseConnectionInterface& connection)
{
    bool changed = false;
    for (const ValueBase* column : columns())
        changed = changed || column->hasChanged();
    if (!changed)
        return Ok;
    return updateByColumns(connection, { &_id });
}

EErrorCode PerformanceData::saveChangedColumns(DatabaseConnectionInterface& connection)
{
    bool exists = false;
    const EErrorCode checked = existsMatching({ &_id }, true, connection, exists);
    if (checked != Ok)
        return checked;
    if (!exists)
        return insertRecord(connection);
    const EErrorCode updated = updateOnlyColumns(connection, changedColumns(), { &_id });
    // A record made for a new row that another save made meanwhile is
    // stored now: its id no longer marks it to be saved.
    if (updated == Ok)
        _id.resetHasChanged();
    return updated;
}

EErrorCode PerformanceData::saveDataFrom(const PerformanceData& other, DatabaseConnectionInterface& connection)
{
    PerformanceData copied = *this;
    copied.copyDataFrom(other);
    const EErrorCode saved = copied.saveChangedColumns(connection);
    if (saved == Ok)
        *this = copied;
    return saved;
}

std::vector<ValueBase*> PerformanceData::changedColumns()
{
    std::vector<ValueBase*> changed;
    for (ValueBase* column : columns())
        if (column != &_id && column->hasChanged())
            changed.push_back(column);
    return changed;
}

EErrorCode PerformanceData::updateChangedColumns(
    DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<PerformanceData>>& records)
{
    if (records.empty())
        return Ok;
    detail::Savepoint savepoint(connection, "performance_data_update");
    EErrorCode result = savepoint.begin();
    if (result != Ok)
        return result;
    std::vector<std::vector<ValueBase*>> written;
    written.reserve(records.size());
    for (const std::shared_ptr<PerformanceData>& record : records) {
        written.push_back(record->changedColumns());
        result = record->updateOnlyColumns(connection, written.back(), { &record->_id });
        if (result != Ok)
            break;
    }
    if (result == Ok)
        result = savepoint.release();
    if (result == Ok)
        return Ok;
    const EErrorCode rolledBack = savepoint.rollback();
    if (rolledBack != Ok)
        std::cerr << "rollback for bulk update failed with error " << rolledBack << std::endl;
    // Still to be stored, with the next save.
    for (const std::vector<ValueBase*>& columns : written)
        for (ValueBase* column : columns)
            column->setHasChanged(true);
    return result;
}

void PerformanceData::copyDataFrom(const PerformanceData& other)
{
    if (this == &other)
        return;
    const std::vector<const ValueBase*> source = other.columns();
    const std::vector<ValueBase*> target = columns();
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == &_id)
            continue;
        const ColumnValue value = source[i]->getValueAsVariant();
        if (value == target[i]->getValueAsVariant())
            continue;
        target[i]->setValueOfOwnKind(value);
        target[i]->setHasChanged(true);
    }
}

} // namespace librarian
