// The collection job over a library of 100 000 generated tracks: a search
// keystroke that narrows the previous result ("vel" typed, now "velv"), the
// first keystroke over the whole library, and the ordered listing of every
// track (by artist, then title); each beside raw SQLite reading the same
// rows of the same file with LIKE, or ordered, in the same run.
#include "libjobs/collection/collectionjob.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/metadatatype.h"

#include "ulvo/filefactory.h"

#include "librarygenerator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;

constexpr int kTracks = 100000;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

class GeneratedLibrary
{
public:
    static GeneratedLibrary& get()
    {
        static GeneratedLibrary instance;
        return instance;
    }

    // Settings of the browser's crate view of every track.
    CollectionJob::Settings settings(const QString& search) const
    {
        CollectionJob::Settings settings;
        settings.librarian = librarian;
        settings.listType = Crate;
        settings.databaseType = NormalDatabase;
        int type = TrackCollectionCrate;
        if (!search.isEmpty())
            type |= CollectionJob::kSearchCollection;
        settings.trackCollectionType = static_cast<ETrackCollectionType>(type);
        settings.searchString = search;
        settings.ordering = { { TrackColumnArtist, OrderAscending }, { TrackColumnTitle, OrderAscending } };
        settings.resultCollection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, settings.trackCollectionType, true);
        return settings;
    }

    // Runs the job on this thread; its result, empty unless it succeeded.
    static std::shared_ptr<TrackCollection> run(const CollectionJob::Settings& settings)
    {
        auto* job = new CollectionJob(settings);
        const ThreadWeaver::JobPointer pointer(job);
        job->blockingExecute();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success)
            return nullptr;
        return job->settings().resultCollection;
    }

    // Steps the statement to its end; the number of rows.
    long long rawRows(const std::string& sql, const char* bound = nullptr) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return -1;
        if (bound)
            sqlite3_bind_text(statement, 1, bound, -1, SQLITE_STATIC);
        std::vector<long long> values;
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(values.data());
        return static_cast<long long>(values.size());
    }

    std::shared_ptr<Librarian> librarian
        = std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    // The result of typing "vel".
    std::shared_ptr<TrackCollection> typed;
    sqlite3* raw = nullptr;

private:
    GeneratedLibrary()
    {
        if (!librarian->addDefaultDevice((_folder.path() + "/Library").toStdString()))
            std::abort();
        const auto library = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
        if (libdb::generateTracks(*library->getDatabaseConnectionMetaData(), kTracks, 7) != Ok)
            std::abort();
        typed = run(settings(QStringLiteral("vel")));
        if (!typed)
            std::abort();
        sqlite3_open_v2((library->getPathToDatabase() + "/m.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    ~GeneratedLibrary() { sqlite3_close(raw); }

    QTemporaryDir _folder;
};

void BM_CollectionJobNarrowingKeystroke(benchmark::State& state)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    std::size_t found = 0;
    for (auto _ : state) {
        CollectionJob::Settings settings = library.settings(QStringLiteral("velv"));
        settings.baseCollection = library.typed;
        const auto result = GeneratedLibrary::run(settings);
        if (!result) {
            state.SkipWithError("the search failed");
            break;
        }
        found = result->size();
    }
    state.counters["within"] = static_cast<double>(library.typed->size());
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CollectionJobNarrowingKeystroke)->Unit(benchmark::kMillisecond);

void BM_CollectionJobFirstKeystroke(benchmark::State& state)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = GeneratedLibrary::run(library.settings(QStringLiteral("vel")));
        if (!result) {
            state.SkipWithError("the search failed");
            break;
        }
        found = result->size();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CollectionJobFirstKeystroke)->Unit(benchmark::kMillisecond);

// Every text attribute of the same file scanned with LIKE for the word.
void BM_CollectionJobRawLike(benchmark::State& state)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    long long found = 0;
    for (auto _ : state)
        found = library.rawRows("SELECT DISTINCT m.id FROM MetaData m WHERE m.text LIKE ?", "%velv%");
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CollectionJobRawLike)->Unit(benchmark::kMillisecond);

void BM_CollectionJobOrderedListing(benchmark::State& state)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    for (auto _ : state) {
        const auto result = GeneratedLibrary::run(library.settings(QString()));
        if (!result || result->size() != static_cast<std::size_t>(kTracks)) {
            state.SkipWithError("wrong number of tracks");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_CollectionJobOrderedListing)->Unit(benchmark::kMillisecond);

// The same rows of the same file, by artist and title.
void BM_CollectionJobRawOrderedListing(benchmark::State& state)
{
    GeneratedLibrary& library = GeneratedLibrary::get();
    const std::string sql = "SELECT t.id FROM Track t LEFT JOIN MetaData a ON a.id = t.id AND a.type = "
        + std::to_string(MetaDataArtist) + " LEFT JOIN MetaData s ON s.id = t.id AND s.type = "
        + std::to_string(MetaDataTitle) + " ORDER BY UPPER(a.text), UPPER(s.text)";
    for (auto _ : state)
        if (library.rawRows(sql) != kTracks) {
            state.SkipWithError("wrong number of rows");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_CollectionJobRawOrderedListing)->Unit(benchmark::kMillisecond);

} // namespace
