#pragma once
// Writes a track listing as an aligned table, tab-separated values or JSON.

#include "trackcolumns.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace listing
{

enum class Format { Table, Tsv, Json };

// "table", "tsv" or "json"; empty for any other name.
std::optional<Format> formatNamed(const QString& name);

// An aligned table, written once every row is in (its widths are those of
// its widest values): the rows are held as their shown texts only, one
// after the other, each column's width counted as they come.
//
// The table is fitted into `width` characters by shortening its text columns
// ("…" marks the cut); 0 leaves it as wide as its values.
class Table
{
public:
    explicit Table(const Columns& columns);
    void add(const std::vector<Cell>& row);
    void write(std::ostream& out, int width) const;
    std::size_t count() const { return m_count; }

private:
    const Columns& m_columns;
    // Every row's cells, tabs and line ends made spaces, one after the other.
    std::string m_texts;
    // Each cell's length in bytes, row after row.
    std::vector<std::uint32_t> m_lengths;
    // The widest cell (or header) of each column, in characters.
    std::vector<int> m_widths;
    std::size_t m_count = 0;
};

// Tab-separated values (a header line, then a line per track) or JSON (an
// array with one object per track, its members in column order) written a
// row at a time, as they come. The end ("]" of JSON) is written by finish().
class RowStream
{
public:
    RowStream(std::ostream& out, const Columns& columns, Format format);
    void add(const std::vector<Cell>& row);
    void finish();
    std::size_t count() const { return m_count; }

private:
    std::ostream& m_out;
    const Columns& m_columns;
    Format m_format;
    std::size_t m_count = 0;
    // A JSON object's line, written once it is known whether another follows.
    std::string m_pending;
    std::string m_line;
};

// The width of the terminal standard output goes to, else $COLUMNS, else 0.
int terminalWidth();

} // namespace listing
