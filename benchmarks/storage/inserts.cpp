// Library storage: cached single-row inserts and the multi-row insert of the
// record mapping, each against raw sqlite3 C API inserts of the same rows in
// the same run. Rows per second are reported as items_per_second.
#include "../require.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;

class Row : public MappingClass<Row>
{
public:
    static const std::string kTableName;
    static std::vector<ColumnAccessor> initOffsets()
    {
        return { &column<&Row::id>, &column<&Row::title>, &column<&Row::artist>, &column<&Row::bpm>,
            &column<&Row::year>, &column<&Row::played> };
    }

    ValuePrimaryKey<long long> id { kTableName, "id", true, true, false, false };
    Value<std::string> title { kTableName, "title" };
    Value<std::string> artist { kTableName, "artist" };
    Value<double> bpm { kTableName, "bpm" };
    Value<int> year { kTableName, "year" };
    Value<bool> played { kTableName, "played" };
};
const std::string Row::kTableName = "Row";

constexpr int kRows = 10000;
constexpr int kColumns = 6;

std::vector<std::shared_ptr<Row>> makeRows()
{
    std::vector<std::shared_ptr<Row>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_shared<Row>();
        row->id.setValue(i + 1);
        row->title.setValue("Title number " + std::to_string(i));
        row->artist.setValue("Artist " + std::to_string(i % 97));
        row->bpm.setValue(90.0 + (i % 60) * 0.5);
        row->year.setValue(1970 + i % 50);
        row->played.setValue(i % 3 == 0);
        rows.push_back(std::move(row));
    }
    return rows;
}

// One library file in a temporary folder with the test table.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseConnectionSqlite> connection;
    std::vector<std::shared_ptr<Row>> rows = makeRows();

    Fixture()
    {
        connection = DatabaseConnectionSqlite::create(
            {}, MetaDataSchema, (dir.path() + "/m.db").toStdString(), nullptr, false);
        const Row scratch;
        bench::require(connection->createTableWithColumnsAndIndexes(Row::kTableName, scratch.columns()),
            "createTableWithColumnsAndIndexes");
    }
    void empty() { bench::require(connection->executeQueryWithBindingsNoResult("DELETE FROM Row", {}), "DELETE"); }
    sqlite3* raw() const { return connection->getConnection(); }
};

void bindRaw(sqlite3_stmt* statement, int base, const Row& row)
{
    sqlite3_bind_int64(statement, base + 1, row.id.getValue());
    sqlite3_bind_text(statement, base + 2, row.title.getValue().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, base + 3, row.artist.getValue().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(statement, base + 4, row.bpm.getValue());
    sqlite3_bind_int(statement, base + 5, row.year.getValue());
    sqlite3_bind_int(statement, base + 6, row.played.getValue() ? 1 : 0);
}

void BM_CachedSingleRowInsert(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.empty();
        state.ResumeTiming();
        bench::require(fixture.connection->beginTransaction(), "beginTransaction");
        for (const auto& row : fixture.rows)
            if (row->save(*fixture.connection) != Ok)
                state.SkipWithError("insert failed");
        bench::require(fixture.connection->endTransaction(), "endTransaction");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CachedSingleRowInsert)->Unit(benchmark::kMillisecond);

void BM_RawSingleRowInsert(benchmark::State& state)
{
    Fixture fixture;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(fixture.raw(),
        "INSERT INTO Row (id, title, artist, bpm, year, played) VALUES (?, ?, ?, ?, ?, ?)", -1, &statement, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.empty();
        state.ResumeTiming();
        sqlite3_exec(fixture.raw(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& row : fixture.rows) {
            bindRaw(statement, 0, *row);
            if (sqlite3_step(statement) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(statement);
        }
        sqlite3_exec(fixture.raw(), "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSingleRowInsert)->Unit(benchmark::kMillisecond);

void BM_MultiRowInsert(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.empty();
        state.ResumeTiming();
        bench::require(fixture.connection->beginTransaction(), "beginTransaction");
        if (Row::insertMultiplePtr(*fixture.connection, fixture.rows.begin(), fixture.rows.end()) != Ok)
            state.SkipWithError("insert failed");
        bench::require(fixture.connection->endTransaction(), "endTransaction");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MultiRowInsert)->Unit(benchmark::kMillisecond);

// The same statements as the multi-row insert (800 / 6 rows each), prepared per call.
void BM_RawMultiRowInsert(benchmark::State& state)
{
    Fixture fixture;
    const int perStatement = 800 / kColumns;
    auto text = [](int rows) {
        std::string query = "INSERT INTO Row (id, title, artist, bpm, year, played) VALUES ";
        for (int i = 0; i < rows; ++i)
            query += i ? ", (?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?)";
        return query;
    };
    for (auto _ : state) {
        state.PauseTiming();
        fixture.empty();
        state.ResumeTiming();
        sqlite3_exec(fixture.raw(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        int preparedRows = 0;
        for (int first = 0; first < kRows; first += perStatement) {
            const int rows = std::min(perStatement, kRows - first);
            if (rows != preparedRows) {
                sqlite3_finalize(statement);
                sqlite3_prepare_v2(fixture.raw(), text(rows).c_str(), -1, &statement, nullptr);
                preparedRows = rows;
            }
            for (int i = 0; i < rows; ++i)
                bindRaw(statement, i * kColumns, *fixture.rows[first + i]);
            if (sqlite3_step(statement) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(fixture.raw(), "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawMultiRowInsert)->Unit(benchmark::kMillisecond);

} // namespace
