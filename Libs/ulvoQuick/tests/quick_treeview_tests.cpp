// The tree view as QML makes it, offscreen: its mirror of the models, the
// rows it lists, the delegates of its window and its current row, over
// QStandardItemModels and the JSON test model, each watched by
// QAbstractItemModelTester.
#include "testsupport/besideprogram.h"
#include "quicktestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "testsupport/testtreemodel.h"
#include "ulvo/garbagecollection.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QProcess>
#include <QQmlListReference>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <set>

using namespace quicktest;

namespace
{

class PluginEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        useSoftwareRenderer();
        m_garbage = std::make_unique<ulvo::GarbageCollection>(20);
        m_garbage->publishOn(QCoreApplication::instance());
    }
    void TearDown() override { m_garbage.reset(); }

private:
    std::unique_ptr<ulvo::GarbageCollection> m_garbage;
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

const QByteArray kDocument = R"(
Item {
    width: 200; height: 60
    ULVOTreeView {
        objectName: "tree"
        anchors.fill: parent
        delegate: Item { objectName: "row"; property int row: ItemIndex; property var name: display
            property int level: ItemLevel; property bool hasChildren: ItemHasChildren }
    }
})";

// A, B, C; A has A1 (A1a, A1b) and A2; B has B1.
void fillThreeLevels(QStandardItemModel& model)
{
    auto* a = new QStandardItem(QStringLiteral("A"));
    auto* a1 = new QStandardItem(QStringLiteral("A1"));
    a1->appendRow(new QStandardItem(QStringLiteral("A1a")));
    a1->appendRow(new QStandardItem(QStringLiteral("A1b")));
    a->appendRow(a1);
    a->appendRow(new QStandardItem(QStringLiteral("A2")));
    auto* b = new QStandardItem(QStringLiteral("B"));
    b->appendRow(new QStandardItem(QStringLiteral("B1")));
    model.appendRow(a);
    model.appendRow(b);
    model.appendRow(new QStandardItem(QStringLiteral("C")));
}

QModelIndex find(const QAbstractItemModel& model, const QString& name)
{
    const QModelIndexList found
        = model.match(model.index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

class Tree
{
public:
    explicit Tree(QAbstractItemModel* model = nullptr, const QByteArray& document = kDocument)
        : m_view(document)
    {
        m_tree = m_view.find<QQuickItem>("tree");
        if (m_tree && model)
            setModel(model);
    }

    QQuickItem* item() const { return m_tree; }
    void setModel(QAbstractItemModel* model)
    {
        m_tree->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(model));
    }
    int rowCount() const { return m_tree->property("rowCount").toInt(); }
    QModelIndex modelIndex(int row) const
    {
        QModelIndex index;
        QMetaObject::invokeMethod(m_tree, "getModelIndex", Q_RETURN_ARG(QModelIndex, index), Q_ARG(int, row));
        return index;
    }
    QString name(int row) const
    {
        QVariant value;
        QMetaObject::invokeMethod(
            m_tree, "data", Q_RETURN_ARG(QVariant, value), Q_ARG(int, row), Q_ARG(QString, QStringLiteral("display")));
        return value.toString();
    }
    int level(int row) const
    {
        int value = -1;
        QMetaObject::invokeMethod(m_tree, "level", Q_RETURN_ARG(int, value), Q_ARG(int, row));
        return value;
    }
    // The listed rows as "name" or, with levels, "name:level", joined by spaces.
    std::string rows(bool levels = false) const
    {
        QStringList words;
        for (int row = 0; row < rowCount(); ++row)
            words.append(levels ? QStringLiteral("%1:%2").arg(name(row)).arg(level(row)) : name(row));
        return words.join(QLatin1Char(' ')).toStdString();
    }
    int rowOf(const QString& text) const
    {
        for (int row = 0; row < rowCount(); ++row)
            if (name(row) == text)
                return row;
        return -1;
    }
    void toggle(int row) const { QMetaObject::invokeMethod(m_tree, "toggleItemAt", Q_ARG(int, row)); }
    void toggle(const QString& text) const { toggle(rowOf(text)); }
    bool open(int row) const
    {
        bool done = false;
        QMetaObject::invokeMethod(m_tree, "openItemAt", Q_RETURN_ARG(bool, done), Q_ARG(int, row));
        return done;
    }
    int showModelIndex(const QModelIndex& index) const
    {
        int row = -2;
        QMetaObject::invokeMethod(m_tree, "showModelIndex", Q_RETURN_ARG(int, row), Q_ARG(QModelIndex, index));
        return row;
    }
    // The shown delegates (visible ones), by row.
    std::map<int, QQuickItem*> delegates() const
    {
        std::map<int, QQuickItem*> shown;
        for (QQuickItem* item : m_tree->findChildren<QQuickItem*>(QStringLiteral("row")))
            if (item->isVisible())
                shown[item->property("row").toInt()] = item;
        return shown;
    }
    std::string delegateRows() const
    {
        QStringList words;
        for (const auto& entry : delegates())
            words.append(QString::number(entry.first));
        return words.join(QLatin1Char(' ')).toStdString();
    }
    int delegateCount() const { return m_tree->findChildren<QQuickItem*>(QStringLiteral("row")).size(); }

private:
    View m_view;
    QQuickItem* m_tree = nullptr;
};

} // namespace

TEST(QuickTreeView, TogglesOpenAndCloseRows)
{
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model);
    fillThreeLevels(model);
    Tree tree(&model);
    ASSERT_TRUE(tree.item());
    EXPECT_EQ(tree.rows(true), "A:0 B:0 C:0");
    const struct {
        const char* row;
        const char* after;
    } steps[] = {
        { "A", "A:0 A1:1 A2:1 B:0 C:0" },
        { "A1", "A:0 A1:1 A1a:2 A1b:2 A2:1 B:0 C:0" },
        { "A", "A:0 B:0 C:0" },
        { "A", "A:0 A1:1 A1a:2 A1b:2 A2:1 B:0 C:0" },
        { "A1", "A:0 A1:1 A2:1 B:0 C:0" },
        { "A1", "A:0 A1:1 A1a:2 A1b:2 A2:1 B:0 C:0" },
        { "C", "A:0 A1:1 A1a:2 A1b:2 A2:1 B:0 C:0" },
    };
    for (const auto& step : steps) {
        tree.toggle(QString::fromLatin1(step.row));
        EXPECT_EQ(tree.rows(true), step.after) << "after toggling " << step.row;
        EXPECT_EQ(tree.rowCount(), QString::fromLatin1(step.after).count(QLatin1Char(' ')) + 1);
    }
}

TEST(QuickTreeView, HiddenRootListsItsChildrenAtTheTop)
{
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model);
    fillThreeLevels(model);
    Tree tree(&model);
    tree.item()->setProperty("itemHeight", 30.0);
    tree.item()->setProperty("rootItemHeight", 10.0);
    tree.item()->setProperty("hideRoot", true);
    // Without a root, hideRoot changes nothing.
    EXPECT_EQ(tree.rows(true), "A:0 B:0 C:0");
    tree.item()->setProperty("rootModelIndex", QVariant::fromValue(find(model, QStringLiteral("A"))));
    EXPECT_EQ(tree.rows(true), "A1:0 A2:0");
    EXPECT_DOUBLE_EQ(tree.item()->property("contentHeight").toDouble(), 20.0);
    tree.toggle(QStringLiteral("A1"));
    EXPECT_EQ(tree.rows(true), "A1:0 A1a:1 A1b:1 A2:0");
    EXPECT_DOUBLE_EQ(tree.item()->property("contentHeight").toDouble(), 80.0);
    tree.item()->setProperty("hideRoot", false);
    tree.item()->setProperty("rootModelIndex", QVariant::fromValue(find(model, QStringLiteral("B"))));
    EXPECT_EQ(tree.rows(true), "B:0");
}

TEST(QuickTreeView, MovesWithinAParentKeepTheModelsOrder)
{
    const struct {
        int first, last, destination;
    } moves[] = { { 1, 2, 5 }, { 3, 4, 1 } };
    for (const auto& move : moves) {
        testsupport::TestTreeModel model;
        QAbstractItemModelTester tester(&model);
        ASSERT_TRUE(model.load(R"([{"name":"P","children":[{"name":"0"},{"name":"1","children":[{"name":"1x"}]},
            {"name":"2"},{"name":"3"},{"name":"4"}]}])"));
        Tree tree(&model);
        tree.toggle(QStringLiteral("P"));
        tree.toggle(QStringLiteral("1"));
        const QModelIndex p = model.find(QStringLiteral("P"));
        ASSERT_TRUE(model.move(p, move.first, move.last, p, move.destination));
        EXPECT_EQ(tree.rows(true), "P:0 0:1 3:1 4:1 1:1 1x:2 2:1") << move.first << "-" << move.last;
        // The moved rows answer for their new places.
        EXPECT_EQ(tree.showModelIndex(model.find(QStringLiteral("2"))), 6);
        tree.toggle(QStringLiteral("1"));
        EXPECT_EQ(tree.rows(), "P 0 3 4 1 2");
    }
}

TEST(QuickTreeView, MoveIntoAnotherParentOpensItOneLevelDeeper)
{
    testsupport::TestTreeModel model;
    QAbstractItemModelTester tester(&model);
    ASSERT_TRUE(model.load(R"([{"name":"P","children":[{"name":"x","children":[{"name":"x1"}]},{"name":"y"}]},
        {"name":"Q","children":[{"name":"R","children":[{"name":"r1"}]}]}])"));
    Tree tree(&model);
    tree.toggle(QStringLiteral("P"));
    tree.toggle(QStringLiteral("x"));
    tree.toggle(QStringLiteral("Q"));
    EXPECT_EQ(tree.rows(true), "P:0 x:1 x1:2 y:1 Q:0 R:1");
    ASSERT_TRUE(model.move(model.find(QStringLiteral("P")), 0, 0, model.find(QStringLiteral("R")), 1));
    // R was closed: the move opens it; x and its row are one level below R.
    EXPECT_EQ(tree.rows(true), "P:0 y:1 Q:0 R:1 r1:2 x:2 x1:3");
}

TEST(QuickTreeView, RemovedRowsComeBackClosed)
{
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model);
    fillThreeLevels(model);
    Tree tree(&model);
    tree.toggle(QStringLiteral("A"));
    tree.toggle(QStringLiteral("A1"));
    tree.toggle(QStringLiteral("B"));
    EXPECT_EQ(tree.rows(), "A A1 A1a A1b A2 B B1 C");
    // A row above an open one goes: the open row stays open and can be closed.
    model.removeRow(0);
    EXPECT_EQ(tree.rows(), "B B1 C");
    tree.toggle(QStringLiteral("B"));
    EXPECT_EQ(tree.rows(), "B C");
    tree.toggle(QStringLiteral("B"));
    EXPECT_EQ(tree.rows(), "B B1 C");
    auto* again = new QStandardItem(QStringLiteral("A"));
    again->appendRow(new QStandardItem(QStringLiteral("A9")));
    model.insertRow(0, again);
    EXPECT_EQ(tree.rows(), "A B B1 C");
    EXPECT_TRUE(tree.open(0));
    EXPECT_EQ(tree.rows(), "A A9 B B1 C");
}

TEST(QuickTreeView, InsertedRowsAboveAnOpenRowKeepItOpenAndClosable)
{
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model);
    fillThreeLevels(model);
    Tree tree(&model);
    tree.toggle(QStringLiteral("B"));
    for (int i = 0; i < 3; ++i)
        model.insertRow(0, new QStandardItem(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(tree.rows(), "n2 n1 n0 A B B1 C");
    tree.toggle(QStringLiteral("B"));
    EXPECT_EQ(tree.rows(), "n2 n1 n0 A B C");
}

TEST(QuickTreeView, LayoutChangesKeepOpenRowsAndResetsCloseThem)
{
    testsupport::TestTreeModel model;
    QAbstractItemModelTester tester(&model);
    ASSERT_TRUE(model.load(R"([{"name":"a","children":[{"name":"a2"},{"name":"a1","children":[{"name":"z"}]}]},
        {"name":"b","children":[{"name":"b1"}]}])"));
    Tree tree(&model);
    tree.toggle(QStringLiteral("a"));
    tree.toggle(QStringLiteral("a1"));
    EXPECT_EQ(tree.rows(), "a a2 a1 z b");
    {
        testsupport::LogCapture log;
        model.sortByName(true);
        EXPECT_EQ(tree.rows(true), "b:0 a:0 a2:1 a1:1 z:2");
        model.sortByName(false);
        EXPECT_EQ(tree.rows(true), "a:0 a1:1 z:2 a2:1 b:0");
        // Each open row is mirrored a second time and refused once per layout change.
        EXPECT_EQ(log.count(QStringLiteral("failed to addbranch")), 4);
    }
    tree.toggle(QStringLiteral("a1"));
    EXPECT_EQ(tree.rows(), "a a1 a2 b");
    model.resetModel();
    EXPECT_EQ(tree.rows(), "a b");
}

TEST(QuickTreeView, SortingProxyKeepsOpenRowsOpen)
{
    QStandardItemModel source;
    fillThreeLevels(source);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy);
    Tree tree(&proxy);
    tree.toggle(QStringLiteral("A"));
    tree.toggle(QStringLiteral("B"));
    EXPECT_EQ(tree.rows(), "A A1 A2 B B1 C");
    proxy.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(tree.rows(), "C B B1 A A2 A1");
    tree.toggle(QStringLiteral("A"));
    EXPECT_EQ(tree.rows(), "C B B1 A");
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(tree.rows(), "A B B1 C");
}

namespace
{

void fillFlat(QStandardItemModel& model, int rows)
{
    for (int i = 0; i < rows; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("r%1").arg(i)));
}

} // namespace

TEST(QuickTreeView, DelegatesCoverTheWindowAndAreReused)
{
    QStandardItemModel model;
    fillFlat(model, 30);
    Tree tree(&model);
    tree.item()->setProperty("contentY", 100.0);
    EXPECT_EQ(tree.delegateRows(), "4 5 6 7 8");
    const auto before = tree.delegates();
    const int made = tree.delegateCount();
    tree.item()->setProperty("contentY", 120.0);
    EXPECT_EQ(tree.delegateRows(), "5 6 7 8 9");
    // The row that left gave its delegate to the row that came in.
    EXPECT_EQ(tree.delegateCount(), made);
    EXPECT_EQ(tree.delegates().at(9), before.at(4));
    EXPECT_EQ(tree.delegates().at(9)->property("name").toString(), QStringLiteral("r9"));
    EXPECT_DOUBLE_EQ(tree.delegates().at(9)->y(), 180.0);
}

TEST(QuickTreeView, TheViewsNamesShadowRolesOfTheSameName)
{
    QStandardItemModel model;
    model.setItemRoleNames({ { Qt::DisplayRole, "display" }, { Qt::UserRole + 1, "ItemIndex" } });
    fillFlat(model, 3);
    for (int i = 0; i < 3; ++i)
        model.item(i)->setData(77, Qt::UserRole + 1);
    Tree tree(&model);
    EXPECT_EQ(tree.delegateRows(), "0 1 2");
    EXPECT_EQ(tree.delegates().at(2)->property("row").toInt(), 2);
}

TEST(QuickTreeView, CurrentRowFollowsItsModelRow)
{
    QStandardItemModel model;
    fillFlat(model, 10);
    Tree tree(&model);
    EXPECT_EQ(tree.item()->property("currentIndex").toInt(), 0);
    tree.item()->setProperty("currentIndex", 99);
    EXPECT_EQ(tree.item()->property("currentIndex").toInt(), 9);
    tree.item()->setProperty("currentIndex", 5);
    QSignalSpy dataChanges(tree.item(), SIGNAL(currentItemDataChanged()));
    model.insertRow(0, new QStandardItem(QStringLiteral("new")));
    EXPECT_EQ(tree.item()->property("currentIndex").toInt(), 6);
    EXPECT_EQ(tree.item()->property("currentItemData").toMap().value(QStringLiteral("display")).toString(),
        QStringLiteral("r5"));
    EXPECT_GE(dataChanges.count(), 1);
    model.item(6)->setText(QStringLiteral("renamed"));
    EXPECT_EQ(tree.item()->property("currentItemData").toMap().value(QStringLiteral("display")).toString(),
        QStringLiteral("renamed"));
    QMetaObject::invokeMethod(tree.item(), "positionViewAtIndex", Q_ARG(int, 10));
    EXPECT_DOUBLE_EQ(tree.item()->property("contentY").toDouble(), 160.0);
}

TEST(QuickTreeView, ShowModelIndexOpensClosedAncestors)
{
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model);
    fillThreeLevels(model);
    Tree tree(&model);
    EXPECT_EQ(tree.showModelIndex(find(model, QStringLiteral("A1b"))), 3);
    EXPECT_EQ(tree.rows(), "A A1 A1a A1b A2 B C");
    EXPECT_EQ(tree.showModelIndex(QModelIndex()), -1);
    // Setting a role by name reaches the model and the shown delegate.
    bool written = false;
    QMetaObject::invokeMethod(tree.item(), "setData", Q_RETURN_ARG(bool, written), Q_ARG(int, 2),
        Q_ARG(QString, QStringLiteral("display")), Q_ARG(QVariant, QStringLiteral("A1a!")));
    EXPECT_TRUE(written);
    EXPECT_EQ(find(model, QStringLiteral("A1a!")).isValid(), true);
    EXPECT_EQ(tree.delegates().at(2)->property("name").toString(), QStringLiteral("A1a!"));
}

namespace
{

const QByteArray kListDocument = R"(
Item {
    width: 200; height: 60
    property alias first: first
    property alias second: second
    ULVOTreeViewModelItem { id: first; objectName: "first" }
    ULVOTreeViewModelItem { id: second; objectName: "second" }
    ULVOTreeView {
        objectName: "tree"
        anchors.fill: parent
        delegate: Item { objectName: "row"; property int row: ItemIndex; property var name: display }
    }
})";

} // namespace

TEST(QuickTreeView, AModelAnnouncedTwiceIsHandledOnce)
{
    QStandardItemModel model;
    fillThreeLevels(model);
    Tree tree(nullptr, kListDocument);
    auto* first = tree.item()->parentItem()->findChild<QQuickItem*>(QStringLiteral("first"));
    auto* second = tree.item()->parentItem()->findChild<QQuickItem*>(QStringLiteral("second"));
    ASSERT_TRUE(first && second);
    QQmlListReference models(tree.item(), "models");
    models.append(first);
    first->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&model));
    EXPECT_EQ(tree.rows(), "A B C");
    QMetaObject::invokeMethod(first, "modelChanged");
    QSignalSpy resets(tree.item(), SIGNAL(resetFinished()));
    model.clear();
    EXPECT_EQ(resets.count(), 1);
    fillThreeLevels(model);
    EXPECT_EQ(tree.rows(), "A B C");

    // A model item that takes another model lets the old one go.
    QStandardItemModel other;
    fillFlat(other, 2);
    first->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&other));
    EXPECT_EQ(tree.rows(), "r0 r1");
    resets.clear();
    model.clear();
    EXPECT_EQ(resets.count(), 0);

    // Two model items: the view has no single root.
    models.append(second);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(tree.item()->property("rootModelIndex").toModelIndex().isValid());
        EXPECT_TRUE(log.contains(QStringLiteral("Not supported for multiple models")));
    }
    EXPECT_EQ(tree.item()->property("model").value<QAbstractItemModel*>(), nullptr);
}

TEST(QuickTreeView, ClearedOrDestroyedModelItemsLeaveNoRowsBehind)
{
    QStandardItemModel model;
    fillThreeLevels(model);
    for (const bool clearFirst : { true, false }) {
        Tree tree(nullptr, kListDocument);
        auto* first = tree.item()->parentItem()->findChild<QQuickItem*>(QStringLiteral("first"));
        ASSERT_TRUE(first);
        QQmlListReference models(tree.item(), "models");
        models.append(first);
        first->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&model));
        tree.toggle(QStringLiteral("A"));
        EXPECT_EQ(tree.rows(), "A A1 A2 B C");
        if (clearFirst)
            models.clear();
        delete first;
        EXPECT_EQ(models.count(), 0);
        EXPECT_TRUE(tree.delegates().empty());
        // Nothing of the gone item is reached by row operations or model signals.
        tree.toggle(0);
        EXPECT_FALSE(tree.open(1));
        EXPECT_FALSE(tree.modelIndex(0).isValid());
        model.appendRow(new QStandardItem(QStringLiteral("D")));
        model.removeRow(3);
        tree.item()->setProperty("contentY", 20.0);
    }
}

TEST(QuickTreeView, RowsUnderAClosedRowRefreshOnlyItsDelegate)
{
    QStandardItemModel model;
    fillThreeLevels(model);
    Tree tree(&model);
    const QQuickItem* c = tree.delegates().at(2);
    EXPECT_FALSE(c->property("hasChildren").toBool());
    model.item(2)->appendRow(new QStandardItem(QStringLiteral("C1")));
    EXPECT_TRUE(c->property("hasChildren").toBool());
    EXPECT_EQ(tree.rows(), "A B C");
    model.item(2)->removeRow(0);
    EXPECT_FALSE(c->property("hasChildren").toBool());
}

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

ToolRun runQuicktool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(QUICKTOOL_PATH), arguments);
    ToolRun run;
    if (!tool.waitForFinished(120000))
        return run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = tool.readAllStandardOutput();
    return run;
}

} // namespace

TEST(QuickTreeView, QuicktoolListsTheRowsOfAJsonTree)
{
    testsupport::TempFolder folder;
    const QString file = folder.write(QStringLiteral("tree.json"),
        R"([{"name":"Root","children":[{"name":"a","children":[{"name":"a1"}]},{"name":"b"},{"name":"c"}]},
            {"name":"Other"}])");
    QByteArray flat = "[";
    for (int i = 0; i < 30; ++i)
        flat += (i ? "," : "") + QByteArrayLiteral("{\"name\":\"r") + QByteArray::number(i) + "\"}";
    const QString flatFile = folder.write(QStringLiteral("flat.json"), flat + "]");
    const struct {
        QStringList arguments;
        int exitCode;
        const char* out;
    } cases[] = {
        { { "tree", file }, 0, "0 0 Root\n1 0 Other\n" },
        { { "tree", file, "--open", "a" }, 0, "0 0 Root\n1 1 a\n2 2 a1\n3 1 b\n4 1 c\n5 0 Other\n" },
        { { "tree", file, "--hide-root" }, 0, "0 0 a\n1 0 b\n2 0 c\n" },
        { { "tree", file, "--open", "Root", "--move", "Root,0,0,3" }, 0, "0 0 Root\n1 1 b\n2 1 c\n3 1 a\n4 0 Other\n" },
        { { "tree", flatFile, "--height", "60", "--content-y", "100" }, 0, nullptr },
        { { "tree", file, "--open", "nobody" }, 1, "" },
        { { "tree", file, "--move", "Root,0,9,1" }, 1, "" },
        { { "tree", folder.path() + QStringLiteral("/missing.json") }, 1, "" },
        { { "tree" }, 2, "" },
    };
    for (const auto& c : cases) {
        const ToolRun run = runQuicktool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        if (c.out)
            EXPECT_EQ(run.out.toStdString(), c.out) << c.arguments.join(' ').toStdString();
        else
            EXPECT_TRUE(run.out.endsWith("\ndelegates 4 5 6 7 8\n")) << run.out.toStdString();
    }
}

TEST(QuickTreeView, BothTypesAreMadeFromQml)
{
    auto engine = makeEngine();
    for (const char* document : { "ULVOTreeView {}", "ULVOTreeViewModelItem {}" }) {
        QString errors;
        EXPECT_TRUE(create(*engine, document, &errors)) << document << ": " << errors.toStdString();
    }
}

TEST(QuickTreeView, PositionViewAtIndexScrollsAsLittleAsItCan)
{
    const QByteArray document = R"(
Item {
    width: 200; height: 50
    ULVOTreeView { objectName: "tree"; anchors.fill: parent; delegate: Item { objectName: "row"; property int row: ItemIndex } }
})";
    const struct {
        double contentY;
        int row;
        double expected;
    } cases[] = {
        { 0, 4, 50 }, // y 80, height 20: to the bottom edge
        { 0, 1, 0 }, // y 20 ends at 40, inside the view
        { 10, 2, 10 }, // y 40 ends exactly at the bottom edge
        { 50, 0, 0 }, // above the view: to the top edge
        { 30, 7, 30 }, // not a row
        { 30, -1, 30 },
    };
    QStandardItemModel model;
    fillFlat(model, 5);
    for (const auto& c : cases) {
        Tree tree(&model, document);
        tree.item()->setProperty("contentY", c.contentY);
        QMetaObject::invokeMethod(tree.item(), "positionViewAtIndex", Q_ARG(int, c.row));
        EXPECT_DOUBLE_EQ(tree.item()->property("contentY").toDouble(), c.expected) << "row " << c.row;
    }
    Tree tree(&model, document);
    QQuickItem* found = nullptr;
    for (const auto& [extended, expectLast] : { std::pair { false, true }, std::pair { true, false } }) {
        QMetaObject::invokeMethod(tree.item(), "visibleItemAtContentYPosition", Q_RETURN_ARG(QQuickItem*, found),
            Q_ARG(double, 1000.0), Q_ARG(bool, extended));
        EXPECT_EQ(found != nullptr, expectLast);
        if (found) {
            EXPECT_EQ(found->property("row").toInt(), tree.delegates().rbegin()->first);
        }
    }
}

TEST(QuickTreeView, RowsAboutToGoLeaveTheListFirst)
{
    QStandardItemModel model;
    fillThreeLevels(model);
    Tree tree(&model);
    tree.toggle(QStringLiteral("A"));
    tree.toggle(QStringLiteral("A1"));
    // A reader between the two removal signals sees only rows that still exist.
    QStringList seen;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, tree.item(), [&] {
        for (int row = 0; row < tree.rowCount(); ++row)
            seen.append(tree.name(row));
    });
    model.item(0)->removeRow(0);
    EXPECT_FALSE(seen.contains(QStringLiteral("A1")));
    EXPECT_FALSE(seen.contains(QStringLiteral("A1a")));
    EXPECT_TRUE(seen.contains(QStringLiteral("A2")));
    EXPECT_EQ(tree.rows(), "A A2 B C");
}

TEST(QuickTreeView, SettersTellOnlyChanges)
{
    QStandardItemModel model;
    fillThreeLevels(model);
    Tree tree(&model);
    QSignalSpy rootChanges(tree.item(), SIGNAL(rootModelIndexChanged()));
    QSignalSpy resets(tree.item(), SIGNAL(resetFinished()));
    const QModelIndex a = find(model, QStringLiteral("A"));
    tree.item()->setProperty("rootModelIndex", QVariant::fromValue(a));
    tree.item()->setProperty("rootModelIndex", QVariant::fromValue(a));
    EXPECT_EQ(rootChanges.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(tree.item()->property("rootModelIndex").toModelIndex(), a);
    QSignalSpy heights(tree.item(), SIGNAL(itemHeightChanged()));
    tree.item()->setProperty("itemHeight", 20.0);
    tree.item()->setProperty("itemHeight", 24.0);
    EXPECT_EQ(heights.count(), 1);
}

TEST(QuickTreeView, DataChangesRewriteOnlyTheNamedRoles)
{
    QStandardItemModel model;
    fillFlat(model, 3);
    Tree tree(&model);
    QQuickItem* second = tree.delegates().at(1);
    model.item(1)->setData(QStringLiteral("tip"), Qt::ToolTipRole);
    model.blockSignals(true);
    model.item(1)->setText(QStringLiteral("quiet"));
    model.blockSignals(false);
    emit model.dataChanged(model.index(1, 0), model.index(1, 0), { Qt::ToolTipRole });
    EXPECT_EQ(second->property("name").toString(), QStringLiteral("r1"));
    emit model.dataChanged(model.index(0, 0), model.index(2, 0), { Qt::DisplayRole });
    EXPECT_EQ(second->property("name").toString(), QStringLiteral("quiet"));
}

TEST(QuickTreeView, SeveralModelsShowOneAfterTheOther)
{
    QStandardItemModel first;
    fillFlat(first, 2);
    QStandardItemModel second;
    fillThreeLevels(second);
    Tree tree(nullptr, kListDocument);
    auto* one = tree.item()->parentItem()->findChild<QQuickItem*>(QStringLiteral("first"));
    auto* two = tree.item()->parentItem()->findChild<QQuickItem*>(QStringLiteral("second"));
    QQmlListReference models(tree.item(), "models");
    models.append(one);
    models.append(two);
    one->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&first));
    two->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&second));
    two->setProperty("hideRoot", true);
    two->setProperty("rootIndex", QVariant::fromValue(find(second, QStringLiteral("A"))));
    EXPECT_EQ(tree.rows(true), "r0:0 r1:0 A1:0 A2:0");
    tree.toggle(QStringLiteral("A1"));
    EXPECT_EQ(tree.rows(true), "r0:0 r1:0 A1:0 A1a:1 A1b:1 A2:0");
    // Rows under a shown row of the second model arrive; rows at the top of either cannot be placed.
    second.itemFromIndex(find(second, QStringLiteral("A1")))->appendRow(new QStandardItem(QStringLiteral("A1c")));
    EXPECT_EQ(tree.rows(), "r0 r1 A1 A1a A1b A1c A2");
    testsupport::LogCapture log;
    first.appendRow(new QStandardItem(QStringLiteral("r2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Corresponding ulvoQuickTreeViewItem was not found for parent")));
    EXPECT_EQ(tree.rows(), "r0 r1 A1 A1a A1b A1c A2");
}

TEST(QuickTreeView, ANewModelReplacesTheOldOne)
{
    QStandardItemModel first;
    fillFlat(first, 2);
    QStandardItemModel second;
    fillThreeLevels(second);
    Tree tree(&first);
    for (int i = 0; i < 5; ++i) {
        tree.setModel(i % 2 ? &first : &second);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(tree.rows(), "A B C");
    // The model items the view made for earlier models are gone, and the old model is no longer followed.
    int modelItems = 0;
    for (const QObject* child : tree.item()->children())
        modelItems += QByteArray(child->metaObject()->className()) == "ulvoQuickTreeViewModelItem";
    EXPECT_EQ(modelItems, 1);
    QSignalSpy resets(tree.item(), SIGNAL(resetFinished()));
    first.clear();
    EXPECT_EQ(resets.count(), 0);
    second.clear();
    EXPECT_EQ(resets.count(), 1);
}
