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
#include <unordered_map>
#include <unordered_set>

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
    out.append(QByteArray::number(value));
}

// The bytes of a text kept on one line: a line feed or carriage return
// inside it would start a new M3U line (read as a path) or CSV row. With
// doubleQuotes, quotes are doubled as inside a quoted CSV field.
void appendOnOneLine(const QString& value, bool doubleQuotes, QByteArray& out)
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

// Tracks read per statement (each bound as one parameter).
constexpr std::size_t kReadChunk = 2000;

std::optional<Record> recordFromLibrary(const librarian::TrackCollection& tracks, std::size_t position)
{
    const std::shared_ptr<librarian::Track> track = tracks.getTrackAt(position);
    return track ? std::optional<Record>(recordOf(*track)) : std::nullopt;
}

// The records of the rows of one library, by row id; false when the query failed.
bool readRows(librarian::Database& database, const std::vector<long long>& rowIds,
    std::unordered_map<long long, Record>& records, std::unordered_set<long long>& external)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection || rowIds.empty())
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
    query += " FROM " + Track::kTableName + " t" + joins + " WHERE t." + Track::kColumnNameId + " IN (?";
    for (std::size_t i = 1; i < rowIds.size(); ++i)
        query += ", ?";
    query += ")";
    std::shared_ptr<librarian::StatementInterface> statement;
    if (connection->prepareStatement(query, statement) != librarian::Ok || !statement)
        return false;
    std::vector<librarian::ColumnValue> values;
    values.reserve(rowIds.size());
    for (const long long id : rowIds)
        values.emplace_back(id);
    if (statement->bindValues(values) != librarian::Ok)
        return false;
    librarian::Track scratch;
    librarian::EErrorCode result = librarian::Ok;
    while ((result = statement->executeForNextResult()) == librarian::Ok) {
        long long id = 0;
        std::string path;
        int isExternal = 0;
        int length = 0;
        int bpm = 0;
        int year = 0;
        if (statement->getResult(0, id) != librarian::Ok || statement->getResult(1, path) != librarian::Ok
            || statement->getResult(2, isExternal) != librarian::Ok || statement->getResult(3, length) != librarian::Ok
            || statement->getResult(4, bpm) != librarian::Ok || statement->getResult(5, year) != librarian::Ok)
            return false;
        if (isExternal) {
            external.insert(id);
            continue;
        }
        Record& record = records[id];
        scratch._path.setValue(path);
        record.filePath = QString::fromStdString(scratch.getAbsoluteFilePath(database));
        record.length = length;
        record.bpm = bpm;
        record.year = year;
        QString* const texts[] = { &record.title, &record.artist, &record.album, &record.genre, &record.label,
            &record.composer, &record.remixer };
        std::string text;
        for (int column = 0; column < 7; ++column) {
            if (statement->getResult(6 + column, text) != librarian::Ok)
                return false;
            *texts[column] = QString::fromStdString(text);
        }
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
        std::vector<long long> rowIds;
        std::vector<std::size_t> rowPositions;
        rowIds.reserve(positions.size());
        rowPositions.reserve(positions.size());
        for (const std::size_t position : positions) {
            const long long rowId = database->convertUniversalIdToId(ids[position]);
            if (rowId == librarian::Database::kInvalidTrackId) {
                records[position - first] = recordFromLibrary(tracks, position);
                continue;
            }
            rowIds.push_back(rowId);
            rowPositions.push_back(position);
        }
        std::unordered_map<long long, Record> rows;
        std::unordered_set<long long> external;
        if (!readRows(*database, rowIds, rows, external)) {
            for (const std::size_t position : rowPositions)
                records[position - first] = recordFromLibrary(tracks, position);
            continue;
        }
        for (std::size_t i = 0; i < rowPositions.size(); ++i) {
            const auto found = rows.find(rowIds[i]);
            if (found != rows.end())
                records[rowPositions[i] - first] = found->second;
            else if (external.count(rowIds[i]) != 0)
                records[rowPositions[i] - first] = recordFromLibrary(tracks, rowPositions[i]);
        }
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
    if (!value.isEmpty() && QStringLiteral("=+-@").contains(value.front()))
        out.append('\'');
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
    qCWarning(log_vantor_database).noquote() << message;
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
        pending.clear();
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
