// Translators: a normalized float set through its controller setter with the
// observer told, and reads of its value.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/normalizedfloattranslator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace
{

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { changes.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> changes { 0 };
};

struct Knob {
    Knob()
    {
        map->captureIdleThreadId();
        property = map->registerProperty("/Engine/Deck1/Filter",
            NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -1, 1, 0, "%.2f", 1), false);
        translator = qobject_cast<NormalizedFloatTranslator*>(property->translator().get());
    }
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<Property> property;
    NormalizedFloatTranslator* translator = nullptr;
};

void BM_NormalizedFloatSetValueAndNotify(benchmark::State& state)
{
    Knob knob;
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    knob.property->addObserver(observer.get());
    observer->changes = 0;
    unsigned i = 0;
    for (auto _ : state)
        knob.translator->setValue(static_cast<float>(++i & 1023) / 1023.0f, 1, 0);
    state.SetItemsProcessed(state.iterations());
    state.counters["notified"] = static_cast<double>(observer->changes.load());
}
BENCHMARK(BM_NormalizedFloatSetValueAndNotify);

void BM_NormalizedFloatValue(benchmark::State& state)
{
    // Built by the first thread before the timed loop, whose start all threads wait for.
    static std::unique_ptr<Knob> knob;
    if (state.thread_index() == 0)
        knob = std::make_unique<Knob>();
    float sum = 0;
    for (auto _ : state) {
        sum += knob->translator->value();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        knob.reset();
}
BENCHMARK(BM_NormalizedFloatValue)->Threads(1)->Threads(4);

} // namespace
