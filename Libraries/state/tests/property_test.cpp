#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/files/statedeserializer.h"
#include "state/translators/normalizedfloattranslator.h"

#include <gtest/gtest.h>

#include <cmath>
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

State fader(float value)
{
    return NormalizedFloatTranslator::createInitialState(value, 0.0f, -60.0f, 0.0f, 0.0f, "%.1f dB", 0);
}

// An owner's store of `value` into `property`, through the translator it holds.
bool storeValue(const ulvo::refptr<Property>& property, Translator* held, float value)
{
    return property->storeOwnOutput(held, [value](Translator& translator, const State& current) {
        const auto* normalized = qobject_cast<const NormalizedFloatTranslator*>(&translator);
        return normalized ? normalized->stateWithValue(current, value) : State();
    });
}

} // namespace

TEST_F(PropertyTest, OwnOutputStoresWhatSetValueWouldAndTellsObserversAndPeers)
{
    CapturingWriter writer;
    map->setPipeWriter(&writer);
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.0f), false);
    const ulvo::refptr<Property> reference = map->registerProperty("/Engine/Reference", fader(0.0f), false);
    qobject_cast<NormalizedFloatTranslator*>(reference->translator().get())->setValue(0.4f);
    output->addObserver(observer.get());
    observer->clear();
    writer.messages.clear();

    // Held or not, and with another property's translator given, the store is the same.
    const ulvo::refptr<Translator> held = output->translator();
    const ulvo::refptr<Translator> stranger = reference->translator();
    for (Translator* given : { held.get(), static_cast<Translator*>(nullptr), stranger.get() }) {
        ASSERT_TRUE(storeValue(output, given, 0.4f));
        const State stored = output->state();
        const State expected = reference->state();
        ASSERT_EQ(stored.size(), expected.size());
        EXPECT_EQ(QByteArray(stored.data(), stored.size()), QByteArray(expected.data(), expected.size()));
    }
    EXPECT_EQ(observer->count("state"), 3);
    ASSERT_EQ(writer.messages.size(), 3u);
    EXPECT_TRUE(writer.messages[0].contains("/Engine/Output"));
    EXPECT_FLOAT_EQ(qobject_cast<NormalizedFloatTranslator*>(stranger.get())->value(), 0.4f);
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
    EXPECT_FLOAT_EQ(qobject_cast<NormalizedFloatTranslator*>(held.get())->value(), 0.25f);
    EXPECT_EQ(observer->count("state"), 0);
}

TEST_F(PropertyTest, OwnOutputStoresFromTwoThreadsLeaveOneOfTheirValues)
{
    const ulvo::refptr<Property> output = map->registerProperty("/Engine/Output", fader(0.0f), false);
    const ulvo::refptr<Translator> held = output->translator();
    const auto writes = [&](float value) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(storeValue(output, held.get(), value));
    };
    std::thread first(writes, 0.25f);
    std::thread second(writes, 0.75f);
    first.join();
    second.join();
    const float value = qobject_cast<NormalizedFloatTranslator*>(held.get())->value();
    EXPECT_TRUE(value == 0.25f || value == 0.75f) << value;
}
