#include "librarian/facade/filtervalues.h"

namespace librarian
{

namespace
{

// The same kind and the same value (floating-point values exactly).
bool sameValue(const ColumnValue& a, const ColumnValue& b)
{
    return a.index() == b.index() && a == b;
}

bool sameSet(const FilterValues::ValueSet& a, const FilterValues::ValueSet& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (!sameValue(*x, *y))
            return false;
    return true;
}

} // namespace

void FilterValues::addFilterValue(ETrackColumn column, const ColumnValue& value)
{
    _columns[column].insert(value);
}

void FilterValues::clearColumnValues(ETrackColumn column)
{
    _columns[column].clear();
}

void FilterValues::clearAll()
{
    for (auto& [column, values] : _columns) {
        (void)column;
        values.clear();
    }
}

bool FilterValues::getValue(ETrackColumn column, ValueSet& out) const
{
    const auto found = _columns.find(column);
    if (found == _columns.end())
        return false;
    out = found->second;
    return true;
}

bool FilterValues::empty() const
{
    for (const auto& [column, values] : _columns) {
        (void)column;
        if (!values.empty())
            return false;
    }
    return true;
}

bool FilterValues::operator==(const FilterValues& other) const
{
    // Both maps are ordered by column: walk them together.
    auto a = _columns.begin();
    auto b = other._columns.begin();
    while (a != _columns.end() || b != other._columns.end()) {
        if (b == other._columns.end() || (a != _columns.end() && a->first < b->first)) {
            if (!a->second.empty())
                return false;
            ++a;
        } else if (a == _columns.end() || b->first < a->first) {
            if (!b->second.empty())
                return false;
            ++b;
        } else {
            if (!sameSet(a->second, b->second))
                return false;
            ++a;
            ++b;
        }
    }
    return true;
}

} // namespace librarian
