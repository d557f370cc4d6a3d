#include "library/models/hierarchyfiltermodel.h"

#include "library/models/humanizedsortmodel.h"
#include "library/models/modeltypes.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardItemModel>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << qPrintable(component.errorString());
    return object;
}

TEST(ModelQmlTypes, TheProxiesAreCreatableInTheVantorModule)
{
    registerModelQmlTypes();
    QQmlEngine engine;
    QStringListModel titles(QStringList { "Track 10", "Track 2", "Track 1" });
    engine.rootContext()->setContextProperty(QStringLiteral("titles"), &titles);
    const std::unique_ptr<QObject> sorter = create(engine,
        "import QtQml 2.15\nimport Vantor 1.0\nHumanizedSortModel { sourceModel: titles\n"
        "  property string first: data(index(0, 0), 0)\n  property string last: data(index(2, 0), 0) }");
    ASSERT_NE(sorter, nullptr);
    EXPECT_NE(qobject_cast<HumanizedSortModel*>(sorter.get()), nullptr);
    EXPECT_EQ(sorter->property("first").toString(), QStringLiteral("Track 1"));
    EXPECT_EQ(sorter->property("last").toString(), QStringLiteral("Track 10"));
}

TEST(ModelQmlTypes, TheHierarchyIsWalkedFromQml)
{
    registerModelQmlTypes();
    QQmlEngine engine;
    QStandardItemModel tree;
    tree.appendRow(new QStandardItem(QStringLiteral("Crates")));
    tree.item(0)->appendRow(new QStandardItem(QStringLiteral("House")));
    tree.item(0)->appendRow(new QStandardItem(QStringLiteral("Techno")));
    engine.rootContext()->setContextProperty(QStringLiteral("tree"), &tree);
    const std::unique_ptr<QObject> object = create(engine,
        "import QtQml 2.15\nimport Vantor 1.0\nHierarchyFilterModel { sourceModel: tree\n"
        "  property int rowsAtStart: -1\n  property int rowsInside: -1\n  property int rowsByObject: -1\n  property "
        "bool wasOrphan: true\n"
        "  function walk() { rowsAtStart = rowCount(); goTo(index(0, 0)); rowsInside = rowCount();\n"
        "    wasOrphan = isOrphan; sourceParentIndexVariant = sourceParentIndexVariant; goUp();\n"
        "    setSourceParentIndexVariant({ column: 0, internalId: 0, model: tree, parent: tree.index(-1, -1), row: 0 "
        "});\n"
        "    rowsByObject = rowCount(); }\n"
        "  Component.onCompleted: walk() }");
    ASSERT_NE(object, nullptr);
    auto* proxy = qobject_cast<HierarchyFilterModel*>(object.get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(object->property("rowsAtStart").toInt(), 1);
    EXPECT_EQ(object->property("rowsInside").toInt(), 2);
    EXPECT_FALSE(object->property("wasOrphan").toBool());
    EXPECT_EQ(object->property("rowsByObject").toInt(), 2);
    EXPECT_TRUE(object->property("hasRows").toBool());
    EXPECT_EQ(proxy->sourceParentIndex(), tree.index(0, 0));
    EXPECT_EQ(proxy->index(1, 0).data().toString(), QStringLiteral("Techno"));
}

} // namespace
