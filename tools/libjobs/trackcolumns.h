#pragma once
// The columns of the track listing: their names, a track's value in each
// (as text, and typed for JSON) and the library ordering each sorts by.

#include "librarian/tracks/metadatatype.h"
#include "librarian/tracks/trackcolumn.h"

#include "ulvo/key.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace librarian
{
class Track;
} // namespace librarian

namespace listing
{

// One value of a track: as shown (valid UTF-8), and what JSON writes of it
// (null when unset).
struct Cell {
    enum class Kind { Null, Text, Number, Truth };
    std::string text;
    Kind kind = Kind::Null;
    // A number's value; a truth's is 1 or 0.
    double number = 0.0;

    QJsonValue json() const;
};

struct Column {
    const char* name;
    // Numbers are aligned right in a table.
    bool alignRight;
    // Free texts (names, paths) may be shortened to fit a table into the
    // terminal; numbers, keys and dates never are.
    bool shortens;
    // What the library orders by for this column, most significant first.
    std::vector<librarian::ETrackColumn> orderedBy;
    Cell (*value)(const librarian::Track& track, Key::Format keyFormat);
    // The attributes and the track's own columns (Track::kColumnName...)
    // the value reads.
    std::vector<librarian::MetaDataType> texts = {};
    std::vector<librarian::MetaDataIntegerType> integers = {};
    std::vector<std::string> own = {};
    // The library's order runs the other way (a column shown as the
    // opposite of what the library stores).
    bool reversed = false;
};

using Columns = std::vector<const Column*>;

// Every column, in the order of the table below.
const std::vector<Column>& allColumns();
// Null for a name that is no column.
const Column* columnNamed(const QString& name);
// artist, title, tempo, key, genre, length, rating, added, analysed.
Columns defaultColumns();
// The columns of a comma-separated list of names; empty when one is unknown
// (its name in `unknown`).
std::optional<Columns> columnsNamed(const QString& names, QString& unknown);

// "COLUMN[:desc],...": the ordering of the columns, then artist, title and
// file name for equal values; empty when a column or direction is unknown
// (the text in `unknown`).
std::optional<librarian::TrackOrdering> orderingNamed(const QString& text, QString& unknown);

// "m:ss", from an hour on "h:mm:ss".
std::string lengthText(int seconds);

} // namespace listing
