// What the bounds on libraries from elsewhere cost: the same library (of
// 10 000 and 100 000 tracks; of 1 000 for opening) opened as the computer's own (unbounded, schema unchecked)
// and as a drive's (schema checked, every statement bounded, damaged rows
// looked for), in the same run: opening it, every title in order, and a
// text search over every value.
#include "../require.h"
#include "librarygenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadatatype.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace
{

using namespace librarian;

constexpr int kTracks = 100000;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

class GeneratedLibrary
{
public:
    // One library per size, made once.
    static GeneratedLibrary& of(int tracks)
    {
        static std::map<int, std::unique_ptr<GeneratedLibrary>> libraries;
        auto& library = libraries[tracks];
        if (!library)
            library.reset(new GeneratedLibrary(tracks));
        return *library;
    }

    std::shared_ptr<Database> open(bool fromElsewhere) const
    {
        const std::optional<ForeignFileBounds> bounds
            = fromElsewhere ? std::optional<ForeignFileBounds>(ForeignFileBounds()) : std::nullopt;
        return Database::create(&quiet, _folder.path().toStdString(), _fileSystem, false,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, nullptr, bounds);
    }

private:
    explicit GeneratedLibrary(int tracks)
    {
        const auto library = open(false);
        bench::require(libdb::generateTracks(*library->getDatabaseConnectionMetaData(), tracks, 1), "generateTracks");
    }

    QTemporaryDir _folder;
    std::shared_ptr<DatabaseConnectionSqliteVFS> _fileSystem
        = std::make_shared<DatabaseConnectionSqliteVFS>(&quiet, std::make_shared<ulvoFileFactory>(false));
};

// Steps `sql` to its end reading column 0 as a number and column 1 as text;
// the number of rows.
long long readRows(DatabaseConnectionInterface& connection, const std::string& sql, const std::string& bound = {})
{
    std::shared_ptr<StatementInterface> statement;
    if (connection.prepareStatement(sql, statement) != Ok)
        return -1;
    if (!bound.empty() && statement->bindValue(bound, 1) != Ok)
        return -1;
    long long rows = 0;
    long long id = 0;
    std::string text;
    while (statement->executeForNextResult() == Ok) {
        if (statement->getResult(0, id) != Ok || statement->getResult(1, text) != Ok)
            return -1;
        ++rows;
    }
    benchmark::DoNotOptimize(text.data());
    return rows;
}

void openLibrary(benchmark::State& state, bool fromElsewhere)
{
    GeneratedLibrary& library = GeneratedLibrary::of(1000);
    for (auto _ : state) {
        const auto opened = library.open(fromElsewhere);
        benchmark::DoNotOptimize(opened->getDatabaseConnectionMetaData().get());
        benchmark::DoNotOptimize(opened->getDatabaseConnectionPerformanceData().get());
    }
}
void BM_OpenOwnLibrary(benchmark::State& state)
{
    openLibrary(state, false);
}
void BM_OpenLibraryFromElsewhere(benchmark::State& state)
{
    openLibrary(state, true);
}
BENCHMARK(BM_OpenOwnLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLibraryFromElsewhere)->Unit(benchmark::kMillisecond);

void titlesInOrder(benchmark::State& state, bool fromElsewhere)
{
    const int tracks = static_cast<int>(state.range(0));
    const auto library = GeneratedLibrary::of(tracks).open(fromElsewhere);
    const auto connection = library->getDatabaseConnectionMetaData();
    const std::string sql = "SELECT t.id, m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = "
        + std::to_string(MetaDataTitle) + " ORDER BY m.text COLLATE NOCASE";
    for (auto _ : state)
        if (readRows(*connection, sql) != tracks)
            state.SkipWithError("wrong number of rows");
    state.SetItemsProcessed(state.iterations() * tracks);
}
void BM_TitlesInOrderOwnLibrary(benchmark::State& state)
{
    titlesInOrder(state, false);
}
void BM_TitlesInOrderLibraryFromElsewhere(benchmark::State& state)
{
    titlesInOrder(state, true);
}
BENCHMARK(BM_TitlesInOrderOwnLibrary)->Arg(10000)->Arg(kTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitlesInOrderLibraryFromElsewhere)->Arg(10000)->Arg(kTracks)->Unit(benchmark::kMillisecond);

void textSearch(benchmark::State& state, bool fromElsewhere)
{
    const auto library = GeneratedLibrary::of(static_cast<int>(state.range(0))).open(fromElsewhere);
    const auto connection = library->getDatabaseConnectionMetaData();
    long long found = 0;
    for (auto _ : state)
        found = readRows(*connection, "SELECT id, text FROM MetaData WHERE text LIKE ?", "%vel%");
    state.counters["found"] = static_cast<double>(found);
}
void BM_TextSearchOwnLibrary(benchmark::State& state)
{
    textSearch(state, false);
}
void BM_TextSearchLibraryFromElsewhere(benchmark::State& state)
{
    textSearch(state, true);
}
BENCHMARK(BM_TextSearchOwnLibrary)->Arg(10000)->Arg(kTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearchLibraryFromElsewhere)->Arg(10000)->Arg(kTracks)->Unit(benchmark::kMillisecond);

} // namespace
