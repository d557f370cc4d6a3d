#include "libjobs/lists/listexportjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>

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

// An M3U entry is two lines: a line break inside its text would start a
// line read as a path.
void appendLine(const QString& value, QByteArray& out)
{
    for (const char byte : value.toUtf8())
        out.append(byte == '\n' || byte == '\r' ? ' ' : byte);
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
    for (const char byte : value.toUtf8()) {
        if (byte == '"')
            out.append("\"\"");
        else if (byte == '\n')
            out.append(' ');
        else
            out.append(byte);
    }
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
    const std::size_t count = m_exportTracks ? m_exportTracks->size() : 0;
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
        const std::shared_ptr<librarian::Track> track = m_exportTracks->getTrackAt(i);
        if (!track)
            continue;
        writer.append(static_cast<int>(i) + 1, recordOf(*track), pending);
        if (pending.size() >= kFlushBytes && !flush())
            break;
    }
    writer.finish(pending);
    if (file.error() != QFileDevice::NoError || !flush() || !file.commit()) {
        fail(QStringLiteral("The list could not be exported to %1: %2").arg(m_exportFilePath, file.errorString()));
        return;
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
    setStatus(Status_Success);
}
