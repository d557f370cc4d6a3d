// Title compares of the sort indexes (target: at least 5 M/s):
//   BM_TitleCompare          lang_comp over pairs of realistic titles (articles,
//                            accents, mixed case, 8 to 60 units)
//   BM_TitleCompareComplete  lang_comp_complete over the same pairs
//   BM_UnitCompare           the code table's plain 16-bit comparison, for scale
#include "legacy/engine/collation.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace qbe;

struct Title {
    std::vector<std::uint8_t> bytes;
    int size() const { return static_cast<int>(bytes.size()); }
};

// Titles as a library holds them: an article now and then, words of mixed
// case, Latin accents; pairs often share their first word.
std::vector<Title> titles()
{
    static const char16_t* const words[] = { u"Night", u"drive", u"Glass", u"Caf\u00E9", u"Stra\u00DFe", u"Ni\u00F1o",
        u"Rivers", u"of", u"Light", u"\u00C6ther", u"Deep", u"house", u"M\u00FCnchen", u"Sol\u00E9", u"Echo", u"Motion",
        u"(Remix)", u"feat.", u"L\u00E9on", u"Blue" };
    static const char16_t* const articles[] = { u"", u"", u"", u"The ", u"A ", u"An " };
    std::mt19937 random(7);
    std::vector<Title> out;
    for (int i = 0; i < 4096; ++i) {
        std::u16string s = articles[random() % 6];
        const int n = 2 + static_cast<int>(random() % 6);
        for (int w = 0; w < n; ++w) {
            if (w)
                s += u' ';
            s += words[(w == 0 ? i / 64 : random()) % 20];
        }
        Title t;
        t.bytes.resize(2 * s.size() + 2, 0);
        std::memcpy(t.bytes.data(), s.data(), 2 * s.size());
        out.push_back(std::move(t));
    }
    return out;
}

template <typename Compare> void run(benchmark::State& state, Compare compare)
{
    const std::vector<Title> list = titles();
    std::size_t i = 0;
    for (auto _ : state) {
        const Title& a = list[i & 4095];
        const Title& b = list[(i * 7 + 1) & 4095];
        benchmark::DoNotOptimize(compare(a, b));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TitleCompare(benchmark::State& state)
{
    run(state, [](const Title& a, const Title& b) {
        return lang_comp(nullptr, a.bytes.data(), a.size(), b.bytes.data(), b.size());
    });
}
BENCHMARK(BM_TitleCompare);

void BM_TitleCompareComplete(benchmark::State& state)
{
    run(state, [](const Title& a, const Title& b) {
        return lang_comp_complete(nullptr, a.bytes.data(), a.size(), b.bytes.data(), b.size());
    });
}
BENCHMARK(BM_TitleCompareComplete);

void BM_UnitCompare(benchmark::State& state)
{
    const _qbe_code_lib_fn& code = g_code_fn[QVT_CODE_UTF16].lib;
    run(state, [&code](const Title& a, const Title& b) {
        return code.cmp(a.bytes.data(), a.size(), b.bytes.data(), b.size());
    });
}
BENCHMARK(BM_UnitCompare);

} // namespace
