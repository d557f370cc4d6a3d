#include "bindingstestsupport.h"
#include "recorders.h"

#include "state/bindings/propertyblock.h"
#include "state/bindings/qthreadawareproperty.h"
#include "state/translators/stringtranslator.h"

#include <QSignalSpy>

#include <thread>

namespace
{

using namespace bindingstest;

// --- QPropertyObserver -----------------------------------------------------------------

TEST(QPropertyObserver, QueuedChangeOnTheOwnThreadArrivesBeforeTheCallReturns)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    QueuedRecorder recorder;
    property->addObserver(recorder.forwarder());
    EXPECT_EQ(recorder.received.load(), 1); // the typed property tells at once
    EXPECT_EQ(recorder.translators.load(), 1);

    property->replace(text("b"), false);
    EXPECT_EQ(recorder.received.load(), 2);
    EXPECT_EQ(recorder.slotThread.load(), QThread::currentThread());
    EXPECT_EQ(recorder.lastProperty, property);
}

TEST(QPropertyObserver, QueuedChangeFromAnotherThreadArrivesLaterInTheObjectsThread)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    QueuedRecorder recorder;
    property->addObserver(recorder.forwarder());
    recorder.received = 0;

    std::thread worker([&] { property->replace(text("from the worker"), false); });
    worker.join();
    EXPECT_EQ(recorder.received.load(), 0);

    ASSERT_TRUE(processUntil([&] { return recorder.received.load() == 1; }));
    EXPECT_EQ(recorder.slotThread.load(), QThread::currentThread());
}

TEST(QPropertyObserver, TranslatorChangesAreNeverQueued)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    QueuedRecorder recorder;
    QThread* workerThread = nullptr;
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        recorder.forwarder()->translatorChanged(property.get(), property->translator().get());
    });
    worker.join();
    EXPECT_EQ(recorder.translators.load(), 1);
    EXPECT_EQ(recorder.translatorThread.load(), workerThread);
}

TEST(QPropertyObserver, AForwarderThatOutlivesItsObserverDoesNothing)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    ulvo::refptr<Property::Observer> forwarder;
    {
        QueuedRecorder recorder;
        forwarder = recorder.forwarder();
        property->addObserver(forwarder.get());
    }
    forwarder->stateChanged(property.get());
    forwarder->translatorChanged(property.get(), nullptr);
    property->replace(text("b"), false);
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST(QPropertyObserver, QueuedObserverWithoutTheSlotReceivesNothing)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    statetest::LogCapture log;
    SlotlessRecorder recorder;
    property->addObserver(recorder.forwarder());
    property->replace(text("b"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.direct, 0);
    EXPECT_EQ(log.count("receives no state changes"), 1);
}

// --- QThreadAwareProperty --------------------------------------------------------------

TEST(QThreadAwareProperty, HandsItsOwnTranslatorOnlyToItsThread)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(property.get()));

    Translator* own = wrapper->translator();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, property->translator().get());
    EXPECT_EQ(qtValue(own, "string").toString(), "a");
    EXPECT_EQ(own->thread(), wrapper->thread());
    EXPECT_EQ(wrapper->translatorType(), StringTranslator::kStateType);
    EXPECT_EQ(wrapper->path(), "/GUI/Title");

    Translator* elsewhere = own;
    std::thread([&] { elsewhere = wrapper->translator(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
}

TEST(QThreadAwareProperty, MirrorsStateChangesIntoItsTranslator)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("a"), true);
    ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(property.get()));
    QSignalSpy strings(wrapper->translator(), SIGNAL(stringChanged()));

    property->replace(text("b"), false);
    EXPECT_EQ(qtValue(wrapper->translator(), "string").toString(), "b");
    EXPECT_EQ(strings.count(), 1);

    // Writes through the own translator reach the property.
    qobject_cast<StringTranslator*>(wrapper->translator())->setString(QStringLiteral("from QML"));
    EXPECT_EQ(textOf(property), "from QML");
}

TEST(QThreadAwareProperty, TranslatorsOnTheirWayHoldBackStateChanges)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Title", text("one"), true);
    ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(property.get()));
    Translator* original = wrapper->translator();
    QSignalSpy changes(wrapper.get(), SIGNAL(translatorChanged()));

    std::thread([&] {
        wrapper->translatorChanged(property.get(), nullptr);
        property->replace(text("two"), false);
        wrapper->translatorChanged(property.get(), nullptr);
    }).join();
    EXPECT_EQ(wrapper->pendingTranslatorChanges(), 2);
    property->replace(text("three"), false);
    EXPECT_EQ(qtValue(original, "string").toString(), "one");

    ASSERT_TRUE(processUntil([&] { return wrapper->pendingTranslatorChanges() == 0; }));
    EXPECT_EQ(changes.count(), 2);
    ASSERT_NE(wrapper->translator(), original);
    // The second translator was built while the property read "two".
    EXPECT_EQ(qtValue(wrapper->translator(), "string").toString(), "two");
    property->replace(text("four"), false);
    EXPECT_EQ(qtValue(wrapper->translator(), "string").toString(), "four");
}

TEST(QThreadAwareProperty, AnUntypedPropertyGivesNoTranslator)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/GUI/Untyped");
    ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(property.get()));
    QSignalSpy changes(wrapper.get(), SIGNAL(translatorChanged()));
    wrapper->translatorChanged(property.get(), nullptr);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(wrapper->translator(), nullptr);
    EXPECT_EQ(wrapper->translatorType(), -1);

    ulvo::refptr<QThreadAwareProperty> empty(new QThreadAwareProperty);
    EXPECT_EQ(empty->translatorType(), 0);
    EXPECT_TRUE(empty->path().isEmpty());
    EXPECT_EQ(empty->translator(), nullptr);
}

// --- PropertyBlock ---------------------------------------------------------------------

TEST(PropertyBlock, CreatesObservesAndRemovesItsProperties)
{
    auto map = makeMap();
    ulvo::refptr<PropertyBlock> block(new PropertyBlock(map.get(), "/Device/Learn/"));
    QSignalSpy changed(block.get(), SIGNAL(changed()));

    block->addProperty(QStringLiteral("Stage"), text("waiting"));
    ASSERT_TRUE(map->propertyExists("/Device/Learn/Stage"));
    EXPECT_EQ(textOf(map->getProperty("/Device/Learn/Stage")), "waiting");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(block->pathOf(QStringLiteral("Stage")), "/Device/Learn/Stage");
    EXPECT_EQ(qtValue(block->translatorOf(QStringLiteral("Stage")).get(), "string").toString(), "waiting");

    map->getProperty("/Device/Learn/Stage")->replace(text("learned"), false);
    EXPECT_EQ(changed.count(), 2);

    EXPECT_EQ(block->translatorOf(QStringLiteral("Other")), nullptr);
    EXPECT_TRUE(block->pathOf(QStringLiteral("Other")).empty());

    block->removeAllProperties();
    EXPECT_FALSE(map->propertyExists("/Device/Learn/Stage"));
    EXPECT_TRUE(block->pathOf(QStringLiteral("Stage")).empty());
}

TEST(PropertyBlock, PropertiesLeaveTheTreeWithTheBlock)
{
    auto map = makeMap();
    {
        ulvo::refptr<PropertyBlock> block(new PropertyBlock(map.get(), "/Device/Learn/"));
        block->addProperty(QStringLiteral("Stage"), text("waiting"));
        block->addProperty(QStringLiteral("Result"), text(""));
    }
    EXPECT_FALSE(map->propertyExists("/Device/Learn/Stage"));
    EXPECT_FALSE(map->propertyExists("/Device/Learn/Result"));

    ulvo::refptr<PropertyBlock> withoutMap(new PropertyBlock(nullptr, "/Device/"));
    withoutMap->addProperty(QStringLiteral("Stage"), text("x"));
    EXPECT_TRUE(withoutMap->pathOf(QStringLiteral("Stage")).empty());
}

} // namespace
