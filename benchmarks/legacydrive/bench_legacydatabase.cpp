// The drive database, on tmpfs (/dev/shm) where there is one:
//   BM_RegisterTracks       1000 tracks registered in every index per iteration; the counter
//                           "tracks" is registrations per second (target >= 2000)
//   BM_SqliteSameRows       the reference: one SQLite transaction per track writing the same
//                           60 rows (target: BM_RegisterTracks within 10x per track)
//   BM_RemoveTracks         1000 of 20 000 tracks removed from every index, per track
//                           (target <= 2 ms)
//   BM_ResidentFor10000     the counter "rss_mb" is the resident memory after 10 000 tracks
//                           (target < 256)
#include "legacy/database.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace
{

void require(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed\n", step);
    std::exit(1);
}

QString fastFolder()
{
    return ::access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm/bench_legacydrive-XXXXXX") : QString();
}

std::unique_ptr<QTemporaryDir> folder()
{
    const QString where = fastFolder();
    auto dir = where.isEmpty() ? std::make_unique<QTemporaryDir>() : std::make_unique<QTemporaryDir>(where);
    require(dir->isValid(), "temporary folder");
    return dir;
}

Legacy::Track track(int i)
{
    Legacy::Track t;
    static_cast<void>(t.setStringMetadataValue(
        Legacy::Track::Path, L"KESTROMDJ2/ZDJ_MUSIC/Folder " + std::to_wstring(i % 50) + L"/"));
    t.setFileName(L"Track number " + std::to_wstring(i) + L".mp3");
    static_cast<void>(t.setStringMetadataValue(Legacy::Track::Title, L"Title " + std::to_wstring(i)));
    static_cast<void>(t.setStringMetadataValue(Legacy::Track::Artist, L"Artist " + std::to_wstring(i % 300)));
    static_cast<void>(t.setStringMetadataValue(Legacy::Track::Album, L"Album " + std::to_wstring(i % 700)));
    static_cast<void>(t.setStringMetadataValue(Legacy::Track::Genre, L"House"));
    static_cast<void>(t.setStringMetadataValue(Legacy::Track::MusicKey, L"8A"));
    static_cast<void>(t.setIntMetadataValue(Legacy::Track::Bpm, 90 + static_cast<unsigned>(i % 80)));
    static_cast<void>(t.setIntMetadataValue(Legacy::Track::Duration, 180000 + static_cast<unsigned>(i)));
    return t;
}

// The database's own lines on standard output go nowhere while it opens
// and closes, so that the benchmark's JSON stays whole.
class MutedStdout
{
public:
    MutedStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        require(m_saved >= 0 && null >= 0 && ::dup2(null, 1) == 1, "muted output");
        ::close(null);
    }
    ~MutedStdout()
    {
        std::fflush(stdout);
        static_cast<void>(::dup2(m_saved, 1));
        ::close(m_saved);
    }
    MutedStdout(const MutedStdout&) = delete;
    MutedStdout& operator=(const MutedStdout&) = delete;

private:
    int m_saved = -1;
};

std::unique_ptr<Legacy::Database> openDatabase(const QTemporaryDir& dir, QbeDriver* driver)
{
    MutedStdout muted;
    auto db
        = std::make_unique<Legacy::Database>(Util::StringToWString(dir.path().toStdString() + "/KESTROMDJ2/"), driver);
    require(db->isDatabaseOpen(), "open");
    return db;
}

void closeDatabase(std::unique_ptr<Legacy::Database> db)
{
    MutedStdout muted;
    db->closeDatabase();
    db.reset();
}

void fill(Legacy::Database& db, int from, int to)
{
    for (int i = from; i < to; ++i) {
        Legacy::Track t = track(i);
        require(db.AddTrack(&t) > 0, "registration");
    }
}

void BM_RegisterTracks(benchmark::State& state)
{
    QbeDriver driver;
    constexpr int kBatch = 1000;
    int next = 0;
    auto dir = folder();
    auto db = openDatabase(*dir, &driver);
    for (auto _ : state) {
        fill(*db, next, next + kBatch);
        next += kBatch;
    }
    require(db->SaveDatabase(), "save");
    closeDatabase(std::move(db));
    state.counters["tracks"] = benchmark::Counter(
        static_cast<double>(kBatch) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegisterTracks)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteSameRows(benchmark::State& state)
{
    auto dir = folder();
    sqlite3* db = nullptr;
    require(sqlite3_open((dir->path().toStdString() + "/ref.db").c_str(), &db) == SQLITE_OK, "sqlite open");
    require(sqlite3_exec(db, "CREATE TABLE entry (idx INTEGER, key BLOB, value INTEGER)", nullptr, nullptr, nullptr)
            == SQLITE_OK,
        "table");
    sqlite3_stmt* insert = nullptr;
    require(sqlite3_prepare_v2(db, "INSERT INTO entry VALUES (?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
    const std::string key(40, 'k');
    int track = 0;
    for (auto _ : state) {
        require(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
        for (int row = 0; row < 60; ++row) {
            sqlite3_bind_int(insert, 1, row);
            sqlite3_bind_blob(insert, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, track);
            require(sqlite3_step(insert) == SQLITE_DONE, "insert");
            sqlite3_reset(insert);
        }
        require(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        ++track;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.counters["tracks"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteSameRows)->Unit(benchmark::kMicrosecond);

void BM_RemoveTracks(benchmark::State& state)
{
    QbeDriver driver;
    auto dir = folder();
    auto db = openDatabase(*dir, &driver);
    fill(*db, 0, 20000);
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const unsigned id = static_cast<unsigned>(next * 20 + 1);
            require(db->DeleteTrack(id), "removal");
            ++next;
        }
    }
    closeDatabase(std::move(db));
    // Seconds per 1000 removals: milliseconds per track.
    state.counters["per_track_ms"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveTracks)->Unit(benchmark::kMillisecond)->Iterations(1);

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

void BM_ResidentFor10000(benchmark::State& state)
{
    QbeDriver driver;
    double rss = 0;
    for (auto _ : state) {
        auto dir = folder();
        auto db = openDatabase(*dir, &driver);
        fill(*db, 0, 10000);
        rss = residentMegabytes();
        closeDatabase(std::move(db));
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_ResidentFor10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
