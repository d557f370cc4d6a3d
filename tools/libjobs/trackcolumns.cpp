#include "trackcolumns.h"

#include "librarian/tracks/track.h"

#include "ulvo/formatting.h"
#include "ulvo/pathutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace listing
{

using namespace librarian;

namespace
{

// The text as shown: bytes that are not UTF-8 become U+FFFD, as Qt reads them.
std::string shownText(const std::string& text)
{
    if (ulvoUtils::path::isValidUtf8(text))
        return text;
    return QString::fromStdString(text).toStdString();
}

// A text, null when empty.
Cell text(std::string shown)
{
    const Cell::Kind kind = shown.empty() ? Cell::Kind::Null : Cell::Kind::Text;
    return { std::move(shown), kind };
}

Cell text(const QString& shown)
{
    return text(shown.toStdString());
}

Cell storedText(const std::string& value)
{
    return text(shownText(value));
}

Cell number(long long value)
{
    return { std::to_string(value), Cell::Kind::Number, static_cast<double>(value) };
}

Cell none()
{
    return {};
}

// The analysed tempo when there is one, else the tag's.
Cell tempo(const Track& track, Key::Format)
{
    double bpm = 0.0;
    if (!track._bpmAnalyzed.isNull() && track._bpmAnalyzed.getValue() > 0.0)
        bpm = track._bpmAnalyzed.getValue();
    else if (!track._bpm.isNull() && track._bpm.getValue() > 0)
        bpm = track._bpm.getValue();
    if (!(bpm > 0.0) || !std::isfinite(bpm))
        return none();
    const double rounded = std::round(bpm * 10.0) / 10.0;
    // The C library writes what Qt does for every tempo a file can hold.
    if (rounded >= 1e15)
        return { QString::number(rounded, 'f', 1).toStdString(), Cell::Kind::Number, rounded };
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", rounded);
    return { shown, Cell::Kind::Number, rounded };
}

Cell key(const Track& track, Key::Format format)
{
    const int index = track._key.isNull() ? Track::kInvalidKeyIndex : track._key.getValue();
    return text(Key::getTextualRepresentation(index, format, Key::Alphabetical));
}

// Only audio files (track type 1) have a length to show.
Cell length(const Track& track, Key::Format)
{
    if (track._length.isNull() || track._trackType.getValue() != 1)
        return none();
    return { lengthText(track.getLengthCalculated()), Cell::Kind::Text };
}

Cell added(const Track& track, Key::Format)
{
    const long long seconds = track._dateImported.isNull() ? 0 : track._dateImported.getValue();
    if (seconds <= 0)
        return none();
    static const QString kFormat = QStringLiteral("yyyy-MM-dd");
    return { ulvoUtils::formatting::formatDate(seconds, kFormat).toStdString(), Cell::Kind::Text };
}

Cell analysed(const Track& track, Key::Format)
{
    const bool done = track._isAnalyzed.getValue();
    return { done ? "yes" : "no", Cell::Kind::Truth, done ? 1.0 : 0.0 };
}

// "yes" once the library's file check found the file gone (the browser
// draws such a row as missing), a drive's file among them while the drive
// is away.
Cell missing(const Track& track, Key::Format)
{
    const bool gone = !track._isFileAvailable.getValue();
    return { gone ? "yes" : "no", Cell::Kind::Truth, gone ? 1.0 : 0.0 };
}

Cell year(const Track& track, Key::Format)
{
    return track._year.isNull() || track._year.getValue() <= 0 ? none() : number(track._year.getValue());
}

} // namespace

QJsonValue Cell::json() const
{
    switch (kind) {
    case Kind::Text:
        return QJsonValue(QString::fromStdString(text));
    case Kind::Number:
        return QJsonValue(number);
    case Kind::Truth:
        return QJsonValue(number != 0.0);
    case Kind::Null:
        break;
    }
    return QJsonValue();
}

const std::vector<Column>& allColumns()
{
    static const std::vector<Column> kColumns {
        { "artist", false, true, { TrackColumnArtist },
            [](const Track& t, Key::Format) { return storedText(t._artist.getValue()); }, { MetaDataArtist } },
        { "title", false, true, { TrackColumnTitle },
            [](const Track& t, Key::Format) { return storedText(t._title.getValue()); }, { MetaDataTitle } },
        { "tempo", true, false, { TrackColumnBpmAnalyzed }, &tempo, {}, {},
            { Track::kColumnNameBpmAnalyzed, Track::kColumnNameBpm } },
        { "key", false, false, { TrackColumnKey }, &key, {}, { MetaDataIntegerKey } },
        { "genre", false, true, { TrackColumnGenre },
            [](const Track& t, Key::Format) { return storedText(t._genre.getValue()); }, { MetaDataGenre } },
        { "length", true, false, { TrackColumnLength }, &length, {}, {},
            { Track::kColumnNameLength, Track::kColumnNameTrackType } },
        { "rating", true, false, { TrackColumnRating },
            [](const Track& t, Key::Format) { return number(t._rating.isNull() ? 0 : t._rating.getValue()); }, {},
            { MetaDataIntegerRating } },
        { "added", false, false, { TrackColumnDateImported }, &added, {}, { MetaDataIntegerDateImported } },
        { "analysed", false, false, { TrackColumnIsAnalyzed }, &analysed, { MetaDataIsAnalyzed } },
        { "album", false, true, { TrackColumnAlbum },
            [](const Track& t, Key::Format) { return storedText(t._album.getValue()); }, { MetaDataAlbum } },
        { "year", true, false, { TrackColumnYear }, &year, {}, {}, { Track::kColumnNameYear } },
        { "label", false, true, { TrackColumnLabel },
            [](const Track& t, Key::Format) { return storedText(t._label.getValue()); }, { MetaDataLabel } },
        { "comment", false, true, { TrackColumnComment },
            [](const Track& t, Key::Format) { return storedText(t._comment.getValue()); }, { MetaDataComment } },
        { "filename", false, true, { TrackColumnFilename },
            [](const Track& t, Key::Format) { return storedText(t._filename.getValue()); }, {}, {},
            { Track::kColumnNameFilename } },
        { "path", false, true, { TrackColumnDirectory, TrackColumnFilename },
            [](const Track& t, Key::Format) { return storedText(t.getAbsoluteFilePath()); }, {}, {},
            { Track::kColumnNamePath, Track::kColumnNameFilename, Track::kColumnNameIsExternalTrack,
                Track::kColumnNameUuidOfExternalDatabase, Track::kColumnNameIdTrackInExternalDatabase } },
        { "missing", false, false, { TrackColumnIsFileAvailable }, &missing, { MetaDataIsFileAvailable }, {}, {},
            true },
        { "id", true, false, { TrackColumnId },
            [](const Track& t, Key::Format) { return number(t.getUniversalId()); } },
    };
    return kColumns;
}

const Column* columnNamed(const QString& name)
{
    for (const Column& column : allColumns())
        if (name == QLatin1String(column.name))
            return &column;
    return nullptr;
}

Columns defaultColumns()
{
    Columns columns;
    for (const char* name : { "artist", "title", "tempo", "key", "genre", "length", "rating", "added", "analysed" })
        columns.push_back(columnNamed(QLatin1String(name)));
    return columns;
}

std::optional<Columns> columnsNamed(const QString& names, QString& unknown)
{
    Columns columns;
    for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const Column* column = columnNamed(name.trimmed());
        if (!column) {
            unknown = name;
            return std::nullopt;
        }
        columns.push_back(column);
    }
    if (columns.empty())
        return std::nullopt;
    return columns;
}

std::optional<TrackOrdering> orderingNamed(const QString& text, QString& unknown)
{
    TrackOrdering ordering;
    const auto add = [&ordering](ETrackColumn column, EOrder order) {
        const bool present = std::any_of(
            ordering.begin(), ordering.end(), [column](const auto& pair) { return pair.first == column; });
        if (!present)
            ordering.emplace_back(column, order);
    };
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.trimmed().split(QLatin1Char(':'));
        const Column* column = columnNamed(pieces.first());
        const QString direction = pieces.value(1);
        if (!column || pieces.size() > 2
            || (pieces.size() == 2 && direction != QLatin1String("desc") && direction != QLatin1String("asc"))) {
            unknown = part;
            return std::nullopt;
        }
        const bool descending = (direction == QLatin1String("desc")) != column->reversed;
        const EOrder order = descending ? OrderDescending : OrderAscending;
        for (const ETrackColumn orderedBy : column->orderedBy)
            add(orderedBy, order);
    }
    for (const ETrackColumn tieBreaker : { TrackColumnArtist, TrackColumnTitle, TrackColumnFilename })
        add(tieBreaker, OrderAscending);
    return ordering;
}

std::string lengthText(int seconds)
{
    if (seconds < 0) {
        // Qt's padding of a negative number, as the listing always wrote it.
        const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
        if (seconds / 3600 == 0)
            return QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(secondsText).toStdString();
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(secondsText)
            .toStdString();
    }
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    char shown[64];
    if (hours == 0)
        std::snprintf(shown, sizeof shown, "%d:%02d", minutes, seconds % 60);
    else
        std::snprintf(shown, sizeof shown, "%d:%02d:%02d", hours, minutes, seconds % 60);
    return shown;
}

} // namespace listing
