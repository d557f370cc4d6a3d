#pragma once
// The records an import run changes in memory (the mirror's tracks it finds
// again and their analysis records, the very objects the rows and decks
// showing them hold), each as it was before the run first changed it. A run
// the mirror does not keep (refused, failed or stopped: its transaction rolls
// back) puts them back, values and changed marks: the window then shows what
// the mirror holds, and a later run or save sees what it still has to store.

#include "librarian/columnvalue.h"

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
    // Puts every record back as it was, then forgets them.
    void restore();
    // The run was kept: nothing is to be put back.
    void clear();

private:
    using Column = std::pair<librarian::ColumnValue, bool>;
    // One record's kept columns, each with its changed mark.
    template <typename Record> struct Kept {
        std::shared_ptr<Record> record;
        std::vector<Column> columns;
    };

    template <typename Record> static Kept<Record> keptOf(const std::shared_ptr<Record>& record);
    template <typename Record> static void putBack(const Kept<Record>& kept);

    std::vector<Kept<librarian::Track>> m_tracks;
    std::vector<Kept<librarian::PerformanceData>> m_records;
};

} // namespace foreign
