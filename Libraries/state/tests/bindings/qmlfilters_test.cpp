#include "bindingstestsupport.h"

#include "state/bindings/qmlpropertyfilter.h"
#include "state/bindings/qmlpropertyobserver.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QSignalSpy>

#include <thread>

namespace
{

using namespace bindingstest;

struct FilteredText {
    FilteredText()
    {
        property = map->registerProperty("/GUI/Confirm/Name", text("kept"), true);
        wrapper = new QObjProperty(property.get());
        filter.setFilterProperty(wrapper.get());
    }
    StringTranslator* translator() const { return qobject_cast<StringTranslator*>(property->translator().get()); }

    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property;
    ulvo::refptr<QObjProperty> wrapper;
    QmlPropertyFilter filter;
};

TEST(QmlPropertyFilter, InactiveLetsEverythingPass)
{
    FilteredText fixture;
    QSignalSpy asked(&fixture.filter, SIGNAL(userInputRequired()));
    EXPECT_TRUE(fixture.property->hasLocalFilter());
    fixture.translator()->setString(QStringLiteral("changed"));
    EXPECT_EQ(textOf(fixture.property), "changed");
    EXPECT_EQ(asked.count(), 0);
}

TEST(QmlPropertyFilter, HoldsAChangeUntilItIsAccepted)
{
    FilteredText fixture;
    fixture.filter.setActive(true);
    QSignalSpy asked(&fixture.filter, SIGNAL(userInputRequired()));
    QSignalSpy accepted(&fixture.filter, SIGNAL(changeAccepted()));
    QSignalSpy rejected(fixture.translator(), SIGNAL(stateRejected()));

    fixture.translator()->setString(QStringLiteral("wanted"));
    EXPECT_EQ(textOf(fixture.property), "kept");
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(rejected.count(), 1);

    fixture.filter.acceptChange();
    EXPECT_EQ(textOf(fixture.property), "wanted");
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(asked.count(), 1);

    // The acceptance was for one change: the same change again is held.
    fixture.property->replace(text("kept"), false);
    EXPECT_EQ(asked.count(), 2);
    fixture.translator()->setString(QStringLiteral("other"));
    EXPECT_EQ(asked.count(), 3);
}

TEST(QmlPropertyFilter, AcceptingWithNothingHeldSendsNothing)
{
    FilteredText fixture;
    fixture.filter.setActive(true);
    QSignalSpy accepted(&fixture.filter, SIGNAL(changeAccepted()));
    fixture.filter.acceptChange();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(textOf(fixture.property), "kept");
}

TEST(QmlPropertyFilter, AHeldModifyIsSentAsAModify)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty(
        "/GUI/Choice", SelectableStringListTranslator::createInitialState(0, 0, { 0 }, { "A", "B", "C" }, true), true);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    QmlPropertyFilter filter;
    filter.setFilterProperty(wrapper.get());
    filter.setActive(true);
    auto* list = qobject_cast<SelectableStringListTranslator*>(property->translator().get());

    list->setSelection({ 2 });
    EXPECT_EQ(list->selection(), QList<int>({ 0 }));
    // The accepted modify comes back as the replace of its result, held again
    // while the filter stays active; once inactive it passes.
    filter.setActive(false);
    filter.acceptChange();
    EXPECT_EQ(list->selection(), QList<int>({ 2 }));
}

TEST(QmlPropertyFilter, MovingToAnotherPropertyTakesTheFilterAlong)
{
    FilteredText fixture;
    ulvo::refptr<Property> other = fixture.map->registerProperty("/GUI/Confirm/Other", text("x"), true);
    ulvo::refptr<QObjProperty> otherWrapper(new QObjProperty(other.get()));
    fixture.filter.setFilterProperty(otherWrapper.get());
    EXPECT_FALSE(fixture.property->hasLocalFilter());
    EXPECT_TRUE(other->hasLocalFilter());
    fixture.filter.setFilterProperty(nullptr);
    EXPECT_FALSE(other->hasLocalFilter());
}

TEST(QmlPropertyFilter, HeldAndAcceptedChangesMeetChangesFromOtherThreads)
{
    FilteredText fixture;
    fixture.filter.setActive(true);
    std::atomic<bool> done { false };
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            fixture.map->stateReplace("/GUI/Confirm/Name", text(i % 2 ? "odd" : "even"));
        done = true;
    });
    // At least once, even when the worker is through before this thread runs.
    int accepts = 0;
    do {
        fixture.filter.acceptChange();
        ++accepts;
    } while (!done);
    worker.join();
    fixture.filter.acceptChange();
    QCoreApplication::processEvents();
    const QString value = textOf(fixture.property);
    EXPECT_TRUE(value == "odd" || value == "even" || value == "kept") << value.toStdString();
    EXPECT_GT(accepts, 0);
}

TEST(QmlPropertyFilter, AnIsActiveFunctionInTheDocumentDecides)
{
    FilteredText fixture;
    fixture.filter.setFilterProperty(nullptr);
    QmlDocument document;
    document.setObject("nameProperty", fixture.wrapper.get());
    QObject* root = document.load(R"(
Item {
    property bool holding: true
    property int asked: 0
    QmlPropertyFilter {
        objectName: "filter"
        filterProperty: nameProperty
        active: false
        function isActive() { return holding }
        onUserInputRequired: asked = asked + 1
    }
})");
    ASSERT_NE(root, nullptr);
    fixture.translator()->setString(QStringLiteral("held"));
    EXPECT_EQ(textOf(fixture.property), "kept");
    EXPECT_EQ(document.read("asked").toInt(), 1);

    root->setProperty("holding", false);
    fixture.translator()->setString(QStringLiteral("passes"));
    EXPECT_EQ(textOf(fixture.property), "passes");
}

TEST(QmlPropertyFilter, QmlConfirmsAHeldChange)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Confirm/Delete", text("no"), true);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    QmlDocument document;
    document.setObject("deleteProperty", wrapper.get());
    QObject* root = document.load(R"(
Item {
    property int confirmed: 0
    QmlPropertyFilter {
        id: guard
        filterProperty: deleteProperty
        active: true
        onUserInputRequired: guard.acceptChange()
        onChangeAccepted: confirmed = confirmed + 1
    }
})");
    ASSERT_NE(root, nullptr);
    qobject_cast<StringTranslator*>(property->translator().get())->setString(QStringLiteral("yes"));
    EXPECT_EQ(textOf(property), "yes");
    EXPECT_EQ(document.read("confirmed").toInt(), 1);
}

// --- QmlSimplePropertyFilter -------------------------------------------------------------

TEST(QmlSimplePropertyFilter, MakesThePropertyReadOnlyWhileActive)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Locked", text("a"), true);
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    auto* translator = qobject_cast<StringTranslator*>(property->translator().get());
    {
        QmlSimplePropertyFilter filter;
        filter.setFilterProperty(wrapper.get());
        filter.setActive(true);
        translator->setString(QStringLiteral("b"));
        EXPECT_EQ(textOf(property), "a");
        filter.setActive(false);
        translator->setString(QStringLiteral("c"));
        EXPECT_EQ(textOf(property), "c");
        filter.setActive(true);
    }
    // Gone with its filter.
    translator->setString(QStringLiteral("d"));
    EXPECT_EQ(textOf(property), "d");
}

TEST(QmlSimplePropertyFilter, FollowsANewPropertyOnlyThroughActive)
{
    auto map = makeMap();
    ulvo::refptr<Property> first = map->registerProperty("/GUI/First", text("a"), true);
    ulvo::refptr<Property> second = map->registerProperty("/GUI/Second", text("a"), true);
    ulvo::refptr<QObjProperty> firstWrapper(new QObjProperty(first.get()));
    ulvo::refptr<QObjProperty> secondWrapper(new QObjProperty(second.get()));
    QmlSimplePropertyFilter filter;
    filter.setFilterProperty(firstWrapper.get());
    filter.setActive(true);
    filter.setFilterProperty(secondWrapper.get());
    EXPECT_TRUE(first->hasLocalFilter());
    EXPECT_FALSE(second->hasLocalFilter());

    // Switching off releases the property the filter was on.
    filter.setActive(false);
    EXPECT_FALSE(first->hasLocalFilter());
    filter.setActive(true);
    EXPECT_TRUE(second->hasLocalFilter());
}

// --- QmlPropertyObserver -----------------------------------------------------------------

TEST(QmlPropertyObserver, ReportsChangesOfItsPaths)
{
    auto map = makeMap();
    ulvo::refptr<Property> a = map->registerProperty("/A/a", text("1"), true);
    QmlPropertyObserver observer;
    QSignalSpy reported(&observer, SIGNAL(propertyStateChanged(QString)));
    observer.setStateMap(map.get());
    observer.setPaths({ "/A/a", "/A/A", "/A/c" });
    EXPECT_EQ(observer.paths(), QStringList({ "/A/a", "/A/c" }));
    ASSERT_EQ(reported.count(), 1); // the typed property tells at once
    EXPECT_EQ(reported.takeFirst().at(0).toString(), "/A/a");

    map->getProperty("/A/c")->replace(text("2"), false);
    a->replace(text("3"), false);
    ASSERT_EQ(reported.count(), 2);
    EXPECT_EQ(reported.at(0).at(0).toString(), "/A/c");

    // A disabled item stays silent but keeps observing.
    reported.clear();
    observer.setEnabled(false);
    a->replace(text("4"), false);
    EXPECT_EQ(reported.count(), 0);
    observer.setEnabled(true);
    a->replace(text("5"), false);
    EXPECT_EQ(reported.count(), 1);
}

TEST(QmlPropertyObserver, PathsThatDifferOnlyInCaseKeepNeither)
{
    auto map = makeMap();
    ulvo::refptr<Property> lower = map->registerProperty("/A/b", text("1"), true);
    ulvo::refptr<Property> upper = map->registerProperty("/A/B", text("1"), true);
    QmlPropertyObserver observer;
    observer.setStateMap(map.get());
    observer.setPaths({ "/A/b" });
    observer.setPaths({ "/A/B" });
    QSignalSpy reported(&observer, SIGNAL(propertyStateChanged(QString)));
    lower->replace(text("2"), false);
    upper->replace(text("2"), false);
    EXPECT_EQ(reported.count(), 0);
}

TEST(QmlPropertyObserver, PathsGivenWithoutAMapAreNotObserved)
{
    auto map = makeMap();
    ulvo::refptr<Property> a = map->registerProperty("/A/a", text("1"), true);
    QmlPropertyObserver observer;
    QSignalSpy reported(&observer, SIGNAL(propertyStateChanged(QString)));
    observer.setPaths({ "/A/a" });
    observer.setStateMap(map.get());
    a->replace(text("2"), false);
    EXPECT_EQ(reported.count(), 0);
}

TEST(QmlPropertyObserver, RefusesWhatIsNoStatePath)
{
    auto map = makeMap();
    QmlPropertyObserver observer;
    observer.setStateMap(map.get());
    statetest::LogCapture log;
    observer.setPaths({ "relative", "/A//b", "/A/", "", "/Fine" });
    EXPECT_EQ(observer.paths(), QStringList({ "/Fine" }));
    EXPECT_EQ(log.count("no state path"), 4);
    EXPECT_FALSE(map->propertyExists("relative"));
}

TEST(QmlPropertyObserver, QmlWatchesPaths)
{
    auto map = makeMap();
    ulvo::refptr<Property> a = map->registerProperty("/GUI/Watched", text("1"), true);
    QmlDocument document;
    document.setMap("theMap", map.get());
    QObject* root = document.load(R"(
Item {
    property string last: ""
    QmlPropertyObserver {
        stateMap: theMap
        paths: ["/GUI/Watched"]
        onPropertyStateChanged: last = path
    }
})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(document.read("last").toString(), "/GUI/Watched");
    root->setProperty("last", QString());
    a->replace(text("2"), false);
    EXPECT_EQ(document.read("last").toString(), "/GUI/Watched");
}

} // namespace
