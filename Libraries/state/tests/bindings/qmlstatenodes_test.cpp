#include "bindingstestsupport.h"

#include "state/bindings/qmlstatenodeitem.h"
#include "state/bindings/qmlstatepropertyitem.h"
#include "state/redirectproperty.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <QQuickWindow>
#include <QSignalSpy>

namespace
{

using namespace bindingstest;

const QByteArray kNested = R"(
Item {
    StateNode {
        objectName: "outer"
        nodeId: "Panel"
        stateMap: theMap
        Item {
            StateNode {
                objectName: "inner"
                nodeId: "Focus"
                StateProperty {
                    objectName: "value"
                    name: "Area"
                    translatorType: 8
                }
            }
        }
    }
})";

TEST(QmlStateNodes, NestedItemsBuildNestedNodesAndTypedProperties)
{
    auto map = makeMap();
    QmlDocument document;
    document.setMap("theMap", map.get());
    ASSERT_NE(document.load(kNested), nullptr);

    auto* inner = document.find<QmlStateNodeItem>("inner");
    ASSERT_NE(inner->getStateNode(), nullptr);
    EXPECT_EQ(inner->getStateNode()->path(), "/Panel/Focus");
    EXPECT_EQ(inner->stateMap(), map.get());
    EXPECT_EQ(childrenOf(map.get(), "/Panel"), QStringList({ "Focus" }));

    ulvo::refptr<Property> area = map->findProperty("/Panel/Focus/Area");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->stateType(), StringTranslator::kStateType);
    auto* value = document.find<QmlStatePropertyItem>("value");
    EXPECT_EQ(value->getTranslator(), area->translator().get());
    EXPECT_EQ(value->getTranslatorType(), StringTranslator::kStateType);
}

TEST(QmlStateNodes, NodesFollowTheirIdsAndMaps)
{
    auto map = makeMap();
    QmlDocument document;
    document.setMap("theMap", nullptr);
    ASSERT_NE(document.load(kNested), nullptr);
    auto* outer = document.find<QmlStateNodeItem>("outer");
    auto* inner = document.find<QmlStateNodeItem>("inner");
    // No map anywhere up the chain: no nodes, no property.
    EXPECT_EQ(outer->getStateNode(), nullptr);
    EXPECT_EQ(inner->getStateNode(), nullptr);

    QSignalSpy innerNodes(inner, SIGNAL(stateNodeChanged(ulvo::refptr<StateNode>)));
    outer->setStateMap(map.get());
    EXPECT_GE(innerNodes.count(), 1);
    ASSERT_NE(inner->getStateNode(), nullptr);
    EXPECT_EQ(inner->getStateNode()->path(), "/Panel/Focus");
    EXPECT_TRUE(map->propertyExists("/Panel/Focus/Area"));

    outer->setNodeId(QStringLiteral("Dialog"));
    EXPECT_EQ(inner->getStateNode()->path(), "/Dialog/Focus");
    EXPECT_EQ(childrenOf(map.get(), "/Dialog"), QStringList({ "Focus" }));
    EXPECT_TRUE(childrenOf(map.get(), "/Panel").isEmpty());

    QSignalSpy released(inner, SIGNAL(stateNodeChanged(ulvo::refptr<StateNode>)));
    inner->setNodeId(QString());
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).value<ulvo::refptr<StateNode>>(), nullptr);
    EXPECT_TRUE(childrenOf(map.get(), "/Dialog").isEmpty());
}

TEST(QmlStateNodes, RebuildingANodeKeepsItsPlaceInTheParentsList)
{
    auto map = makeMap();
    QmlDocument document;
    document.setMap("theMap", map.get());
    statetest::LogCapture log;
    ASSERT_NE(document.load(kNested), nullptr);
    auto* outer = document.find<QmlStateNodeItem>("outer");
    for (int i = 0; i < 20; ++i)
        outer->setStateMap(i % 2 ? map.get() : makeMap().get());
    outer->setStateMap(map.get());
    EXPECT_EQ(childrenOf(map.get(), "/Panel"), QStringList({ "Focus" }));
    EXPECT_FALSE(log.contains("already is a Child"));
}

TEST(QmlStateNodes, StatePropertyWaitsForATypeAndKeepsItsFirstProperty)
{
    auto map = makeMap();
    QmlDocument document;
    document.setMap("theMap", map.get());
    QObject* root = document.load(R"(
Item {
    StateNode {
        objectName: "node"
        nodeId: "Deck"
        stateMap: theMap
        StateProperty { objectName: "later"; name: "Later" }
    }
})");
    ASSERT_NE(root, nullptr);
    auto* later = document.find<QmlStatePropertyItem>("later");
    EXPECT_FALSE(map->propertyExists("/Deck/Later"));
    EXPECT_EQ(later->getTranslatorType(), -1);

    QSignalSpy translators(later, SIGNAL(translatorChanged()));
    later->setTranslatorType(8);
    EXPECT_TRUE(map->propertyExists("/Deck/Later"));
    EXPECT_GE(translators.count(), 1);
    Translator* first = later->getTranslator();

    // Renaming and node rebuilds leave the property as it is, with one connection.
    later->setName(QStringLiteral("Renamed"));
    auto* node = document.find<QmlStateNodeItem>("node");
    for (int i = 0; i < 10; ++i)
        node->setNodeId(i % 2 ? QStringLiteral("Deck") : QStringLiteral("Other"));
    EXPECT_FALSE(map->propertyExists("/Deck/Renamed"));
    EXPECT_EQ(later->getTranslator(), first);
    translators.clear();
    node->setNodeId(QStringLiteral("Again"));
    EXPECT_EQ(translators.count(), 0);
}

TEST(QmlStateNodes, StatePropertyMeetsExistingProperties)
{
    auto map = makeMap();
    map->registerProperty("/Deck/Same", text("stored"), true);
    map->registerProperty(
        "/Deck/Other", NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, 0.0f, "%.1f", 0), true);
    QmlDocument document;
    document.setMap("theMap", map.get());
    statetest::LogCapture log;
    ASSERT_NE(document.load(R"(
Item {
    StateNode {
        nodeId: "Deck"
        stateMap: theMap
        StateProperty { objectName: "same"; name: "Same"; translatorType: 8 }
        StateProperty { objectName: "other"; name: "Other"; translatorType: 8 }
        StateProperty { objectName: "unknown"; name: "Unknown"; translatorType: 99 }
    }
})"),
        nullptr);
    EXPECT_EQ(textOf(map->getProperty("/Deck/Same")), "stored");
    EXPECT_EQ(document.find<QmlStatePropertyItem>("other")->getTranslatorType(), 0);
    EXPECT_TRUE(log.contains("The path /Deck/Other could not be created because it already exists"));
    EXPECT_TRUE(log.contains("Couldn't create state of type 99 for path /Deck/Unknown"));
    EXPECT_EQ(map->getProperty("/Deck/Unknown")->stateType(), -1);
}

TEST(QmlStateNodes, StatePropertyOutsideAnyNodeInAWindowIsReported)
{
    QQuickWindow window;
    QmlDocument document;
    statetest::LogCapture log;
    QObject* root = document.load("Item { StateProperty { name: \"Lost\"; translatorType: 8 } }");
    ASSERT_NE(root, nullptr);
    qobject_cast<QQuickItem*>(root)->setParentItem(window.contentItem());
    auto* lost = root->findChild<QmlStatePropertyItem*>();
    lost->setParentItem(nullptr);
    lost->setParentItem(qobject_cast<QQuickItem*>(root));
    EXPECT_TRUE(log.contains("QmlStatePropertyItem not instantiated within QmlStateNodeItem"));
}

TEST(QmlStateNodes, RedirectNodeOffersItsPropertiesToQml)
{
    auto map = makeMap();
    map->registerProperty("/Engine/Deck1/Volume", text("deck one"), true);
    map->registerProperty("/Engine/Deck2/Volume", text("deck two"), true);
    map->registerProperty("/Mixer/Blocked", text("plain"), true);
    QmlDocument document;
    document.setMap("theMap", map.get());
    statetest::LogCapture log;
    QObject* root = document.load(R"(
Item {
    property string shown: ""
    RedirectStateNode {
        id: mixer
        objectName: "mixer"
        nodeId: "Mixer"
        stateMap: theMap
        redirectedPropertyNames: ["Value", "Color", "lower", "Blocked"]
    }
    function point(key, path) { mixer.redirectedProperties[key] = path }
})");
    ASSERT_NE(root, nullptr);
    QMetaObject::invokeMethod(root, "point", Q_ARG(QVariant, "value"), Q_ARG(QVariant, "/Mixer/Blocked"));
    auto* mixer = document.find<QmlRedirectStateNodeItem>("mixer");
    QQmlPropertyMap* offered = mixer->getRedirectedPropertiesMap();
    QStringList keys = offered->keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({ "color", "lower", "value" }));
    EXPECT_EQ(offered->value("color").toString(), QString());
    EXPECT_TRUE(log.contains("Redirected property is null /Mixer/Blocked"));

    ulvo::refptr<RedirectProperty> value = mixer->redirectProperty("Value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->realPath(), "/Mixer/Value");
    EXPECT_EQ(value->path(), "/Mixer/Blocked");

    QMetaObject::invokeMethod(root, "point", Q_ARG(QVariant, "value"), Q_ARG(QVariant, "/Engine/Deck2/Volume"));
    EXPECT_EQ(textOf(map->getProperty("/Mixer/Value")), "deck two");
    QMetaObject::invokeMethod(root, "point", Q_ARG(QVariant, "value"), Q_ARG(QVariant, ""));
    EXPECT_EQ(value->path(), "/Mixer/Value");

    // A name with a lower-case letter first gets its property, but no key reaches it.
    QMetaObject::invokeMethod(root, "point", Q_ARG(QVariant, "lower"), Q_ARG(QVariant, "/Engine/Deck1/Volume"));
    EXPECT_EQ(mixer->redirectProperty("lower")->path(), "/Mixer/lower");

    // A path that is no state path is refused.
    QMetaObject::invokeMethod(root, "point", Q_ARG(QVariant, "color"), Q_ARG(QVariant, "Engine/x"));
    EXPECT_EQ(mixer->redirectProperty("Color")->path(), "/Mixer/Color");
    EXPECT_FALSE(map->propertyExists("Engine/x"));
}

TEST(QmlStateNodes, QmlReadsARedirectedValueThroughAStatePropertyTranslator)
{
    auto map = makeMap();
    map->registerProperty("/Engine/Deck1/Title", text("first track"), true);
    QmlDocument document;
    document.setMap("theMap", map.get());
    QObject* root = document.load(R"(
Item {
    property string title: titleProperty.translator ? titleProperty.translator.string : ""
    StateNode {
        nodeId: "Browser"
        stateMap: theMap
        RedirectStateNode {
            id: redirects
            nodeId: "Shown"
            redirectedPropertyNames: ["Title"]
            Component.onCompleted: redirects.redirectedProperties.title = "/Engine/Deck1/Title"
        }
        StateProperty { id: titleProperty; name: "Selected"; translatorType: 8 }
    }
})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textOf(map->getProperty("/Browser/Shown/Title")), "first track");
    EXPECT_TRUE(map->propertyExists("/Browser/Selected"));
    map->getProperty("/Browser/Selected")->replace(text("chosen"), false);
    EXPECT_EQ(document.read("title").toString(), "chosen");
}

} // namespace
