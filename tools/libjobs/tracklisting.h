#pragma once
// Writes a track listing as an aligned table, tab-separated values or JSON.

#include "trackcolumns.h"

#include <QString>

#include <optional>
#include <ostream>
#include <vector>

namespace listing
{

enum class Format { Table, Tsv, Json };

// "table", "tsv" or "json"; empty for any other name.
std::optional<Format> formatNamed(const QString& name);

struct Rows {
    Columns columns;
    // One cell per column for each track.
    std::vector<std::vector<Cell>> cells;
};

// A table is fitted into `width` characters by shortening its text columns
// ("…" marks the cut); 0 leaves it as wide as its values. Tab-separated
// values start with a header line; JSON is an array with one object per
// track, its members in column order.
void write(std::ostream& out, const Rows& rows, Format format, int width);

// Tab-separated values or JSON written a row at a time, as they come: the
// same text write() gives, without holding the rows (a table's widths need
// every row first). The end ("]" of JSON) is written by finish().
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
    QString m_pending;
};

// The width of the terminal standard output goes to, else $COLUMNS, else 0.
int terminalWidth();

} // namespace listing
