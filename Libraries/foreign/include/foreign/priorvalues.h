#pragma once
// The records an import run changes in memory (the mirror's tracks it finds
// again and their analysis records, the very objects the rows and decks
// showing them hold), each as it was before the run first changed it. A run
// the mirror does not keep (refused, failed or stopped: its transaction rolls
// back) puts them back, values and changed marks: the window then shows what
// the mirror holds, and a later run or save sees what it still has to store.
// A record is not held alive for it: one that nobody else holds any more is
// read again from the mirror, as it was, by whoever asks for it next.

#include "librarian/columnvalue.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace librarian
{
class PerformanceData;
class Track;
} // namespace librarian

namespace foreign
{

class PriorValues
{
public:
    // Before the run first changes the record (a record kept again is put
    // back to the first of its values). A track keeps every column; an
    // analysis record only what the imports set (its marks and the marks of
    // the programs they came from), not its large analysis columns.
    void keep(const std::shared_ptr<librarian::Track>& track);
    void keep(const std::shared_ptr<librarian::PerformanceData>& record);
    // Once the run has stored the records kept since the last settle (its
    // store leaves no column marked changed): forgets the columns the run
    // left as they were, with no change pending before or after, and a
    // record whose every column is such, so a run that finds its tracks
    // unchanged holds none of them, and a record nobody holds any more. The
    // run changes those records no more before it ends (a record it changes
    // again is kept again).
    void settle();
    // Puts every record still held elsewhere back as it was, then forgets them.
    void restore();
    // The run was kept: nothing is to be put back.
    void clear();

private:
    // A kept column: its place among the record's kept columns, its value
    // and its changed mark.
    struct Column {
        librarian::ColumnValue value;
        std::uint32_t index = 0;
        bool changed = false;
    };
    template <typename Record> struct Kept {
        std::weak_ptr<Record> record;
        std::vector<Column> columns;
    };

    template <typename Record> static Kept<Record> keptOf(const std::shared_ptr<Record>& record);
    template <typename Record> static void putBack(const Kept<Record>& kept);
    // Settles the records of `kept` from `first` on.
    template <typename Record> static void settleFrom(std::vector<Kept<Record>>& kept, std::size_t first);

    std::vector<Kept<librarian::Track>> m_tracks;
    std::vector<Kept<librarian::PerformanceData>> m_records;
    // The records kept before these were settled.
    std::size_t m_settledTracks = 0;
    std::size_t m_settledRecords = 0;
};

} // namespace foreign
