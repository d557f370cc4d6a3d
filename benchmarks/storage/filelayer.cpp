// Library storage: taking and giving back a pooled connection, and 100 000
// inserts through the program's SQLite file layer against SQLite's default
// file layer in the same run (same connection class, same statements).
#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/uniquedatabaseconnection.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace
{

using namespace librarian;

constexpr int kInserts = 100000;
constexpr int kRowsPerTransaction = 1000;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

std::shared_ptr<DatabaseConnectionSqliteVFS> fileLayer()
{
    return std::make_shared<DatabaseConnectionSqliteVFS>(&quiet, std::make_shared<ulvoFileFactory>(false));
}

void BM_LeaseTakeAndReturn(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = Database::create(&quiet, dir.path().toStdString() + "/Library", fileLayer(), true,
        DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
    database->getDatabaseConnectionMetaData(); // opens the first connection
    for (auto _ : state) {
        auto connection = database->getDatabaseConnectionMetaData();
        benchmark::DoNotOptimize(connection.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeaseTakeAndReturn);

void exec(sqlite3* handle, const char* sql)
{
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
}

void insertRows(benchmark::State& state, sqlite3* handle)
{
    for (auto _ : state) {
        state.PauseTiming();
        exec(handle, "DROP TABLE IF EXISTS Sample");
        exec(handle, "CREATE TABLE Sample (id INTEGER PRIMARY KEY, title TEXT, bpm REAL)");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle, "INSERT INTO Sample (title, bpm) VALUES (?, ?)", -1, &insert, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kInserts; ++i) {
            if (i % kRowsPerTransaction == 0)
                exec(handle, "BEGIN IMMEDIATE");
            const std::string title = "Title number " + std::to_string(i);
            sqlite3_bind_text(insert, 1, title.c_str(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, 120.0 + i % 40);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(insert);
            if (i % kRowsPerTransaction == kRowsPerTransaction - 1)
                exec(handle, "COMMIT");
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInserts);
}

void BM_InsertsThroughFileLayer(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = Database::create(&quiet, dir.path().toStdString() + "/Library", fileLayer(), true,
        DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
    auto connection = database->getDatabaseConnectionMetaData();
    auto& sqlite
        = dynamic_cast<DatabaseConnectionSqlite&>(dynamic_cast<UniqueDatabaseConnection&>(*connection).leased());
    insertRows(state, sqlite.getConnection());
}
BENCHMARK(BM_InsertsThroughFileLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertsThroughDefaultFileLayer(benchmark::State& state)
{
    QTemporaryDir dir;
    auto connection = DatabaseConnectionSqlite::create(
        &quiet, MetaDataSchema, dir.path().toStdString() + "/Library/m.db", nullptr, false);
    insertRows(state, connection->getConnection());
}
BENCHMARK(BM_InsertsThroughDefaultFileLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
