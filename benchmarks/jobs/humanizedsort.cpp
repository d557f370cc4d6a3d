// The natural-order proxy sorting a list of 100 000 track titles, from
// setting the source to the first row shown. Reference, in the same run: a
// stable sort of the same texts comparing with the same collator (English
// numeric collation).

#include "benchapplication.h"

#include "library/models/humanizedsortmodel.h"

#include <benchmark/benchmark.h>

#include <QCollator>
#include <QStringListModel>

#include <algorithm>
#include <random>

namespace
{

constexpr int kTitles = 100000;

// Titles as a library holds them: words, track numbers and remix tags.
QStringList makeTitles()
{
    static const char* const words[] = { "Night", "Drive", "Sunrise", "Bass", "Deep", "Echo", "Signal", "Groove",
        "Velvet", "Rush", "Orbit", "Pulse", "Mirror", "Static", "Golden", "Tide" };
    std::mt19937 random(34);
    std::uniform_int_distribution<int> word(0, 15);
    std::uniform_int_distribution<int> number(1, 250);
    QStringList titles;
    titles.reserve(kTitles);
    for (int i = 0; i < kTitles; ++i) {
        QString title = QStringLiteral("%1 %2 %3")
                            .arg(QLatin1String(words[word(random)]), QLatin1String(words[word(random)]),
                                QString::number(number(random)));
        if (i % 3 == 0)
            title += QStringLiteral(" (Track %1 Remix)").arg(number(random));
        titles.append(title);
    }
    return titles;
}

void BM_HumanizedSortModel100kTitles(benchmark::State& state)
{
    ensureBenchApplication();
    QStringListModel source(makeTitles());
    for (auto _ : state) {
        HumanizedSortModel proxy;
        proxy.setSourceModel(&source);
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
        state.PauseTiming();
        proxy.setSourceModel(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HumanizedSortModel100kTitles)->Unit(benchmark::kMillisecond);

void BM_CollatorStableSort100kTitles(benchmark::State& state)
{
    const QStringList titles = makeTitles();
    QCollator collator { QLocale(QLocale::English, QLocale::UnitedStates) };
    collator.setNumericMode(true);
    for (auto _ : state) {
        QStringList sorted = titles;
        std::stable_sort(sorted.begin(), sorted.end(),
            [&](const QString& left, const QString& right) { return collator.compare(left, right) < 0; });
        benchmark::DoNotOptimize(sorted.constFirst());
    }
}
BENCHMARK(BM_CollatorStableSort100kTitles)->Unit(benchmark::kMillisecond);

} // namespace
