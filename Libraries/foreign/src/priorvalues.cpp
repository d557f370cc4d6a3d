#include "foreign/priorvalues.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <unordered_set>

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
    for (std::size_t i = 0; i < columns.size(); ++i)
        kept.columns.push_back(
            { columns[i]->getValueAsVariant(), static_cast<std::uint32_t>(i), columns[i]->hasChanged() });
    return kept;
}

template <typename Record> void PriorValues::putBack(const Kept<Record>& kept)
{
    const std::shared_ptr<Record> record = kept.record.lock();
    if (!record)
        return;
    const std::vector<librarian::ValueBase*> columns = keptColumns(*record);
    for (const Column& column : kept.columns)
        if (column.index < columns.size()) {
            columns[column.index]->setValueOfOwnKind(column.value);
            columns[column.index]->setHasChanged(column.changed);
        }
}

template <typename Record> void PriorValues::settleFrom(std::vector<Kept<Record>>& kept, std::size_t first)
{
    // A record kept twice since: its first values, kept whole, are all it goes back to.
    std::unordered_set<const Record*> seen;
    std::size_t to = first;
    for (std::size_t i = first; i < kept.size(); ++i) {
        Kept<Record>& one = kept[i];
        // Nobody holds it: whoever asks for it next reads it from the mirror.
        const std::shared_ptr<Record> record = one.record.lock();
        if (!record || !seen.insert(record.get()).second)
            continue;
        const std::vector<librarian::ValueBase*> columns = keptColumns(*record);
        const auto asItWas = [&columns](const Column& column) {
            const librarian::ValueBase* now = column.index < columns.size() ? columns[column.index] : nullptr;
            return now && !column.changed && !now->hasChanged() && now->getValueAsVariant() == column.value;
        };
        one.columns.erase(std::remove_if(one.columns.begin(), one.columns.end(), asItWas), one.columns.end());
        if (one.columns.empty())
            continue;
        one.columns.shrink_to_fit();
        if (to != i)
            kept[to] = std::move(one);
        ++to;
    }
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(to), kept.end());
}

void PriorValues::keep(const std::shared_ptr<librarian::Track>& track)
{
    if (!track)
        return;
    m_tracks.push_back(keptOf(track));
}

void PriorValues::keep(const std::shared_ptr<librarian::PerformanceData>& record)
{
    if (!record)
        return;
    m_records.push_back(keptOf(record));
}

void PriorValues::settle()
{
    settleFrom(m_tracks, m_settledTracks);
    settleFrom(m_records, m_settledRecords);
    m_settledTracks = m_tracks.size();
    m_settledRecords = m_records.size();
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
    m_settledTracks = 0;
    m_settledRecords = 0;
}

} // namespace foreign
