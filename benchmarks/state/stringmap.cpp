// String map of 1000 entries: filling it through the translator's setters
// (each a modification applied by the state map), replacing values in a full
// map, restoring it from JSON, and reading every key and value back.
#include "state/statemap.h"
#include "state/translators/stringmaptranslator.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

namespace
{

constexpr int kEntries = 1000;

struct MapFixture {
    ulvo::refptr<StateMap> map;
    ulvo::refptr<Property> property;

    MapFixture()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        property
            = map->registerProperty("/Client/Mapping/Assignments", StringMapTranslator::createInitialState(-1), false);
    }
    StringMapTranslator* strings() const { return qobject_cast<StringMapTranslator*>(property->translator().get()); }
    void fill() const
    {
        StringMapTranslator* translator = strings();
        for (uint i = 0; i < kEntries; ++i) {
            translator->addEntry();
            translator->setKey(i, QStringLiteral("Controller %1 / Button %2").arg(i / 16).arg(i % 16));
            translator->setValueString(i, QStringLiteral("/Engine/Deck%1/Cue%2").arg(i % 4 + 1).arg(i % 8));
        }
    }
};

void BM_StringMapFill1000(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MapFixture fixture;
        state.ResumeTiming();
        fixture.fill();
        benchmark::DoNotOptimize(fixture.property->state().size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StringMapFill1000)->Unit(benchmark::kMillisecond);

void BM_StringMapSetValueIn1000(benchmark::State& state)
{
    MapFixture fixture;
    fixture.fill();
    StringMapTranslator* translator = fixture.strings();
    uint i = 0;
    for (auto _ : state) {
        translator->setValueString(i, QStringLiteral("/Engine/Deck2/Loop%1").arg(i & 7));
        i = (i + 7) % kEntries;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringMapSetValueIn1000)->Unit(benchmark::kMicrosecond);

void BM_StringMapReadAll1000(benchmark::State& state)
{
    MapFixture fixture;
    fixture.fill();
    StringMapTranslator* translator = fixture.strings();
    for (auto _ : state) {
        qsizetype characters = 0;
        for (uint i = 0; i < kEntries; ++i)
            characters += translator->key(i).size() + translator->valueString(i).size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StringMapReadAll1000)->Unit(benchmark::kMillisecond);

void BM_StringMapFromJson1000(benchmark::State& state)
{
    MapFixture source;
    source.fill();
    QJsonObject json;
    source.strings()->toJson(json, source.property->state());
    for (auto _ : state) {
        state.PauseTiming();
        MapFixture fixture;
        state.ResumeTiming();
        fixture.strings()->fromJson(json);
        benchmark::DoNotOptimize(fixture.property->state().size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StringMapFromJson1000)->Unit(benchmark::kMillisecond);

} // namespace
