// Removing 10 000 tracks of a library with the removal job (handing over of
// references looked for, copied marks read, rows removed), against raw
// SQLite deleting the same rows one prepared statement at a time in one
// transaction, in the same run. Each iteration starts from a fresh copy of
// the same library files.
#include "libjobs/removal/removetracksjob.h"

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kTracks = 10000;

// A library folder with kTracks tracks, made once and copied per iteration.
struct RemovalTemplate {
    QTemporaryDir folder;

    RemovalTemplate()
    {
        QDir(folder.path()).mkpath("Library");
        auto librarian = std::make_shared<librarian::Librarian>();
        if (!librarian->addDefaultDevice(library().toStdString()))
            std::abort();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < kTracks; ++i) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = "track" + std::to_string(i) + ".mp3";
            track->_path.setValue(folder.filePath("Music/").toStdString() + name);
            track->_filename.setValue(name);
            track->_title.setValue("Title " + std::to_string(i));
            track->_artist.setValue("Artist " + std::to_string(i % 97));
            pairs.push_back({ track, std::make_shared<librarian::PerformanceData>() });
        }
        if (librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor())
            != librarian::Ok)
            std::abort();
    }
    QString library() const { return folder.filePath("Library"); }

    // A copy of the library files in a new folder.
    void copyInto(const QString& target) const
    {
        QDir().mkpath(target);
        for (const QString& name : QDir(library()).entryList(QDir::Files))
            if (!QFile::copy(QDir(library()).filePath(name), QDir(target).filePath(name)))
                std::abort();
    }
};

RemovalTemplate& removalTemplate()
{
    static RemovalTemplate made;
    return made;
}

void BM_RemoveTracksJob(benchmark::State& state)
{
    const RemovalTemplate& made = removalTemplate();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        made.copyInto(folder.filePath("Library"));
        auto librarian = std::make_shared<librarian::Librarian>();
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        const auto database = librarian->getDatabaseForFilePath(folder.filePath("Music/x.mp3").toStdString());
        if (!database)
            std::abort();
        std::vector<long long> ids;
        for (long long row = 1; row <= kTracks; ++row)
            ids.push_back(database->convertIdToUniversalId(row));
        const ThreadWeaver::JobPointer job(new RemoveTracksJob(ids, librarian));
        state.ResumeTiming();

        // On this thread, so that the CPU time is the job's.
        job->blockingExecute();

        state.PauseTiming();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success || librarian->getTrackByUniversalId(ids[0]))
            std::abort();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_RemoveTracksJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the same rows deleted through sqlite3 directly, with the
// library's foreign keys (attribute rows go with their track).
void BM_RawSqliteTrackDeletes(benchmark::State& state)
{
    const RemovalTemplate& made = removalTemplate();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        made.copyInto(folder.filePath("Library"));
        sqlite3* db = nullptr;
        if (sqlite3_open(folder.filePath("Library/m.db").toUtf8().constData(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF", nullptr, nullptr, nullptr);
        state.ResumeTiming();

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "DELETE FROM Track WHERE id = ?", -1, &statement, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (long long row = 1; row <= kTracks; ++row) {
            sqlite3_bind_int64(statement, 1, row);
            if (sqlite3_step(statement) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(statement);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(statement);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_RawSqliteTrackDeletes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
