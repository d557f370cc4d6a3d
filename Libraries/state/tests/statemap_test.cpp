#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/files/stateserializer.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/integertranslator.h"
#include "state/stateidleticker.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <thread>

using namespace statetest;

namespace
{

// Knows one path and restores it with a fixed text.
class OnePathDeSerializer : public StateDeSerializer
{
public:
    OnePathDeSerializer(StateMap* map, std::string path, const char* value)
        : m_map(map)
        , m_path(std::move(path))
        , m_value(value)
    {
    }
    bool restoreOnRegistration(const QString& path, const State& state) override
    {
        if (path.toStdString() != m_path || state.type() != StringTranslator::kStateType)
            return false;
        m_map->getProperty(m_path)->replace(text(m_value), false);
        return true;
    }

private:
    StateMap* m_map;
    std::string m_path;
    const char* m_value;
};

} // namespace

TEST(StateMap, GetPropertyCreatesOnceAndFindNeverCreates)
{
    ulvo::refptr<StateMap> map = makeMap();
    EXPECT_FALSE(map->findProperty("/Engine/Deck1/Play"));
    ulvo::refptr<Property> created = map->getProperty("/Engine/Deck1/Play");
    EXPECT_EQ(created->stateType(), -1);
    EXPECT_EQ(created->path(), "/Engine/Deck1/Play");
    EXPECT_EQ(map->getProperty("/Engine/Deck1/Play"), created);
    EXPECT_TRUE(map->propertyExists("/Engine/Deck1/Play"));
    EXPECT_EQ(map->findProperty("/Engine/Deck1/Play"), created);
}

TEST(StateMap, RegisterKeepsAValueOfTheSameTypeUnlessForced)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("one"), false);
    EXPECT_EQ(textOf(property), "one");
    EXPECT_EQ(map->registerProperty("/Client/Name", text("two"), false), property);
    EXPECT_EQ(textOf(property), "one");
    map->registerProperty("/Client/Name", text("three"), true);
    EXPECT_EQ(textOf(property), "three");
}

TEST(StateMap, AttachedDeSerializerWinsAndObserversWaitForUpdateObservers)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    map->getProperty("/Engine/Name")->addObserver(observer.get());

    map->setStateDeSerializer(new OnePathDeSerializer(map.get(), "/Engine/Name", "from file"));
    ulvo::refptr<Property> restored = map->registerProperty("/Engine/Name", text("default"), false);
    ulvo::refptr<Property> other = map->registerProperty("/Engine/Other", text("default"), false);
    EXPECT_TRUE(map->parsePropertyState("/Engine/Name", text("")));
    EXPECT_EQ(textOf(restored), "from file");
    EXPECT_EQ(textOf(other), "default");
    EXPECT_EQ(observer->count("state"), 0);

    map->setStateDeSerializer(nullptr);
    EXPECT_FALSE(map->parsePropertyState("/Engine/Name", text("")));
    map->updateObservers();
    ASSERT_EQ(observer->count("state"), 1);
    EXPECT_EQ(observer->events().back().text, "from file");
}

// Tells whether the observers hear of a change or of the full pass.
class PassObserver : public ulvo::refcounted, public Property::Observer
{
public:
    explicit PassObserver(StateMap* map)
        : m_map(map)
    {
    }
    void stateChanged(Property*) override { inPass.push_back(m_map->isUpdatingObservers()); }
    std::vector<bool> inPass;

private:
    StateMap* m_map;
};

TEST(StateMap, ObserversCanTellTheFullPassFromAChange)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("first"), false);
    ulvo::refptr<PassObserver> observer(new PassObserver(map.get()));
    property->addObserver(observer.get());
    observer->inPass.clear();
    map->sendStateReplace(property.get(), text("second"));
    map->updateObservers();
    EXPECT_EQ(observer->inPass, (std::vector<bool> { false, true }));
    EXPECT_FALSE(map->isUpdatingObservers());
}

TEST(StateMap, RefusedLocalReplaceChangesAndSendsNothing)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> map = makeMap(&writer);
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("kept"), false);
    ulvo::refptr<SwitchFilter> filter(new SwitchFilter(false));
    property->addFilter(filter.get());
    writer.messages.clear();

    map->sendStateReplace(property.get(), text("refused"));
    EXPECT_EQ(textOf(property), "kept");
    EXPECT_TRUE(writer.messages.empty());

    filter->accept = true;
    map->sendStateReplace(property.get(), text("accepted"));
    EXPECT_EQ(textOf(property), "accepted");
    EXPECT_EQ(writer.messages.size(), 1u); // the info for peers
}

TEST(StateMap, OnlyRemoteFiltersLeaveTheDecisionToTheLoopedBackReplace)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("a"), false);
    const std::int32_t plusOne = 1;
    map->stateModify("/Client/Name", State(State::kFilterCountModifyType, &plusOne, 4));
    ASSERT_TRUE(property->hasRemoteFilter());
    // Without a writer the replace loops back and takes effect here.
    property->translator()->sendStateReplace(text("b"));
    EXPECT_EQ(textOf(property), "b");
}

TEST(StateMap, StateRequestCountsRemoteUsageEvenWithoutAValue)
{
    ulvo::refptr<StateMap> map = makeMap();
    State answer(8, 0);
    map->stateRequest("/Client/Nothing", answer);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(map->getProperty("/Client/Nothing")->remoteUsageCount(), 1);

    map->stateInfo("/Client/Info", text("peer"));
    EXPECT_EQ(map->getProperty("/Client/Info")->remoteUsageCount(), 1);
    EXPECT_EQ(textOf(map->getProperty("/Client/Info")), "peer");
}

TEST(StateMap, RemovePropertyDropsOnlyTheTableEntry)
{
    ulvo::refptr<StateMap> map = makeMap();
    map->removeProperty("/Not/There");
    ulvo::refptr<Property> held = map->registerProperty("/Client/Name", text("alive"), false);
    map->removeProperty("/Client/Name");
    EXPECT_FALSE(map->propertyExists("/Client/Name"));
    EXPECT_EQ(textOf(held), "alive");
}

TEST(StateMap, DeferredPropertyIsToldOnTheIdleThreadOncePerChangeInOrder)
{
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Status", text("0"), false);
    property->setNotifyInIdle(true);
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    property->addObserver(observer.get());
    observer->clear();

    std::thread worker([&] {
        for (const char* value : { "1", "2", "3" })
            map->sendStateReplace(property.get(), text(value));
    });
    worker.join();
    EXPECT_TRUE(observer->events().empty());

    map->sendQueuedStateChanges();
    const auto events = observer->events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) {
        EXPECT_EQ(event.thread, QThread::currentThread());
        EXPECT_EQ(event.text, "3"); // observers read the value as it stands
    }
    map->sendQueuedStateChanges();
    EXPECT_EQ(observer->events().size(), 3u);
}

TEST(StateMap, ChangesOnTheIdleThreadOrWithoutTheFlagAreToldAtOnce)
{
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<Property> deferred = map->registerProperty("/Engine/Deferred", text("0"), false);
    deferred->setNotifyInIdle(true);
    ulvo::refptr<Property> direct = map->registerProperty("/Engine/Direct", text("0"), false);
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    deferred->addObserver(observer.get());
    direct->addObserver(observer.get());
    observer->clear();

    map->sendStateReplace(deferred.get(), text("idle"));
    std::thread worker([&] { map->sendStateReplace(direct.get(), text("worker")); });
    worker.join();
    const auto events = observer->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "idle");
    EXPECT_EQ(events[1].text, "worker");
    EXPECT_NE(events[1].thread, QThread::currentThread());
}

TEST(StateMap, FourThreadsOfDeferredChangesArriveOnTheMainThreadInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kChanges = 1000;
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    std::vector<ulvo::refptr<Property>> properties;
    for (int t = 0; t < kThreads; ++t) {
        ulvo::refptr<Property> property
            = map->registerProperty("/Engine/Deck" + std::to_string(t + 1) + "/Status", text("-1"), false);
        property->setNotifyInIdle(true);
        property->addObserver(observer.get());
        properties.push_back(property);
    }
    observer->clear();

    StateIdleTicker ticker(map.get());
    ticker.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            ulvo::refptr<Translator> translator = properties[static_cast<size_t>(t)]->translator();
            auto* strings = qobject_cast<StringTranslator*>(translator.get());
            for (int i = 0; i < kChanges; ++i)
                strings->setString(std::to_string(i));
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (observer->events().size() < static_cast<size_t>(kThreads * kChanges) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (std::thread& worker : workers)
        worker.join();
    ticker.tick();

    const auto events = observer->events();
    ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kChanges));
    std::map<std::string, std::vector<int>> seen;
    for (const auto& event : events) {
        EXPECT_EQ(event.thread, QCoreApplication::instance()->thread());
        seen[event.path].push_back(event.text.toInt());
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
    for (const auto& [path, values] : seen) {
        SCOPED_TRACE(path);
        ASSERT_EQ(values.size(), static_cast<size_t>(kChanges));
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), kChanges - 1);
    }
}

TEST(StateMap, LookupsFromOtherThreadsWhileTheIdleThreadRegisters)
{
    ulvo::refptr<StateMap> map = makeMap();
    for (int i = 0; i < 50; ++i)
        map->registerProperty("/Engine/Known" + std::to_string(i), text("v"), false);
    std::atomic<bool> stop { false };
    std::atomic<int> lookups { 0 };
    std::atomic<int> misses { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (int i = 0; i < 50; ++i) {
                    misses += map->findProperty("/Engine/Known" + std::to_string(i)) ? 0 : 1;
                    ++lookups;
                }
            }
        });
    }
    // Let every reader get going before the table changes under it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return lookups.load() >= 300; }));
    for (int i = 0; i < 300; ++i) {
        map->registerProperty("/Client/New" + std::to_string(i), text("n"), false);
        if (i % 3 == 2)
            map->removeProperty("/Client/New" + std::to_string(i));
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(map->propertiesInPathOrder().size(), 50u + 300u - 100u);
}

TEST(StateMap, DumpPropertyMapWritesOneLinePerProperty)
{
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/Client/B", text("bee"), false);
    map->registerProperty("/Client/A", text("ay"), false);
    map->getProperty("/Client/C");
    QTemporaryDir folder;
    const QString file = folder.filePath("dump.txt");
    map->dumpPropertyMap(file);
    QFile dump(file);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(dump.readAll()),
        "/Client/A Type: 8 {\"string\":\"ay\"}\n/Client/B Type: 8 {\"string\":\"bee\"}\n/Client/C Type: -1\n");

    LogCapture log;
    map->dumpPropertyMap(folder.filePath("missing/folder/dump.txt"));
    EXPECT_TRUE(log.contains("Couldn't open"));
    EXPECT_TRUE(log.contains("for writing!"));
}

TEST(StateIdleTicker, TicksEvery35MillisecondsOnItsThread)
{
    ulvo::refptr<StateMap> map(new DeferringStateMap(new TranslatorFactory, nullptr, true));
    StateIdleTicker ticker(map.get());
    EXPECT_EQ(StateIdleTicker::kIntervalMs, 35);
    ticker.start();
    EXPECT_TRUE(ticker.isActive());
    QElapsedTimer clock;
    clock.start();
    while (map->idleThreadId() == std::thread::id() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(map->isIdleThread());
    ticker.stop();
    EXPECT_FALSE(ticker.isActive());
}

TEST(StateMap, LocalModifyIsJudgedAsAModificationAndThenAsTheNewState)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> map = makeMap(&writer);
    ulvo::refptr<Property> property = map->registerProperty("/Client/Name", text("kept"), false);
    ulvo::refptr<SwitchFilter> filter(new SwitchFilter(false));
    property->addFilter(filter.get());
    writer.messages.clear();

    map->sendStateModify(property.get(), State(1016, 0));
    EXPECT_EQ(filter->asked, 1);
    EXPECT_EQ(filter->lastType, StateChannel::Modify);
    EXPECT_TRUE(writer.messages.empty());

    filter->accept = true;
    map->sendStateModify(property.get(), State(1016, 0));
    EXPECT_EQ(filter->asked, 3); // the modification, then the state it yields
    EXPECT_EQ(filter->lastType, StateChannel::Replace);
    // First use announces the current state, then the modification itself.
    ASSERT_EQ(writer.messages.size(), 2u);
    EXPECT_EQ(textOf(property), "kept");
}

TEST(StateMap, CloneStateHierarchyCopiesListedChildrenAndSkipsExcludedSubtrees)
{
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty(
        "/Engine/Deck1/children", ChildListTranslator::createInitialState({ "Title", "Fx", "Cue" }), false);
    map->registerProperty("/Engine/Deck1/Title", text("Intro"), false);
    map->registerProperty("/Engine/Deck1/Fx/children", ChildListTranslator::createInitialState({ "Amount" }), false);
    map->registerProperty("/Engine/Deck1/Fx/Amount", text("0.5"), false);
    map->registerProperty("/Engine/Deck1/Cue/children", ChildListTranslator::createInitialState({ "Position" }), false);
    map->registerProperty("/Engine/Deck1/Cue/Position", text("12"), false);

    map->cloneStateHierarchy("/Engine/Deck1", "/Engine/Deck2", { "Cue" });

    EXPECT_EQ(textOf(map->getProperty("/Engine/Deck2/Title")), "Intro");
    EXPECT_EQ(textOf(map->getProperty("/Engine/Deck2/Fx/Amount")), "0.5");
    EXPECT_EQ(map->getProperty("/Engine/Deck2/Fx")->stateType(), -1); // a node without a value of its own
    EXPECT_FALSE(map->propertyExists("/Engine/Deck2/Cue"));
    EXPECT_FALSE(map->propertyExists("/Engine/Deck2/Cue/Position"));
    // The copy owns its bytes.
    EXPECT_NE(map->getProperty("/Engine/Deck2/Title")->state().data(),
        map->getProperty("/Engine/Deck1/Title")->state().data());

    map->cloneStateHierarchy("/Engine/Nothing", "/Engine/Deck3", {});
    EXPECT_FALSE(map->propertyExists("/Engine/Deck3/Title"));
}

TEST(StateMap, CloneStateCopiesOneWholeStateAndTellsTheTarget)
{
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/Engine/Source", text("value"), false);
    map->registerProperty("/Engine/Target", IntegerTranslator::createInitialState(3, 0, 9), false);
    struct Counter : Property::Observer, ulvo::refcounted {
        void stateChanged(Property*) override { ++changes; }
        int changes = 0;
    };
    const ulvo::refptr<Counter> counter(new Counter);
    map->getProperty("/Engine/Target")->addObserver(counter.get());
    counter->changes = 0;

    ASSERT_TRUE(map->cloneState("/Engine/Source", "/Engine/Target"));
    EXPECT_EQ(textOf(map->getProperty("/Engine/Target")), "value"); // the type travels too
    EXPECT_EQ(counter->changes, 1);
    EXPECT_NE(map->getProperty("/Engine/Target")->state().data(), map->getProperty("/Engine/Source")->state().data());
    ASSERT_TRUE(map->cloneState("/Engine/Source", "/Engine/New"));
    EXPECT_EQ(textOf(map->getProperty("/Engine/New")), "value");

    EXPECT_FALSE(map->cloneState("/Engine/Missing", "/Engine/NotCreated"));
    EXPECT_FALSE(map->propertyExists("/Engine/NotCreated"));
    EXPECT_FALSE(map->propertyExists("/Engine/Missing"));
    map->getProperty("/Engine/Target")->removeObserver(counter.get());
}

TEST(StateMap, CloneAndDumpSkipNamesHoldingASlash)
{
    // Every node lists "x" and "x/x": followed as paths, "x/x" would reach
    // each subtree a second way and the walk would grow like the Fibonacci
    // numbers with the depth.
    ulvo::refptr<StateMap> map = makeMap();
    std::string path = "/Deep";
    for (int level = 0; level < 40; ++level) {
        map->registerProperty(path + "/children", ChildListTranslator::createInitialState({ "x", "x/x" }), false);
        path += "/x";
    }
    map->cloneStateHierarchy("/Deep", "/Copy", {});
    EXPECT_TRUE(map->propertyExists("/Copy" + path.substr(5)));

    QString text;
    ASSERT_TRUE(StateSerializer(map.get()).saveToString(text, { "/Deep/" }, "1.0"));
    EXPECT_EQ(text.count("\"childorder\""), 40);
    EXPECT_FALSE(text.contains("x/x"));
}

TEST(StateMap, IterationWalksThePathTableInPathOrder)
{
    ulvo::refptr<StateMap> map = makeMap();
    for (const char* path : { "/GUI/Zoom", "/Client/Name", "/Engine/Deck1/Play", "/Client/Id" })
        map->getProperty(path);
    std::vector<std::string> paths;
    for (const auto& entry : *map) {
        EXPECT_EQ(entry.second->path(), entry.first);
        paths.push_back(entry.first);
    }
    EXPECT_EQ(paths, (std::vector<std::string> { "/Client/Id", "/Client/Name", "/Engine/Deck1/Play", "/GUI/Zoom" }));
}
