// State bindings: from a property change to the translator's Qt signal, and
// a list model following a list of 1 000 entries.
#include "state/bindings/qobjproperty.h"
#include "state/bindings/stringlisttranslatorpropertymodel.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QObject>

namespace
{

ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

// A replace through the translator, its observers (a QML wrapper among them)
// and the translator's own signal, received by a connected slot.
void BM_ChangeToTranslatorSignal(benchmark::State& state)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/GUI/Browser/Title", StringTranslator::createInitialState("a", false), false);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    auto* translator = qobject_cast<StringTranslator*>(property->translator().get());
    long received = 0;
    QObject receiver;
    QObject::connect(translator, &StringTranslator::stringChanged, &receiver, [&received] { ++received; });
    const State values[2] = { StringTranslator::createInitialState("first", false),
        StringTranslator::createInitialState("second", false) };
    size_t i = 0;
    for (auto _ : state)
        translator->sendStateReplace(values[i++ & 1]);
    state.SetItemsProcessed(state.iterations());
    state.counters["signals"] = static_cast<double>(received) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChangeToTranslatorSignal);

// The same for a fader: a value set through the controller interface.
void BM_FaderChangeToTranslatorSignal(benchmark::State& state)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Mixer/Channel1/Volume",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f", 0), false);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    auto* translator = qobject_cast<NormalizedFloatTranslator*>(property->translator().get());
    long received = 0;
    QObject receiver;
    QObject::connect(translator, &NormalizedFloatTranslator::valueChanged, &receiver, [&received] { ++received; });
    size_t i = 0;
    for (auto _ : state)
        translator->setValue((i++ & 1) ? 0.25f : 0.75f, 0, 0);
    state.SetItemsProcessed(state.iterations());
    state.counters["signals"] = static_cast<double>(received) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FaderChangeToTranslatorSignal);

// A list of 1 000 entries replaced by another: range 0 shifts it by one
// entry (one row out, one in), range 1 replaces every entry.
void BM_ModelUpdate1000(benchmark::State& state)
{
    constexpr int kEntries = 1000;
    const bool everyEntry = state.range(0) != 0;
    QStringList lists[2];
    for (int i = 0; i < kEntries; ++i) {
        lists[0].append(QStringLiteral("Track %1").arg(i));
        lists[1].append(everyEntry ? QStringLiteral("Other %1").arg(i) : QStringLiteral("Track %1").arg(i + 1));
    }
    const State states[2] = { StringListTranslator::createInitialState(0, 0, lists[0], 0, true),
        StringListTranslator::createInitialState(0, 0, lists[1], 0, true) };
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Browser/Tracks", states[0], false);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    StringListTranslatorPropertyModel model;
    model.setStateProperty(wrapper.get());
    size_t i = 1;
    for (auto _ : state)
        property->replace(states[i++ & 1], false);
    if (model.rowCount() != kEntries)
        state.SkipWithError("the model lost rows");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModelUpdate1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
