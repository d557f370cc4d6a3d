// Changes and reads on real-time threads: once warmed up they allocate, lock
// and log nothing; increments from many threads all arrive; a reader racing a
// writer never sees a torn state.
#include "statetestsupport.h"

#include "state/idlestatemap.h"
#include "state/statepayload.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/garbagecollection.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace statetest;

namespace
{

enum class MapKind { Plain, Deferring, Idle };

const char* nameOf(MapKind kind)
{
    switch (kind) {
    case MapKind::Plain:
        return "Plain";
    case MapKind::Deferring:
        return "Deferring";
    case MapKind::Idle:
        return "Idle";
    }
    return "";
}

// A double that also takes additions: the map's modification path with a
// double, which the double translator itself only replaces.
class AddingDoubleTranslator : public DoubleTranslator
{
public:
    static constexpr std::int32_t kAdd = 9001;
    using DoubleTranslator::DoubleTranslator;
    State modifyState(const State& current, const State& modification) override
    {
        double delta = 0;
        if (modification.type() != kAdd || !StatePayload::unpack(modification, delta))
            return current;
        return createInitialState(valueFromState(current) + delta);
    }
    void add(double delta) { sendStateModify(StatePayload::pack(kAdd, delta)); }
};

class AddingFactory : public TranslatorFactory
{
public:
    Translator* createTranslator(Property* property, int type) override
    {
        if (type == DoubleTranslator::kStateType)
            return new AddingDoubleTranslator(property);
        return TranslatorFactory::createTranslator(property, type);
    }
};

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { changes.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> changes { 0 };
};

// One map of a kind with the process's collector, as in the program; this
// thread is its idle thread.
struct RealtimeFixture {
    explicit RealtimeFixture(MapKind kind)
        : kind(kind)
    {
        switch (kind) {
        case MapKind::Plain:
            map = ulvo::refptr<StateMap>(new StateMap(new AddingFactory, nullptr, true));
            break;
        case MapKind::Deferring:
            map = ulvo::refptr<StateMap>(new DeferringStateMap(new AddingFactory, nullptr, true));
            break;
        case MapKind::Idle:
            map = ulvo::refptr<StateMap>(new IdleStateMap(new AddingFactory, nullptr));
            break;
        }
        map->captureIdleThreadId();
    }

    ulvo::refptr<Property> add(const std::string& path, const State& initial)
    {
        ulvo::refptr<Property> property = map->registerProperty(path, initial, false);
        property->setNotifyInIdle(kind == MapKind::Deferring);
        property->addObserver(observer.get());
        return property;
    }

    // What the idle thread does on its tick.
    void deliver()
    {
        if (auto* idleMap = dynamic_cast<IdleStateMap*>(map.get()))
            idleMap->idle();
        map->sendQueuedStateChanges();
    }

    // Runs `work` on a new thread while this one delivers, until it is done.
    void runAside(const std::function<void()>& work)
    {
        std::atomic<bool> done { false };
        std::thread worker([&] {
            work();
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire))
            deliver();
        worker.join();
        deliver();
    }

    ulvo::GarbageCollection gc { 100 };
    const MapKind kind;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<CountingObserver> observer { new CountingObserver };
};

template <class T> T* as(const ulvo::refptr<Property>& property)
{
    return dynamic_cast<T*>(property->translator().get());
}

// A setter of a numeric type, called with the step number.
struct Setter {
    const char* name;
    std::function<State()> initial;
    std::function<void(const ulvo::refptr<Property>&, int)> change;
};

std::vector<Setter> numericSetters()
{
    const auto knob = [] { return NormalizedFloatTranslator::createInitialState(0.5f, 0, 0, 1, 0, "%.2f", 0); };
    const auto number = [] { return IntegerTranslator::createInitialState(0, -1000000, 1000000); };
    const auto position = [](int i) { return static_cast<float>(i & 255) / 255.0f; };
    return {
        { "NormalizedFloatSetValue", knob,
            [=](auto& p, int i) { as<NormalizedFloatTranslator>(p)->setValue(position(i)); } },
        { "NormalizedFloatInc", knob, [](auto& p, int) { as<NormalizedFloatTranslator>(p)->inc(1e-6f); } },
        { "NormalizedFloatDec", knob, [](auto& p, int) { as<NormalizedFloatTranslator>(p)->dec(1e-6f); } },
        { "NormalizedFloatIncValue", knob,
            [](auto& p, int) { as<NormalizedFloatTranslator>(p)->incValue(1e-6f, 1.0f, 0.0f, false); } },
        { "BiLinearSetValue", [] { return BiLinearTranslator::createInitialState(0.5f, 0.5f, -1, 0, 1, 0, "%.2f"); },
            [=](auto& p, int i) { as<BiLinearTranslator>(p)->setValue(position(i)); } },
        { "IntegerSetUnnormalized", number, [](auto& p, int i) { as<IntegerTranslator>(p)->setUnnormalized(i); } },
        { "IntegerInc", number, [](auto& p, int) { as<IntegerTranslator>(p)->inc(1); } },
        { "IntegerDec", number, [](auto& p, int) { as<IntegerTranslator>(p)->dec(1); } },
        { "IntegerSetValue", number, [=](auto& p, int i) { as<IntegerTranslator>(p)->setValue(position(i)); } },
        { "DoubleSetValue", [] { return DoubleTranslator::createInitialState(0); },
            [](auto& p, int i) { as<DoubleTranslator>(p)->setValue(i * 0.5); } },
        { "DoubleModification", [] { return DoubleTranslator::createInitialState(0); },
            [](auto& p, int) { as<AddingDoubleTranslator>(p)->add(0.5); } },
        { "TwoStateSetValue", [] { return TwoStateTranslator::createInitialState(false, false, "No", "Yes", false); },
            [](auto& p, int i) { as<TwoStateTranslator>(p)->setValue(static_cast<float>(i & 1)); } },
        { "ActionTrigger", [] { return ActionTriggerTranslator::createInitialState(); },
            [](auto& p, int) { as<ActionTriggerTranslator>(p)->trigger(); } },
        { "MeterSetValue", [] { return MeterTranslator::createInitialState(); },
            [=](auto& p, int i) { as<MeterTranslator>(p)->setValue(position(i), 0, 0); } },
        { "DeltaActionSetValue", [] { return DeltaActionTranslator::createInitialState(); },
            [=](auto& p, int i) { as<DeltaActionTranslator>(p)->setValue(position(i)); } },
        { "TimeSetTime", [] { return TimeTranslator::createInitialState(); },
            [](auto& p, int i) { as<TimeTranslator>(p)->setTime(1, i % 60, i % 60, i % 100); } },
        { "PlatterMidiSetValue", [] { return PlatterMidiTranslator::createInitialState(); },
            [](auto& p, int i) { as<PlatterMidiTranslator>(p)->setValue(0.25, i, 1.0); } },
        { "ReplaceWithBuiltStates", knob,
            [](auto& p, int i) {
                static const State values[2]
                    = { NormalizedFloatTranslator::createInitialState(0.25f, 0, 0, 1, 0, "%.2f", 0),
                          NormalizedFloatTranslator::createInitialState(0.75f, 0, 0, 1, 0, "%.2f", 0) };
                p->translator()->sendStateReplace(values[i & 1]);
            } },
    };
}

// What counted must be zero; allocations only where the hooks count them.
void expectClean(const ulvo::RealtimeScope::Counts& counts, const std::string& what)
{
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0) << what;
        EXPECT_EQ(counts.frees, 0) << what;
    }
    EXPECT_EQ(counts.lockWaits, 0) << what;
    EXPECT_EQ(counts.logCalls, 0) << what;
}

class RealtimeSetters : public ::testing::TestWithParam<MapKind>
{
};

} // namespace

TEST_P(RealtimeSetters, AllocateLockAndLogNothingOnceWarmedUp)
{
    constexpr int kChanges = 200; // fewer than the idle map's ring holds
    RealtimeFixture fixture(GetParam());
    for (const Setter& setter : numericSetters()) {
        const ulvo::refptr<Property> property = fixture.add(std::string("/Engine/") + setter.name, setter.initial());
        ASSERT_TRUE(property->translator()) << setter.name;
        const long before = fixture.observer->changes.load();
        // The first round grows pools and queues to what the changes use.
        fixture.runAside([&] {
            for (int i = 0; i < kChanges; ++i)
                setter.change(property, i);
        });
        ulvo::RealtimeScope::Counts counts;
        fixture.runAside([&] {
            ulvo::RealtimeScope scope;
            for (int i = 0; i < kChanges; ++i)
                setter.change(property, kChanges + i);
            counts = scope.counts();
        });
        expectClean(counts, std::string(setter.name) + " on a " + nameOf(GetParam()) + " map");
        EXPECT_GT(fixture.observer->changes.load(), before) << setter.name << ": the changes arrived";
    }
}

TEST_P(RealtimeSetters, ReadsUnderAWriterStormAllocateLockAndLogNothing)
{
    RealtimeFixture fixture(GetParam());
    const ulvo::refptr<Property> property = fixture.add(
        "/Engine/Deck1/Tempo", NormalizedFloatTranslator::createInitialState(0.5f, 0, 0, 1, 0, "%.2f", 0));
    auto* tempo = as<NormalizedFloatTranslator>(property);
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = w; !stop.load(std::memory_order_relaxed); ++i)
                tempo->setValue(static_cast<float>(i & 255) / 255.0f);
        });
    }
    ulvo::RealtimeScope::Counts counts;
    float sum = 0;
    fixture.runAside([&] {
        // Warm up, then count.
        for (int i = 0; i < 1000; ++i)
            sum += tempo->value();
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 20000; ++i) {
            sum += tempo->value();
            sum += static_cast<float>(property->state().size());
            sum += static_cast<float>(property->stateType());
        }
        counts = scope.counts();
    });
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_GT(sum, 0.0f);
    expectClean(counts, std::string("reads on a ") + nameOf(GetParam()) + " map");
}

INSTANTIATE_TEST_SUITE_P(MapKinds, RealtimeSetters,
    ::testing::Values(MapKind::Plain, MapKind::Deferring, MapKind::Idle),
    [](const ::testing::TestParamInfo<MapKind>& info) { return std::string(nameOf(info.param)); });

// --- concurrent increments -----------------------------------------------------------

namespace
{

enum class Counter { NormalizedFloat, Integer, Double };

struct IncrementCase {
    int threads;
    Counter counter;
    MapKind map;
};

std::string caseName(const ::testing::TestParamInfo<IncrementCase>& info)
{
    static const char* const counters[] = { "NormalizedFloat", "Integer", "Double" };
    return std::to_string(info.param.threads) + "Threads" + counters[static_cast<int>(info.param.counter)]
        + nameOf(info.param.map);
}

class ConcurrentIncrements : public ::testing::TestWithParam<IncrementCase>
{
};

} // namespace

TEST_P(ConcurrentIncrements, EveryStepArrives)
{
    constexpr int kSteps = 2000;
    constexpr float kFloatStep = 1e-5f;
    constexpr double kDoubleStep = 0.1;
    const IncrementCase c = GetParam();
    RealtimeFixture fixture(c.map);
    State initial;
    switch (c.counter) {
    case Counter::NormalizedFloat:
        initial = NormalizedFloatTranslator::createInitialState(0, 0, 0, 1, 0, "%.5f", 0);
        break;
    case Counter::Integer:
        initial = IntegerTranslator::createInitialState(0, -16777216, 16777216);
        break;
    case Counter::Double:
        initial = DoubleTranslator::createInitialState(0);
        break;
    }
    const ulvo::refptr<Property> property = fixture.add("/Engine/Counter", initial);
    std::atomic<int> ready { 0 };
    fixture.runAside([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < c.threads) { }
                for (int i = 0; i < kSteps; ++i) {
                    switch (c.counter) {
                    case Counter::NormalizedFloat:
                        as<NormalizedFloatTranslator>(property)->inc(kFloatStep);
                        break;
                    case Counter::Integer:
                        as<IntegerTranslator>(property)->inc(1);
                        break;
                    case Counter::Double:
                        as<AddingDoubleTranslator>(property)->add(kDoubleStep);
                        break;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });

    // Equal steps give the same rounded sum in any order: the sum of one thread.
    const int total = c.threads * kSteps;
    switch (c.counter) {
    case Counter::NormalizedFloat: {
        float expected = 0;
        for (int i = 0; i < total; ++i)
            expected = std::min(1.0f, std::max(0.0f, expected + kFloatStep));
        EXPECT_EQ(as<NormalizedFloatTranslator>(property)->value(), expected);
        break;
    }
    case Counter::Integer:
        EXPECT_EQ(as<IntegerTranslator>(property)->getUnnormalized(), total);
        break;
    case Counter::Double: {
        double expected = 0;
        for (int i = 0; i < total; ++i)
            expected += kDoubleStep;
        EXPECT_EQ(as<AddingDoubleTranslator>(property)->value(), expected);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadsTypesMaps, ConcurrentIncrements, ::testing::ValuesIn([] {
    std::vector<IncrementCase> cases;
    for (int threads : { 2, 4, 8 })
        for (Counter counter : { Counter::NormalizedFloat, Counter::Integer, Counter::Double })
            for (MapKind map : { MapKind::Plain, MapKind::Deferring })
                cases.push_back({ threads, counter, map });
    return cases;
}()),
    caseName);

// --- torn reads -----------------------------------------------------------------------

TEST(RealtimeReads, AReaderRacingAWriterNeverSeesATornState)
{
    // Sizes from the small and the large pool cells and from the heap; every
    // state is one byte value repeated, with a length of its own.
    RealtimeFixture fixture(MapKind::Plain);
    std::vector<State> values;
    for (int size : { 8, 90, 200, 1000 }) {
        for (char fill : { 'a', 'b' }) {
            State state(ByteArrayTranslator::kStateType, size);
            std::fill(state.mutableData(), state.mutableData() + size, static_cast<char>(fill + size % 7));
            values.push_back(state);
        }
    }
    const ulvo::refptr<Property> property = fixture.add("/Engine/Bytes", values[0]);
    const auto consistent = [&values](const State& state) {
        for (const State& value : values) {
            if (value.sameValueAs(state))
                return true;
        }
        return false;
    };
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        for (size_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
            fixture.map->sendStateReplace(property.get(), values[(i * 5) % values.size()]);
    });
    int torn = 0;
    for (int i = 0; i < 100000; ++i) {
        if (!consistent(property->state()) || !consistent(property->translator()->propertyState()))
            ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}
