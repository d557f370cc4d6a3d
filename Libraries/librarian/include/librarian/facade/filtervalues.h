#pragma once
// The column filters of a track collection: per track column, the set of
// values a track must match. Values order by their kind first (int, long
// long, text, double, float, bool, bytes, blank), so the int 120 and the
// long long 120 are two values. A column present with an empty set places
// no condition and counts as absent in comparisons.

#include "librarian/columnvalue.h"
#include "librarian/tracks/trackcolumn.h"

#include <initializer_list>
#include <map>
#include <set>
#include <utility>

namespace librarian
{

class FilterValues
{
public:
    using ValueSet = std::set<ColumnValue>;
    using Map = std::map<ETrackColumn, ValueSet>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    FilterValues() = default;
    FilterValues(std::initializer_list<Map::value_type> columns)
        : _columns(columns)
    {
    }

    // Creates the column's set when missing; a value held already stays once.
    void addFilterValue(ETrackColumn column, const ColumnValue& value);
    // The column's set becomes empty (created when missing).
    void clearColumnValues(ETrackColumn column);
    // Every column's set becomes empty; the columns stay.
    void clearAll();
    // True, with a copy of the column's set, when the column is present
    // (even with an empty set); otherwise false and `out` is left alone.
    bool getValue(ETrackColumn column, ValueSet& out) const;

    iterator begin() { return _columns.begin(); }
    iterator end() { return _columns.end(); }
    const_iterator begin() const { return _columns.begin(); }
    const_iterator end() const { return _columns.end(); }
    // Columns present, those with empty sets included.
    unsigned size() const { return static_cast<unsigned>(_columns.size()); }
    // No column has a value.
    bool empty() const;

    bool operator==(const FilterValues& other) const;
    bool operator!=(const FilterValues& other) const { return !(*this == other); }

private:
    Map _columns;
};

} // namespace librarian
