#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/files/statedeserializer.h"
#include "state/idlestatemap.h"
#include "state/redirectproperty.h"
#include "state/translators/normalizedfloattranslator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

using namespace statetest;

namespace
{

struct PropertyTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("first"), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };
};

} // namespace

TEST_F(PropertyTest, NewPropertyHasZeroMetadata)
{
    ulvo::refptr<Property> fresh = map->getProperty("/Client/Fresh");
    const State meta = fresh->metaData();
    EXPECT_EQ(meta.type(), -10);
    ASSERT_EQ(meta.size(), 12);
    EXPECT_EQ(std::string(meta.data(), 12), std::string(12, '\0'));
    EXPECT_FALSE(fresh->hasFilter());
    EXPECT_FALSE(fresh->isUserAssignableAsInput());
}

TEST_F(PropertyTest, AddingAnObserverTellsItTheCurrentValueOnce)
{
    property->addObserver(observer.get());
    property->addObserver(observer.get());
    const auto events = observer->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "translator");
    EXPECT_EQ(events[1].what, "state");
    EXPECT_EQ(events[1].text, "first");

    property->replace(text("second"), false);
    EXPECT_EQ(observer->count("state"), 2);
    EXPECT_EQ(observer->events().back().text, "second");
}

TEST_F(PropertyTest, ObserverOfUntypedPropertyHearsNothingOnRegistration)
{
    ulvo::refptr<Property> untyped = map->getProperty("/Client/Untyped");
    untyped->addObserver(observer.get());
    EXPECT_TRUE(observer->events().empty());
}

TEST_F(PropertyTest, SetWithoutNotificationOnlyReportsTypeChanges)
{
    property->addObserver(observer.get());
    observer->clear();
    property->set(text("quiet"), false);
    EXPECT_EQ(textOf(property), "first"); // same type: unchanged
    EXPECT_TRUE(observer->events().empty());

    property->set(State(), false);
    EXPECT_EQ(property->stateType(), -1);
    ASSERT_EQ(observer->events().size(), 1u);
    EXPECT_EQ(observer->events()[0].what, "translator");
}

TEST_F(PropertyTest, ReplaceWithTheEmptyStateRemovesTheTranslatorQuietly)
{
    LogCapture log;
    property->addObserver(observer.get());
    observer->clear();
    EXPECT_TRUE(property->replace(State(), false));
    EXPECT_EQ(property->stateType(), -1);
    EXPECT_TRUE(property->state().isEmpty());
    EXPECT_EQ(observer->count("translator"), 1);
    EXPECT_EQ(observer->count("state"), 1);
    EXPECT_FALSE(log.contains("no valid Translator found"));
}

TEST_F(PropertyTest, UnknownTypeLeavesNoTranslatorWithAWarning)
{
    LogCapture log;
    property->replace(State(22, 0), false);
    EXPECT_EQ(property->stateType(), -1);
    EXPECT_TRUE(log.contains("virtual void Property::notify(const State &, int)"));
    EXPECT_TRUE(log.contains("no valid Translator found"));
}

TEST_F(PropertyTest, RefusedReplaceChangesNothingAndStopsAtTheFirstRefusal)
{
    ulvo::refptr<SwitchFilter> refusing(new SwitchFilter(false));
    ulvo::refptr<SwitchFilter> later(new SwitchFilter(true));
    property->addFilter(refusing.get());
    property->addFilter(later.get());
    ulvo::refptr<Translator> translator = property->translator();
    int rejected = 0;
    QObject::connect(translator.get(), &Translator::stateRejected, [&] { ++rejected; });

    EXPECT_FALSE(property->replace(text("refused"), false));
    EXPECT_EQ(textOf(property), "first");
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_EQ(refusing->lastType, StateChannel::Replace);
    EXPECT_EQ(later->asked, 0);
    EXPECT_EQ(rejected, 1);
}

TEST_F(PropertyTest, RefusedChangeIsAnnouncedToPeersAsTheCurrentValue)
{
    CapturingWriter writer;
    map->setPipeWriter(&writer);
    ulvo::refptr<SwitchFilter> refusing(new SwitchFilter(false));
    property->addFilter(refusing.get());
    writer.messages.clear();

    EXPECT_FALSE(property->replace(text("refused"), true));
    ASSERT_EQ(writer.messages.size(), 1u);
    const QByteArray& message = writer.messages[0];
    EXPECT_TRUE(message.endsWith(QByteArray("first\0\1", 7)));
    EXPECT_FALSE(message.contains("refused"));
}

TEST_F(PropertyTest, FilterCountFollowsRegistrationAndOnlyRealRemovals)
{
    ulvo::refptr<SwitchFilter> filter(new SwitchFilter(true));
    property->addFilter(filter.get());
    property->addFilter(filter.get());
    EXPECT_TRUE(property->hasLocalFilter());
    std::int32_t local = 0;
    property->metaData().read(0, local);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(filter->property(), property);

    filter->unregister();
    property->metaData().read(0, local);
    EXPECT_EQ(local, 0);
    EXPECT_FALSE(property->hasLocalFilter());
    EXPECT_EQ(filter->property(), nullptr);

    // Removing a filter that is not there leaves the count alone.
    property->removeFilter(filter.get());
    filter->unregister();
    property->metaData().read(0, local);
    EXPECT_EQ(local, 0);
}

TEST_F(PropertyTest, FilterOutlivingItsPropertyUnregistersHarmlessly)
{
    ulvo::refptr<SwitchFilter> filter(new SwitchFilter(true));
    {
        ulvo::refptr<Property> temporary = map->getProperty("/Client/Temp");
        temporary->addFilter(filter.get());
        map->removeProperty("/Client/Temp");
    }
    EXPECT_EQ(filter->property(), nullptr);
    filter->unregister();
}

TEST_F(PropertyTest, MetadataModificationsChangeOnlyTheMetadata)
{
    property->addObserver(observer.get());
    observer->clear();
    property->setIsUserAssignable(true, false);
    EXPECT_TRUE(property->isUserAssignableAsInput());
    EXPECT_FALSE(property->isUserAssignableAsOutput());
    EXPECT_TRUE(observer->events().empty());

    const std::int32_t plusOne = 1;
    EXPECT_TRUE(property->modify(State(4001, &plusOne, 4), false));
    EXPECT_TRUE(property->hasRemoteFilter());
    EXPECT_FALSE(property->hasLocalFilter());

    // Short metadata modifications from outside are ignored, not read past.
    EXPECT_TRUE(property->modify(State(4001, "\1", 1), false));
    EXPECT_TRUE(property->modify(State(4002, "\1", 1), false));
    EXPECT_TRUE(property->isUserAssignableAsInput());
}

TEST_F(PropertyTest, ModifyWithoutTranslatorIsDropped)
{
    ulvo::refptr<Property> untyped = map->getProperty("/Client/Untyped");
    EXPECT_FALSE(untyped->modify(State(1016, 0), false));
    // The string translator knows no modifications: the value stays.
    EXPECT_TRUE(property->modify(State(1016, 0), false));
    EXPECT_EQ(textOf(property), "first");
}

TEST_F(PropertyTest, ExpiredObserversAreSkippedAndTheOthersToldInOrder)
{
    ulvo::refptr<RecordingObserver> second(new RecordingObserver);
    {
        ulvo::refptr<RecordingObserver> shortLived(new RecordingObserver);
        property->addObserver(observer.get());
        property->addObserver(shortLived.get());
        property->addObserver(second.get());
    }
    observer->clear();
    second->clear();
    property->replace(text("again"), false);
    EXPECT_EQ(observer->count("state"), 1);
    EXPECT_EQ(second->count("state"), 1);
}

TEST_F(PropertyTest, RemovedObserverHearsNothingAndForgetsTheProperty)
{
    property->addObserver(observer.get());
    EXPECT_EQ(observer->observedProperties().size(), 1u);
    property->removeObserver(observer.get());
    EXPECT_TRUE(observer->observedProperties().empty());
    observer->clear();
    property->replace(text("unheard"), false);
    EXPECT_TRUE(observer->events().empty());
    property->removeObserver(nullptr);
}

TEST_F(PropertyTest, ObserverMayChangeRegistrationsFromInsideItsCallback)
{
    struct SelfRemoving : ulvo::refcounted, Property::Observer {
        void stateChanged(Property* p) override
        {
            ++calls;
            p->removeObserver(this);
        }
        int calls = 0;
    };
    ulvo::refptr<SelfRemoving> selfRemoving(new SelfRemoving);
    property->addObserver(selfRemoving.get());
    property->replace(text("x"), false);
    property->replace(text("y"), false);
    EXPECT_EQ(selfRemoving->calls, 1);
}

TEST_F(PropertyTest, NothingIsToldWhileADeserializerIsAttached)
{
    property->addObserver(observer.get());
    observer->clear();
    ulvo::refptr<Translator> translator = property->translator();
    int emitted = 0;
    QObject::connect(translator.get(), &Translator::stateChanged, [&] { ++emitted; });

    map->setStateDeSerializer(new StateDeSerializer);
    property->replace(text("restored"), false);
    EXPECT_TRUE(observer->events().empty());
    EXPECT_EQ(emitted, 0);

    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    EXPECT_EQ(observer->count("state"), 1);
    EXPECT_EQ(observer->events().back().text, "restored");
    EXPECT_EQ(emitted, 1);
}

TEST_F(PropertyTest, AThreadsLoadKeepsOnlyThatThreadsChangesFromTheObservers)
{
    property->addObserver(observer.get());
    observer->clear();
    map->setThreadStateDeSerializer(new StateDeSerializer);
    property->replace(text("loaded"), false);
    EXPECT_TRUE(observer->events().empty()) << "the loading thread's own change waits for the load's end";
    std::thread other([&] { property->replace(text("from a mapping"), false); });
    other.join();
    ASSERT_EQ(observer->count("state"), 1) << "another thread's change is told at once";
    EXPECT_EQ(observer->events().back().text, "from a mapping");
    map->setThreadStateDeSerializer(nullptr);
    EXPECT_FALSE(map->hasStateDeSerializer());
    property->replace(text("after"), false);
    EXPECT_EQ(observer->count("state"), 2);
}

TEST_F(PropertyTest, AReaderDetachesOnlyItselfAndKeepsTheLoadersThread)
{
    const ulvo::refptr<StateDeSerializer> loading(new StateDeSerializer(map.get(), QString()));
    const ulvo::refptr<StateDeSerializer> other(new StateDeSerializer(map.get(), QString()));
    map->setThreadStateDeSerializer(loading.get());
    EXPECT_FALSE(map->detachStateDeSerializer(other.get()));
    EXPECT_FALSE(map->detachStateDeSerializer(nullptr));
    EXPECT_EQ(map->stateDeSerializer().get(), loading.get()) << "another reader leaves the attached one in place";
    other->reset();
    EXPECT_EQ(map->stateDeSerializer().get(), loading.get());

    loading->reset();
    EXPECT_FALSE(map->hasStateDeSerializer());
    EXPECT_EQ(map->stateDeSerializer(), nullptr);
    EXPECT_EQ(map->restoringThread(), std::this_thread::get_id()) << "as a per-thread detach leaves it";
    bool suppressedElsewhere = true;
    std::thread mapping([&] { suppressedElsewhere = map->suppressesNotifications(); });
    mapping.join();
    EXPECT_FALSE(suppressedElsewhere);
}

TEST_F(PropertyTest, TranslatorsAreNotCreatedOffTheIdleThread)
{
    LogCapture log;
    ulvo::refptr<Property> untyped = map->getProperty("/Client/Later");
    std::thread worker([&] { untyped->replace(text("off idle"), false); });
    worker.join();
    EXPECT_EQ(untyped->stateType(), -1);
    EXPECT_TRUE(log.contains(
        "The Property (/Client/Later) tries to create a new Translator in a different Thread than the idle Thread!!!"));
}

TEST_F(PropertyTest, GetQVariantNeverCreatesThePath)
{
    EXPECT_FALSE(Property::getQVariant(map.get(), "/Client/Missing").isValid());
    EXPECT_FALSE(map->propertyExists("/Client/Missing"));
    EXPECT_EQ(Property::getQVariant(map.get(), "/Client/Name").toString(), "first");
    map->getProperty("/Client/Untyped");
    EXPECT_FALSE(Property::getQVariant(map.get(), "/Client/Untyped").isValid());
}

TEST(ReentrantSpinLock, ExcludesOtherThreadsAndLetsTheHolderReenter)
{
    ReentrantSpinLock lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            ReentrantSpinLock::Guard outer(lock);
            ReentrantSpinLock::Guard inner(lock);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_TRUE(lock.acquire());
    lock.release();
    EXPECT_THROW(lock.release(), std::runtime_error);
}

namespace
{

State fader(float value, float grid = 0.0f)
{
    return NormalizedFloatTranslator::createInitialState(value, 0.0f, -60.0f, 0.0f, grid, "%.1f dB", 0);
}

// A fader state whose controller header is edited by `edit`.
template <class Edit> State faderWithHeader(float value, Edit edit)
{
    const State initial = fader(value);
    NormalizedFloatData data;
    NormalizedFloatData::read(initial, data);
    edit(data);
    State edited = initial.deepCopy();
    data.write(edited.mutableData());
    return edited;
}

NormalizedFloatTranslator* normalizedOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property->translator();
    return qobject_cast<NormalizedFloatTranslator*>(holder.get());
}

float valueOf(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const NormalizedFloatTranslator* normalized = normalizedOf(property, holder);
    return normalized ? normalized->value() : -1.0f;
}

QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

QByteArray int32(std::int32_t value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// The bytes a state info message about `path` carries to peers.
QByteArray infoMessage(const std::string& path, const State& state)
{
    const QByteArray body = int32(StateChannel::Info) + int32(static_cast<std::int32_t>(path.size()))
        + QByteArray(path.data(), static_cast<int>(path.size())) + int32(state.type()) + int32(state.size())
        + bytesOf(state);
    return int32(body.size()) + body;
}

// An owner's store of `value` into `property`, through the translator it holds.
bool storeValue(const ulvo::refptr<Property>& property, Translator* held, float value)
{
    return property->storeOwnOutput(held, [value](Translator& translator, const State& current) {
        const auto* normalized = qobject_cast<const NormalizedFloatTranslator*>(&translator);
        return normalized ? normalized->stateWithValue(current, value) : State();
    });
}

// Counts its calls; any thread.
class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { calls.fetch_add(1); }
    std::atomic<int> calls { 0 };
};

// Records messages; on the first one, runs `interleave` before recording it,
// as another thread's whole store that overtakes the one being sent.
class OvertakingWriter : public PipeWriterInterface
{
public:
    void write(const char* data, int length) override
    {
        if (interleave && !m_overtaken.exchange(true))
            interleave();
        std::lock_guard<std::mutex> guard(m_lock);
        messages.emplace_back(data, length);
    }
    std::function<void()> interleave;
    std::vector<QByteArray> messages;

private:
    std::atomic<bool> m_overtaken { false };
    std::mutex m_lock;
};

} // namespace

TEST_F(PropertyTest, OwnOutputStoresWhatSetValueWouldAndTellsObserversAndPeers)
{
    CapturingWriter writer;
    map->setPipeWriter(&writer);
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.0f), false);
    const ulvo::refptr<Property> twin = map->registerProperty("/Engine/Twin", fader(0.0f), false);
    const ulvo::refptr<Property> other = map->registerProperty("/Engine/Other", fader(0.9f), false);
    output->addObserver(observer.get());
    observer->clear();

    // Held, not given, or another property's translator given: the store is
    // the one setValue makes, and the other property keeps its value.
    const ulvo::refptr<Translator> held = output->translator();
    const ulvo::refptr<Translator> stranger = other->translator();
    const struct {
        Translator* given;
        float value;
    } cases[] = { { held.get(), 0.2f }, { nullptr, 0.4f }, { stranger.get(), 0.6f } };
    int told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ulvo::refptr<Translator> twinHolder;
        normalizedOf(twin, twinHolder)->setValue(c.value);
        writer.messages.clear();
        ASSERT_TRUE(storeValue(output, c.given, c.value));
        const State stored = output->state();
        EXPECT_EQ(bytesOf(stored), bytesOf(twin->state()));
        EXPECT_FLOAT_EQ(valueOf(output), c.value);
        EXPECT_FLOAT_EQ(valueOf(other), 0.9f);
        EXPECT_EQ(observer->count("state"), ++told);
        ASSERT_EQ(writer.messages.size(), 1u);
        EXPECT_EQ(writer.messages[0], infoMessage("/Engine/Output", stored));
    }
}

TEST_F(PropertyTest, OwnOutputIsTheStateSetValueMakesByteForByte)
{
    const auto locked = [](NormalizedFloatData& data) {
        data.header.locked = 1;
        data.header.lastTakeOverType = 0;
    };
    const auto softTakeOver = [](NormalizedFloatData& data) {
        data.header.locked = 0;
        data.header.showSoft = 1;
        data.header.lastTakeOverType = 2;
        data.softValue = 0.1f;
    };
    const auto waiting = [](NormalizedFloatData& data) {
        data.header.locked = 0;
        data.header.lastTakeOverType = 0;
        data.softValue = 0.9f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        State initial;
        float value;
    } cases[] = {
        { "plain", fader(0.3f), 0.55f },
        { "on a grid", fader(0.3f, 6.0f), 0.55f },
        { "below the range", fader(0.3f), -0.5f },
        { "above the range", fader(0.3f), 1.5f },
        { "plus infinity", fader(0.3f), inf },
        { "minus infinity", fader(0.3f), -inf },
        { "not a number", fader(0.3f), std::nanf("") },
        { "locked", faderWithHeader(0.3f, locked), 0.7f },
        { "soft takeover", faderWithHeader(0.3f, softTakeOver), 0.7f },
        { "waiting for pickup", faderWithHeader(0.3f, waiting), 0.7f },
    };
    LogCapture log;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string index = std::to_string(n++);
        const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output" + index, c.initial, true);
        const ulvo::refptr<Property> twin = map->registerProperty("/Engine/Twin" + index, c.initial, true);
        ulvo::refptr<Translator> holder;
        normalizedOf(twin, holder)->setValue(c.value);
        // A value setValue refuses stores nothing here either.
        EXPECT_EQ(storeValue(output, output->translator().get(), c.value), std::isfinite(c.value));
        EXPECT_EQ(bytesOf(output->state()), bytesOf(twin->state()));
    }
}

TEST_F(PropertyTest, OwnOutputStoresNothingWithFiltersOrNoState)
{
    LogCapture log;
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.25f), false);
    const ulvo::refptr<Translator> held = output->translator();
    output->addObserver(observer.get());
    observer->clear();

    // Not finite, or not the float type the store computes.
    EXPECT_FALSE(storeValue(output, held.get(), std::nanf("")));
    EXPECT_FALSE(storeValue(property, nullptr, 0.5f));
    EXPECT_EQ(textOf(property), "first");

    ulvo::refptr<SwitchFilter> filter(new SwitchFilter(true));
    output->addFilter(filter.get());
    EXPECT_FALSE(storeValue(output, held.get(), 0.75f));
    EXPECT_EQ(filter->asked, 0);
    EXPECT_FLOAT_EQ(valueOf(output), 0.25f);
    EXPECT_EQ(observer->count("state"), 0);
    output->removeFilter(filter.get());

    // A map torn down stores and tells nothing, as an ordinary change does not.
    ulvo::refptr<StateMap> gone = makeMap();
    const ulvo::refptr<Property> orphan = gone->registerProperty("/Engine/Orphan", fader(0.25f), false);
    const ulvo::refptr<Translator> orphanHeld = orphan->translator();
    orphan->addObserver(observer.get());
    observer->clear();
    gone.reset();
    EXPECT_FALSE(storeValue(orphan, orphanHeld.get(), 0.75f));
    EXPECT_FLOAT_EQ(valueOf(orphan), 0.25f);
    EXPECT_EQ(observer->count("state"), 0);
    orphan->removeObserver(observer.get());
}

TEST_F(PropertyTest, OwnOutputThroughARedirectTakesTheOrdinaryPath)
{
    const ulvo::refptr<Property> target = map->registerProperty("/Engine/Target", fader(0.25f), false);
    const ulvo::refptr<RedirectProperty> redirect = map->getRedirectProperty("/Engine/Redirect");
    redirect->setupRedirectedProperty("/Engine/Target");
    const ulvo::refptr<Translator> targets = target->translator();
    ASSERT_EQ(redirect->translator(), targets);

    EXPECT_FALSE(redirect->holdsTranslator(targets.get()));
    EXPECT_TRUE(target->holdsTranslator(targets.get()));
    EXPECT_FALSE(storeValue(redirect, targets.get(), 0.75f));
    EXPECT_FALSE(storeValue(redirect, nullptr, 0.75f));
    EXPECT_FLOAT_EQ(valueOf(target), 0.25f);
}

TEST(OwnOutput, AMapThatQueuesChangesOffItsIdleThreadGetsTheOrdinaryChange)
{
    ulvo::refptr<IdleStateMap> map(new IdleStateMap(new TranslatorFactory, nullptr));
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.25f), false);
    const ulvo::refptr<Translator> held = output->translator();

    bool storedElsewhere = true;
    std::thread([&] { storedElsewhere = storeValue(output, held.get(), 0.75f); }).join();
    EXPECT_FALSE(storedElsewhere);
    EXPECT_FLOAT_EQ(valueOf(output), 0.25f);

    EXPECT_TRUE(storeValue(output, held.get(), 0.5f));
    EXPECT_FLOAT_EQ(valueOf(output), 0.5f);
}

TEST_F(PropertyTest, OwnOutputSentAfterANewerOneIsFollowedByTheNewer)
{
    OvertakingWriter writer;
    map->setPipeWriter(&writer);
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.0f), false);
    const ulvo::refptr<Translator> held = output->translator();
    writer.messages.clear();
    writer.interleave = [&] { std::thread([&] { ASSERT_TRUE(storeValue(output, held.get(), 0.75f)); }).join(); };

    ASSERT_TRUE(storeValue(output, held.get(), 0.25f));
    EXPECT_FLOAT_EQ(valueOf(output), 0.75f);
    // The newer state, the older one this thread had on its way, the newer again.
    ASSERT_EQ(writer.messages.size(), 3u);
    EXPECT_EQ(writer.messages[0], writer.messages[2]);
    EXPECT_NE(writer.messages[1], writer.messages[2]);
    EXPECT_EQ(writer.messages.back(), infoMessage("/Engine/Output", output->state()));
}

TEST_F(PropertyTest, OwnOutputStoresFromTwoThreadsTellEveryStoreAndLeavePeersOnTheNewest)
{
    CapturingWriter writer;
    map->setPipeWriter(&writer);
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.0f), false);
    const ulvo::refptr<Translator> held = output->translator();
    const ulvo::refptr<CountingObserver> counting(new CountingObserver);
    output->addObserver(counting.get());
    counting->calls = 0;
    writer.messages.clear();
    constexpr int kStores = 2000;
    const auto writes = [&](float value) {
        for (int i = 0; i < kStores; ++i)
            ASSERT_TRUE(storeValue(output, held.get(), value));
    };
    std::thread first(writes, 0.25f);
    std::thread second(writes, 0.75f);
    first.join();
    second.join();

    const float value = valueOf(output);
    EXPECT_TRUE(value == 0.25f || value == 0.75f) << value;
    EXPECT_EQ(counting->calls.load(), 2 * kStores);
    // One message per store, and one more for each store another thread
    // passed while it was sent; the last is the state that stands.
    ASSERT_GE(writer.messages.size(), static_cast<std::size_t>(2 * kStores));
    EXPECT_EQ(writer.messages.back(), infoMessage("/Engine/Output", output->state()));
}
