#pragma once
// Writes the tracks of a list, in the order of its collection, to a text
// file: a CSV table, an M3U playlist or a JSON array, chosen by the file
// name's ending (".csv", ".m3u", ".m3u8", ".json", compared exactly; any
// other ending gives CSV). The file is written beside the target under a
// temporary name and put in place only when every track was read and every
// byte written, so a failed or aborted export leaves an earlier file as it
// was and never a partial one.

#include "jobs/framework/job.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace librarian
{
class Track;
class TrackCollection;
} // namespace librarian

namespace ListExport
{

enum class Format { Csv, M3u, Json };

Format formatForPath(const QString& path);

// What one track contributes to an export.
struct Record {
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString label;
    QString composer;
    QString remixer;
    QString filePath;
    int length = 0;
    int bpm = 0;
    int year = 0;
};

Record recordOf(const librarian::Track& track);

// Tracks the export job reads at a time (readRecords: each library's in one
// query, each track bound as one parameter). A list's order is not the
// library's: the more tracks one query reads, in row order, the fewer pages
// of the library file it reads again, at the cost of the records held.
constexpr std::size_t kReadChunk = 20000;

// The records of the collection's tracks at the positions [first, last),
// each library's read in one query; a position without a track gives no
// record. Tracks that stand for a track of another library are read one by
// one, as the library resolves them.
std::vector<std::optional<Record>> readRecords(
    const librarian::TrackCollection& tracks, const std::vector<long long>& ids, std::size_t first, std::size_t last);

// Turns records into the bytes of one format: the header, one piece per
// record (number is the track's 1-based place in its collection), then the
// end. JSON gathers its records and writes them all at the end.
class Writer
{
public:
    explicit Writer(Format format);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void header(QByteArray& out) const;
    void append(int number, const Record& record, QByteArray& out);
    void finish(QByteArray& out);

    // A CSV field: quoted, quotes inside doubled, line feeds and carriage
    // returns made blanks, and a leading ' before =, +, - or @ so that a
    // spreadsheet shows the text rather than running it as a formula.
    static void appendQuoted(const QString& value, QByteArray& out);

private:
    struct JsonRecords;
    Format m_format;
    std::unique_ptr<JsonRecords> m_json;
};

} // namespace ListExport

class ListExportJob : public Job
{
public:
    // Title of the error a failed export reports.
    static const char* const kErrorTitle; // "Exporting list failed"

    ListExportJob(QString exportFilePath, std::shared_ptr<librarian::TrackCollection> exportTracks);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void fail(const QString& message);

    QString m_exportFilePath;
    std::shared_ptr<librarian::TrackCollection> m_exportTracks;
};
