// A drive's Rekordbox export: reading every row of a 50 000-track export
// beside reading its file whole (aim: within 1 s, since the drives view
// reads the export when a drive is plugged in), and its import into an
// empty drive library at 5 000 and 50 000 tracks, without album art (aim:
// the larger at most 12 times the smaller: tracks are looked up by path,
// never by a scan of the library).
#include "exportwriter.h"

#include "foreign/formats/pdbreader.h"
#include "foreign/rekordboximportjob.h"

#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace rekordboxbench
{

using Clock = std::chrono::steady_clock;
namespace ew = exportwriter;

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A drive folder below its own root with an export of `tracks` tracks (150 a
// page), 500 artists, 100 albums and 300 playlists of 20 entries.
class ExportDrive
{
public:
    explicit ExportDrive(int tracks)
    {
        QDir(m_roots.path()).mkpath(QStringLiteral("USB/PIONEER/rekordbox"));
        ew::Database database;
        std::vector<QByteArray> rows;
        for (int id = 1; id <= tracks; ++id) {
            ew::Track row;
            row.id = static_cast<std::uint32_t>(id);
            row.title = QStringLiteral("Track %1").arg(id);
            row.filePath = QStringLiteral("/Contents/Artist %1/Album/track %2.mp3").arg(id % 500).arg(id);
            row.fileName = QStringLiteral("track %1.mp3").arg(id);
            row.artistId = static_cast<std::uint32_t>(1 + id % 500);
            row.albumId = static_cast<std::uint32_t>(1 + id % 100);
            row.tempo = 12000 + static_cast<std::uint32_t>(id % 1000);
            row.rating = static_cast<std::int8_t>(id % 6);
            rows.push_back(ew::trackRow(row));
            if (rows.size() == 150) {
                database.addPage(0, rows);
                rows.clear();
            }
        }
        if (!rows.empty())
            database.addPage(0, rows);
        std::vector<QByteArray> artists;
        for (std::uint32_t id = 1; id <= 500; ++id)
            artists.push_back(ew::artistRow(id, QStringLiteral("Artist %1").arg(id)));
        for (std::size_t first = 0; first < artists.size(); first += 100)
            database.addPage(2,
                std::vector<QByteArray>(
                    artists.begin() + static_cast<long>(first), artists.begin() + static_cast<long>(first + 100)));
        std::vector<QByteArray> albums;
        for (std::uint32_t id = 1; id <= 100; ++id)
            albums.push_back(ew::albumRow(id, QStringLiteral("Album %1").arg(id)));
        database.addPage(3, albums);
        std::vector<QByteArray> lists;
        std::vector<QByteArray> items;
        for (std::uint32_t list = 1; list <= 300; ++list) {
            lists.push_back(ew::playlistRow(list, 0, list, false, QStringLiteral("List %1").arg(list)));
            for (std::uint32_t entry = 1; entry <= 20; ++entry)
                items.push_back(ew::playlistItemRow(
                    entry, 1 + (list * 37 + entry * 11) % static_cast<std::uint32_t>(tracks), list));
            if (lists.size() == 100) {
                database.addPage(7, lists);
                lists.clear();
            }
            if (items.size() >= 300) {
                database.addPage(8, items);
                items.clear();
            }
        }
        if (!items.empty())
            database.addPage(8, items);
        QFile file(drive() + PDBReader::PDB_DB_PATH);
        file.open(QIODevice::WriteOnly);
        file.write(database.build(9));
    }

    QString roots() const { return m_roots.path(); }
    QString drive() const { return m_roots.path() + QStringLiteral("/USB"); }

private:
    QTemporaryDir m_roots;
};

// Every row of every table read from a fresh reader.
std::size_t readAll(const QString& drive)
{
    PDBReader reader(drive, false);
    std::vector<PDBTrack> tracks;
    reader.readTracks(tracks, 0, PDBReader::kToTheEnd);
    std::vector<PDBArtist> artists;
    reader.readArtists(artists, 0, PDBReader::kToTheEnd);
    std::vector<PDBAlbum> albums;
    reader.readAlbums(albums, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylist> playlists;
    reader.readPlaylists(playlists, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylistItem> items;
    reader.readPlaylistItems(items, 0, PDBReader::kToTheEnd);
    return tracks.size() + artists.size() + albums.size() + playlists.size() + items.size();
}

void BM_RekordBoxExportReadAllRowsBesideFileRead(benchmark::State& state)
{
    const ExportDrive drive(static_cast<int>(state.range(0)));
    Clock::duration read {};
    Clock::duration bare {};
    long turns = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        rows = readAll(drive.drive());
        read += Clock::now() - started;
        started = Clock::now();
        QFile file(drive.drive() + PDBReader::PDB_DB_PATH);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll().size());
        bare += Clock::now() - started;
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(read).count() / static_cast<double>(turns));
    }
    if (rows < static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the export was not read whole");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["read_all_rows_ms"] = ms(read) / static_cast<double>(turns);
    state.counters["bare_file_read_ms"] = ms(bare) / static_cast<double>(turns);
}
BENCHMARK(BM_RekordBoxExportReadAllRowsBesideFileRead)
    ->Arg(50000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::map<int, double>& importTimes()
{
    static std::map<int, double> times;
    return times;
}

void BM_RekordBoxDriveImportWithoutAlbumArt(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    // The tracks have no analysis files: their warnings are not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.rekordbox.warning=false\n"
                                                    "ulvo.vantor.database.rekordbox.critical=false"));
    const ExportDrive drive(tracks);
    int status = 0;
    double took = 0.0;
    for (auto _ : state) {
        QTemporaryDir computer;
        ulvoUtils::path::setAdditionalDeviceRoots({ drive.roots() });
        auto librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        librarian->addDefaultDevice(computer.path().toStdString());
        librarian->findOrCreateDeviceForPath(drive.drive().toStdString(), true);
        const auto job = QSharedPointer<RekordBoxImportJob>::create(librarian, drive.drive(), nullptr);
        job->setImportArtwork(false);
        const auto started = Clock::now();
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        took = ms(Clock::now() - started);
        status = job->status();
        state.SetIterationTime(took / 1000.0);
        QDir(drive.drive() + QString::fromStdString(librarian::Librarian::kLibraryDirectory)).removeRecursively();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }
    QLoggingCategory::setFilterRules(QString());
    if (status != 4)
        state.SkipWithError("the import did not succeed");
    importTimes()[tracks] = took;
    state.counters["import_ms"] = took;
    state.counters["per_track_us"] = took * 1000.0 / tracks;
    if (const auto smaller = importTimes().find(tracks / 10); smaller != importTimes().end())
        state.counters["over_tenth_size"] = took / std::max(smaller->second, 1e-6);
}
BENCHMARK(BM_RekordBoxDriveImportWithoutAlbumArt)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RekordBoxDriveImportWithoutAlbumArt)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace rekordboxbench
