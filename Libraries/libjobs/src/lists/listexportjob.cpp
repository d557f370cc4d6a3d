#include "libjobs/lists/listexportjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/columnvalue.h"
#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/metadatatype.h"
#include "librarian/tracks/track.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <variant>

const char* const ListExportJob::kErrorTitle = "Exporting list failed";

namespace ListExport
{

namespace
{

// Progress and the abort flag are looked at once per this many tracks
// (aborting is also checked before every track).
constexpr std::size_t kProgressStep = 256;
// Bytes gathered before they are handed to the file.
constexpr int kFlushBytes = 1 << 18;

template <typename Column> int integerOf(const Column& column)
{
    return column.isNull() ? 0 : column.getValue();
}

void appendNumber(int value, QByteArray& out)
{
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<int>(end - digits));
}

// The bytes of a text kept on one line: a line feed or carriage return
// inside it would start a new M3U line (read as a path) or CSV row. With
// doubleQuotes, quotes are doubled as inside a quoted CSV field.
void appendUtf8OnOneLine(const QString& value, bool doubleQuotes, QByteArray& out)
{
    for (const char byte : value.toUtf8()) {
        if (byte == '\n' || byte == '\r')
            out.append(' ');
        else if (byte == '"' && doubleQuotes)
            out.append("\"\"");
        else
            out.append(byte);
    }
}

// As appendUtf8OnOneLine; a text of ASCII only (nearly every tag and path)
// is written straight from its characters, without converting it first.
void appendOnOneLine(const QString& value, bool doubleQuotes, QByteArray& out)
{
    const int start = out.size();
    out.resize(start + (doubleQuotes ? 2 : 1) * value.size());
    char* next = out.data() + start;
    for (const QChar character : value) {
        const char16_t unit = character.unicode();
        if (unit >= 0x80) {
            out.resize(start);
            appendUtf8OnOneLine(value, doubleQuotes, out);
            return;
        }
        if (unit == '\n' || unit == '\r') {
            *next++ = ' ';
        } else {
            *next++ = static_cast<char>(unit);
            if (unit == '"' && doubleQuotes)
                *next++ = '"';
        }
    }
    out.resize(static_cast<int>(next - out.constData()));
}

void appendLine(const QString& value, QByteArray& out)
{
    appendOnOneLine(value, false, out);
}

} // namespace

Format formatForPath(const QString& path)
{
    if (path.endsWith(QLatin1String(".m3u")) || path.endsWith(QLatin1String(".m3u8")))
        return Format::M3u;
    if (path.endsWith(QLatin1String(".json")))
        return Format::Json;
    return Format::Csv;
}

Record recordOf(const librarian::Track& track)
{
    Record record;
    record.title = QString::fromStdString(track._title.getValue());
    record.artist = QString::fromStdString(track._artist.getValue());
    record.album = QString::fromStdString(track._album.getValue());
    record.genre = QString::fromStdString(track._genre.getValue());
    record.label = QString::fromStdString(track._label.getValue());
    record.composer = QString::fromStdString(track._composer.getValue());
    record.remixer = QString::fromStdString(track._remixer.getValue());
    record.filePath = QString::fromStdString(track.getAbsoluteFilePath());
    record.length = integerOf(track._length);
    record.bpm = integerOf(track._bpm);
    record.year = integerOf(track._year);
    return record;
}

namespace
{

// The attribute types of the texts an export writes, in the order of
// Record's members.
constexpr int kTextTypes[] = { librarian::MetaDataTitle, librarian::MetaDataArtist, librarian::MetaDataAlbum,
    librarian::MetaDataGenre, librarian::MetaDataLabel, librarian::MetaDataComposer, librarian::MetaDataRemixer };

std::optional<Record> recordFromLibrary(const librarian::TrackCollection& tracks, std::size_t position)
{
    const std::shared_ptr<librarian::Track> track = tracks.getTrackAt(position);
    return track ? std::optional<Record>(recordOf(*track)) : std::nullopt;
}

// The row ids wanted from one library, each with the position it fills,
// sorted by row id (a track listed twice fills both of its positions).
using RowPositions = std::vector<std::pair<long long, std::size_t>>;

// The columns a row of the query below reads: the track's id, path, whether
// it stands for a track of another library, length, BPM and year, then the
// texts of kTextTypes.
constexpr librarian::ValueType kRowTypes[] = { librarian::Integer64, librarian::Text, librarian::Integer,
    librarian::Integer, librarian::Integer, librarian::Integer, librarian::Text, librarian::Text, librarian::Text,
    librarian::Text, librarian::Text, librarian::Text, librarian::Text };
constexpr std::size_t kRowColumns = std::size(kRowTypes);
static_assert(kRowColumns == 6 + std::size(kTextTypes));

bool holdsValueOf(librarian::ValueType type, const librarian::ColumnValue& value)
{
    switch (type) {
    case librarian::Integer:
        return std::holds_alternative<int>(value);
    case librarian::Integer64:
        return std::holds_alternative<long long>(value);
    default:
        return std::holds_alternative<std::string>(value);
    }
}

QString textOf(const librarian::ColumnValue& value)
{
    const std::string& text = std::get<std::string>(value);
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Fills the records (indexed by position - first) of the wanted rows of one
// library, and lists the positions of tracks that stand for a track of
// another library; false when the query failed.
bool readRows(librarian::Database& database, const RowPositions& wanted, std::size_t first,
    std::vector<std::optional<Record>>& records, std::vector<std::size_t>& external)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection || wanted.empty())
        return connection != nullptr;
    // One row per track: each text joined from its attribute row.
    using librarian::MetaData;
    using librarian::Track;
    std::string query = "SELECT t." + Track::kColumnNameId + ", t." + Track::kColumnNamePath + ", t."
        + Track::kColumnNameIsExternalTrack + ", ifnull(t." + Track::kColumnNameLength + ", 0), ifnull(t."
        + Track::kColumnNameBpm + ", 0), ifnull(t." + Track::kColumnNameYear + ", 0)";
    std::string joins;
    for (const int type : kTextTypes) {
        const std::string alias = "m" + std::to_string(type);
        query += ", ifnull(" + alias + "." + MetaData::kColumnNameText + ", '')";
        joins += " LEFT JOIN " + MetaData::kTableName + " " + alias + " ON " + alias + "." + MetaData::kColumnNameId
            + " = t." + Track::kColumnNameId + " AND " + alias + "." + MetaData::kColumnNameType + " = "
            + std::to_string(type);
    }
    std::vector<librarian::ColumnValue> values;
    values.reserve(wanted.size());
    for (const auto& [rowId, position] : wanted)
        if (values.empty() || std::get<long long>(values.back()) != rowId)
            values.emplace_back(rowId);
    query += " FROM " + Track::kTableName + " t" + joins + " WHERE t." + Track::kColumnNameId + " IN (?";
    for (std::size_t i = 1; i < values.size(); ++i)
        query += ", ?";
    query += ")";
    std::shared_ptr<librarian::StatementInterface> statement;
    if (connection->prepareStatement(query, statement) != librarian::Ok || !statement)
        return false;
    if (statement->bindValues(values) != librarian::Ok)
        return false;
    librarian::Track scratch;
    // One row buffer for all rows: its texts keep their storage.
    librarian::ColumnValue row[kRowColumns];
    librarian::EErrorCode result = librarian::Ok;
    while ((result = statement->executeForNextResult()) == librarian::Ok) {
        if (statement->getResults(kRowTypes, kRowColumns, 0, row) != librarian::Ok)
            return false;
        // A NULL where a value must be fails the query, as a refused read would.
        for (std::size_t column = 0; column < kRowColumns; ++column)
            if (!holdsValueOf(kRowTypes[column], row[column]))
                return false;
        const long long id = std::get<long long>(row[0]);
        const auto begin = std::lower_bound(wanted.begin(), wanted.end(), std::make_pair(id, std::size_t { 0 }));
        auto end = begin;
        while (end != wanted.end() && end->first == id)
            ++end;
        if (begin == end)
            continue;
        if (std::get<int>(row[2]) != 0) {
            for (auto place = begin; place != end; ++place)
                external.push_back(place->second);
            continue;
        }
        Record& record = records[begin->second - first].emplace();
        scratch._path.setValue(std::get<std::string>(row[1]));
        record.filePath = QString::fromStdString(scratch.getAbsoluteFilePath(database));
        record.length = std::get<int>(row[3]);
        record.bpm = std::get<int>(row[4]);
        record.year = std::get<int>(row[5]);
        QString* const texts[] = { &record.title, &record.artist, &record.album, &record.genre, &record.label,
            &record.composer, &record.remixer };
        for (std::size_t text = 0; text < std::size(texts); ++text)
            *texts[text] = textOf(row[6 + text]);
        // The same track at a later position shares the record's texts.
        for (auto place = begin + 1; place != end; ++place)
            records[place->second - first] = record;
    }
    return result == librarian::NoMoreRows;
}

} // namespace

std::vector<std::optional<Record>> readRecords(
    const librarian::TrackCollection& tracks, const std::vector<long long>& ids, std::size_t first, std::size_t last)
{
    last = std::min(last, ids.size());
    std::vector<std::optional<Record>> records(last > first ? last - first : 0);
    // The positions of each library's tracks, in the libraries' first appearance.
    std::vector<std::pair<std::shared_ptr<librarian::Database>, std::vector<std::size_t>>> groups;
    librarian::Librarian& librarian = tracks.getLibrarian();
    for (std::size_t position = first; position < last; ++position) {
        const std::shared_ptr<librarian::Database> database = librarian.getDatabaseForTrackUniversalId(ids[position]);
        if (!database)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == database; });
        if (group == groups.end())
            group = groups.insert(groups.end(), { database, {} });
        group->second.push_back(position);
    }
    for (const auto& [database, positions] : groups) {
        // Each id converted on its own: one the library no longer knows
        // (removed meanwhile) is read through the librarian, the others
        // still in one query.
        RowPositions wanted;
        wanted.reserve(positions.size());
        for (const std::size_t position : positions) {
            const long long rowId = database->convertUniversalIdToId(ids[position]);
            if (rowId == librarian::Database::kInvalidTrackId)
                records[position - first] = recordFromLibrary(tracks, position);
            else
                wanted.emplace_back(rowId, position);
        }
        std::sort(wanted.begin(), wanted.end());
        std::vector<std::size_t> external;
        if (!readRows(*database, wanted, first, records, external)) {
            for (const auto& [rowId, position] : wanted)
                records[position - first] = recordFromLibrary(tracks, position);
            continue;
        }
        for (const std::size_t position : external)
            records[position - first] = recordFromLibrary(tracks, position);
    }
    return records;
}

struct Writer::JsonRecords {
    QJsonArray records;
};

Writer::Writer(Format format)
    : m_format(format)
    , m_json(format == Format::Json ? std::make_unique<JsonRecords>() : nullptr)
{
}

Writer::~Writer() = default;

void Writer::header(QByteArray& out) const
{
    if (m_format == Format::Csv)
        out.append("#,Title,Artist,Album,Length,BPM,Genre,Label,Composer,Remixer,Year,File name\n");
    else if (m_format == Format::M3u)
        out.append("#EXTM3U\n");
}

void Writer::appendQuoted(const QString& value, QByteArray& out)
{
    out.append('"');
    // A spreadsheet would run a field that starts like a formula.
    if (!value.isEmpty()) {
        const char16_t first = value.front().unicode();
        if (first == '=' || first == '+' || first == '-' || first == '@')
            out.append('\'');
    }
    appendOnOneLine(value, true, out);
    out.append('"');
}

void Writer::append(int number, const Record& record, QByteArray& out)
{
    switch (m_format) {
    case Format::Csv:
        appendNumber(number, out);
        for (const QString* text : { &record.title, &record.artist, &record.album }) {
            out.append(',');
            appendQuoted(*text, out);
        }
        out.append(',');
        appendNumber(record.length, out);
        out.append(',');
        appendNumber(record.bpm, out);
        for (const QString* text : { &record.genre, &record.label, &record.composer, &record.remixer }) {
            out.append(',');
            appendQuoted(*text, out);
        }
        out.append(',');
        appendNumber(record.year, out);
        out.append(',');
        appendQuoted(record.filePath, out);
        out.append('\n');
        break;
    case Format::M3u:
        out.append("#EXTINF:");
        appendNumber(record.length, out);
        out.append(',');
        appendLine(record.title, out);
        out.append(" - ");
        appendLine(record.artist, out);
        out.append('\n');
        appendLine(record.filePath, out);
        out.append('\n');
        break;
    case Format::Json:
        m_json->records.append(QJsonObject { { QStringLiteral("title"), record.title },
            { QStringLiteral("artist"), record.artist }, { QStringLiteral("album"), record.album },
            { QStringLiteral("genre"), record.genre }, { QStringLiteral("label"), record.label },
            { QStringLiteral("composer"), record.composer }, { QStringLiteral("remixer"), record.remixer },
            { QStringLiteral("filename"), record.filePath }, { QStringLiteral("length"), record.length },
            { QStringLiteral("bpm"), record.bpm }, { QStringLiteral("year"), record.year } });
        break;
    }
}

void Writer::finish(QByteArray& out)
{
    if (m_format == Format::Json) {
        // QJsonObject keeps its members sorted by key.
        out.append(QJsonDocument(m_json->records).toJson(QJsonDocument::Indented));
        m_json->records = QJsonArray();
    }
}

} // namespace ListExport

ListExportJob::ListExportJob(QString exportFilePath, std::shared_ptr<librarian::TrackCollection> exportTracks)
    : m_exportFilePath(std::move(exportFilePath))
    , m_exportTracks(std::move(exportTracks))
{
}

void ListExportJob::fail(const QString& message)
{
    qCWarning(log_libjobs).noquote() << message;
    setError(QString::fromLatin1(kErrorTitle), message);
    setStatus(Status_Failed);
}

void ListExportJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    using namespace ListExport;
    LibraryJobs::reportProgress(*this, self, 0.0f);
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Exporting ..."));

    // Written under a temporary name beside the target and renamed over it
    // only when complete: never a partial file, never the old one lost.
    // A device, pipe or folder at the path is not replaced by a file.
    const QFileInfo target(m_exportFilePath);
    if (target.exists() && !target.isFile()) {
        fail(QStringLiteral("The list could not be exported to %1: it is not a regular file").arg(m_exportFilePath));
        return;
    }
    QSaveFile file(m_exportFilePath);
    file.setDirectWriteFallback(false);
    // Unbuffered: the pieces are gathered here, and a write error shows at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("The list could not be exported to %1: %2").arg(m_exportFilePath, file.errorString()));
        return;
    }
    Writer writer(formatForPath(m_exportFilePath));
    QByteArray pending;
    pending.reserve(kFlushBytes + 4096);
    writer.header(pending);
    const auto flush = [&] {
        const bool written = file.write(pending) == pending.size();
        pending.resize(0); // keeps the reserved size
        return written;
    };

    const std::atomic<bool>& abort = shouldAbort(self);
    const std::vector<long long> ids = m_exportTracks ? m_exportTracks->getData() : std::vector<long long>();
    const std::size_t count = ids.size();
    std::vector<std::optional<Record>> chunk;
    std::size_t chunkFirst = 0;
    // Tracks that could not be read (their drive went away, or they were
    // removed meanwhile): the file would lack them, so it is not written.
    std::size_t unread = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kProgressStep == 0) {
            LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("%1 remaining").arg(count - i));
            LibraryJobs::reportProgress(*this, self, static_cast<float>(i) / static_cast<float>(count));
        }
        if (abort.load(std::memory_order_relaxed)) {
            file.cancelWriting();
            setStatus(Status_Aborted);
            return;
        }
        if (i >= chunkFirst + chunk.size()) {
            chunkFirst = i;
            chunk = readRecords(*m_exportTracks, ids, i, i + kReadChunk);
        }
        const std::optional<Record>& record = chunk[i - chunkFirst];
        if (!record) {
            ++unread;
            continue;
        }
        if (unread != 0)
            continue;
        writer.append(static_cast<int>(i) + 1, *record, pending);
        if (pending.size() >= kFlushBytes && !flush())
            break;
    }
    if (unread != 0) {
        file.cancelWriting();
        fail(QStringLiteral("The list could not be exported to %1: %2 of its tracks could not be read (removed "
                            "meanwhile, or on a drive that is not connected)")
                 .arg(m_exportFilePath, QString::number(unread)));
        return;
    }
    writer.finish(pending);
    if (file.error() != QFileDevice::NoError || !flush() || !file.commit()) {
        fail(QStringLiteral("The list could not be exported to %1: %2").arg(m_exportFilePath, file.errorString()));
        return;
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
    setStatus(Status_Success);
}
