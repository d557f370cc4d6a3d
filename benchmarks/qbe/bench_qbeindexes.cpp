// The drive engine's named indexes against SQLite over the same data:
//   BM_MasterLookup              a record of a 10 000-record master table by key
//   BM_SqlitePrimaryKeyLookup    the same record by its integer primary key
//                                (target: the master lookup within 3x)
//   BM_NgramQuery                a 4-character n-gram query over 10 000 titles
//                                of a 3000-word vocabulary, executed and walked
//                                (target: at most 1 ms)
//   BM_SqliteLike                the same query as LIKE '%...%' over the same
//                                titles (target: the n-gram query 10x faster)
#include "legacy/engine/cursor.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace qbe;

constexpr int kRecords = 10000;
constexpr int kTitles = 10000;

void require(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with engine error %d\n", step, qvt_error_code());
    std::exit(1);
}

void requireSql(int rc, sqlite3* db, const char* step)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return;
    std::fprintf(stderr, "benchmark: %s failed: %s\n", step, db ? sqlite3_errmsg(db) : "no database");
    std::exit(1);
}

std::vector<std::uint8_t> record(std::uint32_t key)
{
    std::vector<std::uint8_t> out(60);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(key * 17 + i);
    return out;
}

// Titles of two to five words from a vocabulary of 3000 words made of
// syllables, and a number: about as varied as a music library's titles.
// With `vocabulary` small the same words repeat and queries match many rows.
std::vector<std::string> titles(int vocabulary)
{
    std::mt19937 random(27);
    const char* syllables[] = { "lo", "ve", "ni", "ght", "da", "nce", "blu", "fi", "re", "dre", "am", "he", "art", "ci",
        "ty", "ra", "in", "sta", "go", "ld", "wi", "mo", "on", "ec", "ho", "ru", "so", "ul", "li", "de", "ep", "hi",
        "sk", "ti", "me", "ro", "ad", "ka", "zu", "pe", "or", "an", "el", "us", "qu", "ix", "ba", "te" };
    const std::size_t count = sizeof syllables / sizeof syllables[0];
    std::vector<std::string> words(static_cast<std::size_t>(vocabulary));
    for (auto& word : words) {
        const int parts = 2 + static_cast<int>(random() % 2);
        for (int p = 0; p < parts; ++p)
            word += syllables[random() % count];
    }
    std::vector<std::string> out(kTitles);
    for (auto& title : out) {
        const int n = 2 + static_cast<int>(random() % 4);
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                title += ' ';
            title += words[random() % words.size()];
        }
        title += " " + std::to_string(random() % 1000);
    }
    return out;
}

std::vector<std::uint8_t> utf16(const std::string& s)
{
    std::vector<std::uint8_t> out;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// One workspace with a master table of 60-byte records and an n-gram index
// of titles, and one SQLite file with the same data.
class Fixture
{
public:
    static Fixture& get()
    {
        static Fixture fixture;
        return fixture;
    }

    IndexHandle& master() { return m_master; }
    IndexHandle& ngram() { return m_ngram; }
    sqlite3* db() const { return m_db; }
    const std::vector<std::string>& titleList() const { return m_titles; }

    ~Fixture()
    {
        m_master.reset();
        m_ngram.reset();
        if (m_wks)
            static_cast<void>(qbe_cls_wks(std::move(m_wks)));
        sqlite3_close(m_db);
    }

private:
    Fixture()
    {
        qvt_env_reset();
        require(m_folder.isValid() && m_driver.isRegistered(), "setup");
        const std::string path = m_folder.path().toStdString() + "/wks";
        _qbe_wks_info info;
        info.lang = 3;
        require(qbe_cre_wks(path.c_str(), &info, "fio") == 0, "workspace creation");
        // Caches that hold the whole workspace, as a lookup-heavy caller keeps.
        const _qbe_option options[]
            = { { "QBE_CACHE_SIZE_IDB", "20000" }, { "QBE_CACHE_SIZE_ODB", "20000" }, { "QBE_CACHE_SIZE_PDB", "20000" },
                  { "QBE_CACHE_SIZE_MDB", "20000" }, { "QBE_CACHE_SIZE_BDB", "20000" }, { nullptr, nullptr } };
        m_wks = qbe_opn_wks(path.c_str(), options, "fio");
        require(m_wks != nullptr, "workspace open");
        _qbe_idx_info master;
        master.type = 5;
        master.keyType = 15;
        require(qbe_cre_idx(m_wks.get(), "master", &master) == 0, "master creation");
        _qbe_idx_info ngram;
        ngram.type = 3;
        ngram.ft1 = 2;
        ngram.ft2 = 1;
        ngram.keyType = 10;
        ngram.keyLength = 32;
        require(qbe_cre_idx(m_wks.get(), "ngram", &ngram) == 0, "n-gram creation");
        m_master = qbe_opn_idx(m_wks.get(), "master", 0);
        m_ngram = qbe_opn_idx(m_wks.get(), "ngram", 0);
        require(m_master && m_ngram, "index open");
        m_titles = titles(3000);

        const std::string sqlPath = m_folder.path().toStdString() + "/same.sqlite";
        requireSql(sqlite3_open(sqlPath.c_str(), &m_db), m_db, "sqlite open");
        requireSql(sqlite3_exec(m_db,
                       "CREATE TABLE records (id INTEGER PRIMARY KEY, data BLOB);"
                       "CREATE TABLE titles (id INTEGER PRIMARY KEY, title TEXT); BEGIN;",
                       nullptr, nullptr, nullptr),
            m_db, "sqlite schema");
        sqlite3_stmt* addRecord = nullptr;
        sqlite3_stmt* addTitle = nullptr;
        requireSql(sqlite3_prepare_v2(m_db, "INSERT INTO records VALUES (?, ?)", -1, &addRecord, nullptr), m_db, "sql");
        requireSql(sqlite3_prepare_v2(m_db, "INSERT INTO titles VALUES (?, ?)", -1, &addTitle, nullptr), m_db, "sql");
        for (std::uint32_t k = 1; k <= kRecords; ++k) {
            const auto data = record(k);
            std::uint8_t key[4] = {};
            const std::uint8_t* keys[] = { key, nullptr };
            require(qbe_ins_dat(m_master.get(), keys, data.data(), static_cast<int>(data.size())) == 0, "insert");
            sqlite3_bind_int64(addRecord, 1, k);
            sqlite3_bind_blob(addRecord, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
            requireSql(sqlite3_step(addRecord), m_db, "sqlite insert");
            sqlite3_reset(addRecord);
        }
        for (std::size_t i = 0; i < m_titles.size(); ++i) {
            const auto text = utf16(m_titles[i]);
            const std::uint8_t* texts[] = { text.data(), nullptr };
            std::uint32_t id = static_cast<std::uint32_t>(i + 1);
            std::uint8_t idBytes[4];
            std::memcpy(idBytes, &id, 4);
            require(qbe_ins_dat(m_ngram.get(), texts, idBytes, 4) == 0, "title insert");
            sqlite3_bind_int64(addTitle, 1, id);
            sqlite3_bind_text(addTitle, 2, m_titles[i].c_str(), -1, SQLITE_STATIC);
            requireSql(sqlite3_step(addTitle), m_db, "sqlite insert");
            sqlite3_reset(addTitle);
        }
        sqlite3_finalize(addRecord);
        sqlite3_finalize(addTitle);
        requireSql(sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr), m_db, "commit");
        checkSameRows();
    }

    // Both searches must find the same rows for the figures to compare.
    void checkSameRows()
    {
        sqlite3_stmt* select = nullptr;
        requireSql(
            sqlite3_prepare_v2(m_db, "SELECT id FROM titles WHERE title LIKE ? ORDER BY id", -1, &select, nullptr),
            m_db, "sql");
        for (std::size_t i = 0; i < 64; ++i) {
            const std::string& title = m_titles[(i * 151) % m_titles.size()];
            const std::string q = title.substr((i * 7) % (title.size() - 4), 4);
            const std::string pattern = "%" + q + "%";
            std::vector<std::uint32_t> expected;
            sqlite3_bind_text(select, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(select) == SQLITE_ROW)
                expected.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(select, 0)));
            sqlite3_reset(select);
            const auto key = utf16(q);
            CursorHandle cursor = qbe_pre_ftc(m_ngram.get(), key.data(), nullptr);
            require(cursor && qbe_exe_cur(cursor.get()) == 0, "query");
            std::vector<std::uint32_t> got;
            while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1) {
                const std::uint8_t* row = nullptr;
                int length = 0;
                require(qbe_get_dat(cursor.get(), &row, &length) == 0, "row");
                std::uint32_t id = 0;
                std::memcpy(&id, row, 4);
                got.push_back(id);
            }
            require(got == expected, "the n-gram query and LIKE finding the same rows");
        }
        sqlite3_finalize(select);
    }

    QTemporaryDir m_folder;
    QbeDriver m_driver;
    std::unique_ptr<_qvt_wks> m_wks;
    IndexHandle m_master;
    IndexHandle m_ngram;
    sqlite3* m_db = nullptr;
    std::vector<std::string> m_titles;
};

// Four-character pieces of the titles, the queries of both searches.
std::vector<std::string> queries()
{
    std::vector<std::string> out;
    const auto& list = Fixture::get().titleList();
    for (std::size_t i = 0; i < 64; ++i) {
        const std::string& title = list[(i * 151) % list.size()];
        out.push_back(title.substr((i * 7) % (title.size() - 4), 4));
    }
    return out;
}

void BM_MasterLookup(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::mt19937 random(3);
    std::vector<std::uint8_t> buffer(256);
    for (auto _ : state) {
        const std::uint32_t key = 1 + random() % kRecords;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &key, 4);
        const int length = qbe_get_mtd(f.master().get(), bytes, buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(length);
        require(length == 60, "lookup");
    }
}
BENCHMARK(BM_MasterLookup);

void BM_SqlitePrimaryKeyLookup(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    sqlite3_stmt* select = nullptr;
    requireSql(
        sqlite3_prepare_v2(f.db(), "SELECT data FROM records WHERE id = ?", -1, &select, nullptr), f.db(), "sql");
    std::mt19937 random(3);
    std::vector<std::uint8_t> buffer(256);
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, 1 + random() % kRecords);
        requireSql(sqlite3_step(select), f.db(), "select");
        const int length = sqlite3_column_bytes(select, 0);
        std::memcpy(buffer.data(), sqlite3_column_blob(select, 0), static_cast<std::size_t>(length));
        benchmark::DoNotOptimize(buffer.data());
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
}
BENCHMARK(BM_SqlitePrimaryKeyLookup);

void BM_NgramQuery(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::vector<std::vector<std::uint8_t>> keys;
    for (const auto& q : queries())
        keys.push_back(utf16(q));
    std::size_t next = 0;
    long long rows = 0;
    for (auto _ : state) {
        const auto& key = keys[next++ % keys.size()];
        CursorHandle cursor = qbe_pre_ftc(f.ngram().get(), key.data(), nullptr);
        require(cursor && qbe_exe_cur(cursor.get()) == 0, "query");
        while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1)
            ++rows;
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NgramQuery)->Unit(benchmark::kMicrosecond);

void BM_SqliteLike(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    sqlite3_stmt* select = nullptr;
    requireSql(
        sqlite3_prepare_v2(f.db(), "SELECT id FROM titles WHERE title LIKE ?", -1, &select, nullptr), f.db(), "sql");
    std::vector<std::string> patterns;
    for (const auto& q : queries())
        patterns.push_back("%" + q + "%");
    std::size_t next = 0;
    long long rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, patterns[next++ % patterns.size()].c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SqliteLike)->Unit(benchmark::kMicrosecond);

} // namespace
