// The keyword tree and the z-order index:
//   BM_ZorderBox              a box of about 0.1 % of the area over 100 000
//                             points, executed and walked
//   BM_ZorderFullScan         the same box answered by walking every point and
//                             testing it (target: the box query 10x faster)
//   BM_KeywordPrefix          a 3-byte word-prefix query over 10 000 SJIS
//                             titles, executed and walked (target: at most 1 ms)
//   BM_KeywordTyping          typing those 3 bytes into a typing search
//   BM_KeywordInsertSharedWord  entering a title whose last word 5 000 and
//                             more titles end with (each entry looks up its
//                             own row under that word, not every row there)
#include "legacy/engine/charcode.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/keywordtree.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace qbe;

constexpr int kPoints = 100000;
constexpr int kTitles = 10000;
constexpr std::uint32_t kSharedTitles = 5000;
constexpr std::uint32_t kSide = 65536;
constexpr std::uint32_t kBox = 2000;

void require(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with engine error %d\n", step, qvt_error_code());
    std::exit(1);
}

std::array<std::uint8_t, 8> point(std::uint32_t x, std::uint32_t y)
{
    std::array<std::uint8_t, 8> p {};
    std::memcpy(p.data(), &x, 4);
    std::memcpy(p.data() + 4, &y, 4);
    return p;
}

// One SJIS workspace with a z-order index of random points and a keyword
// tree of generated titles.
class Fixture
{
public:
    static Fixture& get()
    {
        static Fixture fixture;
        return fixture;
    }
    _qvt_idx* zorder() const { return m_zorder.get(); }
    _qvt_idx* keyword() const { return m_keyword.get(); }
    _qvt_idx* shared() const { return m_shared.get(); }

    ~Fixture()
    {
        m_zorder.reset();
        m_keyword.reset();
        m_shared.reset();
        if (m_wks)
            static_cast<void>(qbe_cls_wks(std::move(m_wks)));
    }

private:
    Fixture()
    {
        qvt_env_reset();
        require(m_folder.isValid() && m_driver.isRegistered(), "setup");
        const std::string path = m_folder.path().toStdString() + "/wks";
        _qbe_wks_info info;
        info.lang = QVT_CODE_SJIS;
        require(qbe_cre_wks(path.c_str(), &info, "fio") == 0, "workspace creation");
        const _qbe_option options[]
            = { { "QBE_CACHE_SIZE_IDB", "20000" }, { "QBE_CACHE_SIZE_ODB", "20000" }, { "QBE_CACHE_SIZE_PDB", "20000" },
                  { "QBE_CACHE_SIZE_MDB", "20000" }, { "QBE_CACHE_SIZE_BDB", "20000" }, { nullptr, nullptr } };
        m_wks = qbe_opn_wks(path.c_str(), options, "fio");
        require(m_wks != nullptr, "workspace open");
        _qbe_idx_info z;
        z.type = 4;
        z.keyType = 14;
        _qbe_idx_info k;
        k.type = 2;
        k.keyType = 9;
        k.keyLength = 127;
        require(qbe_cre_idx(m_wks.get(), "z", &z) == 0 && qbe_cre_idx(m_wks.get(), "k", &k) == 0, "index creation");
        require(qbe_cre_idx(m_wks.get(), "s", &k) == 0, "index creation");
        m_shared = qbe_opn_idx(m_wks.get(), "s", 0);
        require(m_shared != nullptr, "index open");
        for (std::uint32_t row = 1; row <= kSharedTitles; ++row)
            require(insertShared(row), "shared title");
        m_zorder = qbe_opn_idx(m_wks.get(), "z", 0);
        m_keyword = qbe_opn_idx(m_wks.get(), "k", 0);
        require(m_zorder && m_keyword, "index open");
        std::mt19937 random(154);
        for (std::uint32_t row = 1; row <= kPoints; ++row) {
            const auto p
                = point(static_cast<std::uint32_t>(random() % kSide), static_cast<std::uint32_t>(random() % kSide));
            const std::uint8_t* keys[] = { p.data(), nullptr };
            require(qbe_ins_dat(m_zorder.get(), keys, reinterpret_cast<const std::uint8_t*>(&row), 4) == 0, "point");
        }
        const char* syllables[] = { "lo", "ve", "ni", "ght", "da", "nce", "blu", "fi", "re", "dre", "am", "he", "art",
            "ci", "ty", "ra", "in", "sta", "go", "ld", "\x83\x41", "\x83\x4a", "\xb1", "\xb6" };
        const std::size_t kinds = sizeof syllables / sizeof syllables[0];
        std::vector<std::string> words(3000);
        for (auto& word : words)
            for (int p = 0, n = 2 + static_cast<int>(random() % 2); p < n; ++p)
                word += syllables[random() % kinds];
        for (std::uint32_t row = 1; row <= kTitles; ++row) {
            std::string title;
            for (int w = 0, n = 2 + static_cast<int>(random() % 4); w < n; ++w)
                title += (w ? " " : "") + words[random() % words.size()];
            const std::uint8_t* keys[] = { reinterpret_cast<const std::uint8_t*>(title.c_str()), nullptr };
            require(qbe_ins_dat(m_keyword.get(), keys, reinterpret_cast<const std::uint8_t*>(&row), 4) == 0, "title");
        }
    }

public:
    // A title "t<row> remix": every one shares its last rotation.
    bool insertShared(std::uint32_t row)
    {
        const std::string title = "t" + std::to_string(row) + " remix";
        const std::uint8_t* keys[] = { reinterpret_cast<const std::uint8_t*>(title.c_str()), nullptr };
        return qbe_ins_dat(m_shared.get(), keys, reinterpret_cast<const std::uint8_t*>(&row), 4) == 0;
    }

private:
    QTemporaryDir m_folder;
    QbeDriver m_driver;
    std::unique_ptr<_qvt_wks> m_wks;
    IndexHandle m_zorder;
    IndexHandle m_keyword;
    IndexHandle m_shared;
};

int walk(CursorHandle cursor)
{
    require(cursor && qbe_exe_cur(cursor.get()) == 0, "query");
    int rows = 0;
    while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1)
        ++rows;
    return rows;
}

void BM_ZorderBox(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::mt19937 random(1);
    long long rows = 0;
    for (auto _ : state) {
        const std::uint32_t x = static_cast<std::uint32_t>(random() % (kSide - kBox));
        const std::uint32_t y = static_cast<std::uint32_t>(random() % (kSide - kBox));
        const auto lower = point(x, y);
        const auto upper = point(x + kBox, y + kBox);
        rows += walk(qbe_pre_ztc(f.zorder(), lower.data(), upper.data()));
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ZorderBox)->Unit(benchmark::kMicrosecond);

void BM_ZorderFullScan(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::mt19937 random(1);
    long long rows = 0;
    for (auto _ : state) {
        const std::uint32_t x = static_cast<std::uint32_t>(random() % (kSide - kBox));
        const std::uint32_t y = static_cast<std::uint32_t>(random() % (kSide - kBox));
        CursorHandle cursor = qbe_pre_all(f.zorder());
        require(cursor && qbe_exe_cur(cursor.get()) == 0, "scan");
        while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1) {
            std::array<std::uint8_t, 8> key {};
            require(qbe_get_key(cursor.get(), key.data(), 8) == 0, "key");
            std::uint32_t px = 0;
            std::uint32_t py = 0;
            std::memcpy(&px, key.data(), 4);
            std::memcpy(&py, key.data() + 4, 4);
            rows += px >= x && px <= x + kBox && py >= y && py <= y + kBox;
        }
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ZorderFullScan)->Unit(benchmark::kMicrosecond);

const char* const kPrefixes[] = { "lov", "dan", "fir", "sta", "\x83\x41\x83", "hea", "gol", "\xb1lo" };

void BM_KeywordPrefix(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::size_t i = 0;
    long long rows = 0;
    for (auto _ : state) {
        const std::uint8_t* values[]
            = { reinterpret_cast<const std::uint8_t*>(kPrefixes[i++ % (sizeof kPrefixes / sizeof kPrefixes[0])]),
                  nullptr };
        rows += walk(qvt_cur_prepare(f.keyword(), QVT_COND_PREFIX, values));
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeywordPrefix)->Unit(benchmark::kMicrosecond);

void BM_KeywordTyping(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    std::size_t i = 0;
    KtSearch search;
    std::array<std::uint8_t, 257> next {};
    int count = 0;
    for (auto _ : state) {
        require(qbe_sch_ton(f.keyword(), &search, 0, QVT_KT_START, next.data(), 257, &count) != nullptr, "start");
        for (const char* p = kPrefixes[i++ % (sizeof kPrefixes / sizeof kPrefixes[0])]; *p; ++p)
            benchmark::DoNotOptimize(qbe_sch_ton(
                f.keyword(), &search, static_cast<std::uint8_t>(*p), QVT_KT_TYPE, next.data(), 257, &count));
    }
}
BENCHMARK(BM_KeywordTyping)->Unit(benchmark::kMicrosecond);

void BM_KeywordInsertSharedWord(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    static std::uint32_t row = kSharedTitles;
    for (auto _ : state)
        require(f.insertShared(++row), "shared title");
}
BENCHMARK(BM_KeywordInsertSharedWord)->Unit(benchmark::kMicrosecond);

} // namespace
