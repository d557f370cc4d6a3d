// Exporting a list of 100 000 generated tracks to CSV and to M3U8 (the
// export job with its temporary file and rename), beside the sqlite3
// program writing the same columns of the same rows as CSV in the same run.
// Targets: each export at most 1 s and at most 2 times the sqlite3 write.
// The export's reading alone shows where its time goes.
#include "libjobs/lists/listexportjob.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include "../require.h"
#include "librarygenerator.h"

#include <ThreadWeaver/Queue>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <memory>

namespace
{

constexpr int kExportTracks = 100000;

struct ExportLibrary {
    static ExportLibrary& get()
    {
        static ExportLibrary library;
        return library;
    }

    QString file(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QString database() const { return folder.filePath(QStringLiteral("Library/m.db")); }

    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian;
    std::shared_ptr<librarian::TrackCollection> tracks;

private:
    ExportLibrary()
    {
        const std::string path = folder.path().toStdString() + "/Library";
        QDir().mkpath(QString::fromStdString(path));
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        bench::require(
            librarian->addDefaultDevice(path) ? librarian::Ok : librarian::ConnectionOpenFailed, "addDefaultDevice");
        const auto db = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        bench::require(libdb::generateTracks(*db->getDatabaseConnectionMetaData(), kExportTracks, 5), "generateTracks");
        std::vector<long long> ids;
        bench::require(librarian::Track::findAllGetIds(*db->getDatabaseConnectionMetaData(), ids), "findAllGetIds");
        ids = db->convertIdsToUniversalIds(ids);
        tracks = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        bench::require(tracks->appendTracksByUniversalId(ids, true, false), "appendTracksByUniversalId");
        bench::require(
            tracks->size() == static_cast<std::size_t>(kExportTracks) ? librarian::Ok : librarian::GenericFailure,
            "filling the collection");
    }
};

void exportTo(benchmark::State& state, const char* name)
{
    ExportLibrary& library = ExportLibrary::get();
    const QString path = library.file(name);
    for (auto _ : state) {
        auto job = QSharedPointer<ListExportJob>::create(path, library.tracks);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        bench::require(
            job->status() == ThreadWeaver::JobInterface::Status_Success ? librarian::Ok : librarian::GenericFailure,
            "the export");
    }
    state.SetItemsProcessed(state.iterations() * kExportTracks);
}

void BM_ListExportCsv(benchmark::State& state)
{
    exportTo(state, "x.csv");
}

void BM_ListExportM3u8(benchmark::State& state)
{
    exportTo(state, "x.m3u8");
}

// The reference: the same twelve columns, titles joined from their rows.
void BM_Sqlite3CsvSameColumns(benchmark::State& state)
{
    ExportLibrary& library = ExportLibrary::get();
    const QString query = QStringLiteral(
        "SELECT t.id, m1.text, m2.text, m3.text, t.length, t.bpm, m4.text, m6.text, m7.text, m8.text, t.year, t.path "
        "FROM Track t "
        "LEFT JOIN MetaData m1 ON m1.id = t.id AND m1.type = 1 LEFT JOIN MetaData m2 ON m2.id = t.id AND m2.type = 2 "
        "LEFT JOIN MetaData m3 ON m3.id = t.id AND m3.type = 3 LEFT JOIN MetaData m4 ON m4.id = t.id AND m4.type = 4 "
        "LEFT JOIN MetaData m6 ON m6.id = t.id AND m6.type = 6 LEFT JOIN MetaData m7 ON m7.id = t.id AND m7.type = 7 "
        "LEFT JOIN MetaData m8 ON m8.id = t.id AND m8.type = 8 ORDER BY t.id");
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(library.file("reference.csv"));
        sqlite.start(QStringLiteral("sqlite3"), { "-csv", "-header", library.database(), query });
        bench::require(
            sqlite.waitForFinished(60000) && sqlite.exitCode() == 0 ? librarian::Ok : librarian::GenericFailure,
            "sqlite3");
    }
    state.SetItemsProcessed(state.iterations() * kExportTracks);
}

BENCHMARK(BM_ListExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListExportM3u8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sqlite3CsvSameColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

namespace
{
// The export's reading alone, in the chunks the job reads.
void BM_ListExportReadingOnly(benchmark::State& state)
{
    ExportLibrary& library = ExportLibrary::get();
    const std::vector<long long> ids = library.tracks->getData();
    for (auto _ : state) {
        std::size_t records = 0;
        for (std::size_t first = 0; first < ids.size(); first += ListExport::kReadChunk)
            records += ListExport::readRecords(*library.tracks, ids, first, first + ListExport::kReadChunk).size();
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * kExportTracks);
}
BENCHMARK(BM_ListExportReadingOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
