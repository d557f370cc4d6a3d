#include "foreign/priorvalues.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

namespace foreign
{

namespace
{

// The columns of a track kept: every one of its row, and its drive, which
// the imports set too.
std::vector<librarian::ValueBase*> keptColumns(librarian::Track& track)
{
    std::vector<librarian::ValueBase*> columns = track.columns();
    columns.push_back(&track._drive);
    return columns;
}

std::vector<librarian::ValueBase*> keptColumns(librarian::PerformanceData& record)
{
    return { &record._quickCues, &record._loops, &record._hasRekordboxValues, &record._hasTraktorValues };
}

} // namespace

template <typename Record> PriorValues::Kept<Record> PriorValues::keptOf(const std::shared_ptr<Record>& record)
{
    Kept<Record> kept { record, {} };
    const std::vector<librarian::ValueBase*> columns = keptColumns(*record);
    kept.columns.reserve(columns.size());
    for (const librarian::ValueBase* column : columns)
        kept.columns.emplace_back(column->getValueAsVariant(), column->hasChanged());
    return kept;
}

template <typename Record> void PriorValues::putBack(const Kept<Record>& kept)
{
    const std::vector<librarian::ValueBase*> columns = keptColumns(*kept.record);
    for (std::size_t i = 0; i < columns.size() && i < kept.columns.size(); ++i) {
        columns[i]->setValueOfOwnKind(kept.columns[i].first);
        columns[i]->setHasChanged(kept.columns[i].second);
    }
}

void PriorValues::keep(const std::shared_ptr<librarian::Track>& track)
{
    if (track)
        m_tracks.push_back(keptOf(track));
}

void PriorValues::keep(const std::shared_ptr<librarian::PerformanceData>& record)
{
    if (record)
        m_records.push_back(keptOf(record));
}

void PriorValues::restore()
{
    // The last kept first: a record kept twice ends as it was the first time.
    for (auto kept = m_tracks.rbegin(); kept != m_tracks.rend(); ++kept)
        putBack(*kept);
    for (auto kept = m_records.rbegin(); kept != m_records.rend(); ++kept)
        putBack(*kept);
    clear();
}

void PriorValues::clear()
{
    m_tracks.clear();
    m_records.clear();
}

} // namespace foreign
