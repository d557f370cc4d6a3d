// The column view as the skin uses it, through the loaded plug-in: the window
// of row items over a model, the current row, model changes, background
// fetching for models that declare thread-safe reads, columns, cells and the
// header, and mouse input with the press-and-hold row drag.
#include "quicktestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/testlistmodel.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <set>

using namespace quicktest;
using testsupport::TestListModel;

namespace
{

constexpr int kTitle = Qt::UserRole + 1;

class Environment : public ::testing::Environment
{
public:
    void SetUp() override { useSoftwareRenderer(); }
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A 300 × 400 view with three columns K, L, M of widths 100, 150, 200.
QByteArray document(const QByteArray& viewProperties = {}, const QByteArray& extra = {})
{
    return R"(
Item {
    width: 300; height: 400
    property Component rowComponent: Component { ULVOColumnViewRow { color: "white" } }
    property Component cellComponent: Component { ULVOColumnViewCell { } }
    property Component plainComponent: Component { Item { } }
)" + extra
        + R"(
    ULVOColumnView {
        id: view; objectName: "view"
        anchors.fill: parent
        columns: [
            ULVOColumnViewColumn { objectName: "K"; role: "title"; width: 100; delegate: cellComponent },
            ULVOColumnViewColumn { objectName: "L"; role: "artist"; width: 150; delegate: cellComponent },
            ULVOColumnViewColumn { objectName: "M"; role: "album"; width: 200; delegate: cellComponent }
        ]
)" + viewProperties
        + R"(
    }
})";
}

const QByteArray kRows = "rowHeight: 20; rowDelegate: rowComponent\n";

QQuickItem* viewOf(View& view)
{
    return view.find<QQuickItem>("view");
}

void setModel(QQuickItem* view, QAbstractItemModel* model)
{
    view->setProperty("model", QVariant::fromValue(model));
}

void setSelectionModel(QQuickItem* view, QItemSelectionModel* selection)
{
    view->setProperty("selectionModel", QVariant::fromValue(selection));
}

QList<QQuickItem*> allRows(QQuickItem* view)
{
    QList<QQuickItem*> rows;
    const auto* content = view->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems()) {
        if (child->inherits("ulvoQuickColumnViewRow"))
            rows.append(child);
    }
    return rows;
}

// The rows shown, by ascending index.
QList<QQuickItem*> shownRows(QQuickItem* view)
{
    QList<QQuickItem*> rows;
    for (QQuickItem* row : allRows(view)) {
        if (row->isVisible() && row->property("index").toInt() >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end(),
        [](QQuickItem* a, QQuickItem* b) { return a->property("index").toInt() < b->property("index").toInt(); });
    return rows;
}

QString textOf(QQuickItem* row, int role = kTitle)
{
    QString text;
    QMetaObject::invokeMethod(row, "getStringData", Q_RETURN_ARG(QString, text), Q_ARG(int, role));
    return text;
}

QQuickItem* shownRow(QQuickItem* view, int index)
{
    for (QQuickItem* row : shownRows(view)) {
        if (row->property("index").toInt() == index)
            return row;
    }
    return nullptr;
}

struct Models {
    explicit Models(int rows, bool threadSafe = false)
    {
        model.setRoles({ QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album") });
        model.setThreadSafeReads(threadSafe);
        model.reset(rows);
    }
    TestListModel model;
    QItemSelectionModel selection { &model };
};

} // namespace

// The window of rows

TEST(QuickColumnView, OnlyRowsThatMeetTheViewportExist)
{
    Models m(100000);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    ASSERT_TRUE(v);
    setModel(v, &m.model);
    QList<QQuickItem*> rows = shownRows(v);
    ASSERT_EQ(rows.size(), 21);
    EXPECT_EQ(allRows(v).size(), 21);
    EXPECT_EQ(textOf(rows.first()), QStringLiteral("title 0"));
    EXPECT_EQ(rows.at(20)->y(), 400);
    EXPECT_DOUBLE_EQ(v->property("contentHeight").toDouble(), 2000000);

    // One row down: the top row object is reused at the bottom.
    QQuickItem* top = rows.first();
    v->setProperty("contentY", 20);
    rows = shownRows(v);
    ASSERT_EQ(rows.size(), 21);
    EXPECT_EQ(rows.last(), top);
    EXPECT_EQ(top->property("index").toInt(), 21);
    EXPECT_EQ(textOf(top), QStringLiteral("title 21"));
    EXPECT_EQ(allRows(v).size(), 21) << "no row item was made";

    // A far jump caches every row and rebuilds the window from the cache.
    const QList<QQuickItem*> before = allRows(v);
    v->setProperty("contentY", 1000000);
    rows = shownRows(v);
    ASSERT_EQ(rows.size(), 21);
    EXPECT_EQ(rows.first()->property("index").toInt(), 50000);
    EXPECT_EQ(textOf(rows.last()), QStringLiteral("title 50020"));
    const QList<QQuickItem*> after = allRows(v);
    EXPECT_EQ(std::set<QQuickItem*>(before.begin(), before.end()), std::set<QQuickItem*>(after.begin(), after.end()));
}

TEST(QuickColumnView, NoRowsWithoutRowHeightOrRows)
{
    Models empty(0);
    Models some(10);
    View view(document("rowDelegate: rowComponent\n"));
    QQuickItem* v = viewOf(view);
    setModel(v, &empty.model);
    v->setProperty("rowHeight", 20);
    EXPECT_TRUE(allRows(v).isEmpty()) << "an empty model makes no row";
    v->setProperty("rowHeight", 0);
    setModel(v, &some.model);
    EXPECT_TRUE(allRows(v).isEmpty()) << "no rows while rowHeight is 0";
    v->setProperty("rowHeight", 20);
    EXPECT_EQ(shownRows(v).size(), 10);
}

TEST(QuickColumnView, TheCurrentRowMayBeTallerAndPushesTheRestDown)
{
    Models m(100);
    View view(document());
    QQuickItem* v = viewOf(view);
    // The heights before the delegate: only then the extra height is taken.
    v->setProperty("rowHeight", 20);
    v->setProperty("selectedRowHeight", 40);
    v->setProperty("rowDelegate", view.root()->property("rowComponent"));
    setSelectionModel(v, &m.selection);
    setModel(v, &m.model);
    EXPECT_EQ(v->property("currentRowIndex").toInt(), 0) << "a new model makes row 0 current";
    ASSERT_TRUE(processUntil([&] { return shownRow(v, 2) != nullptr; }));
    EXPECT_EQ(shownRow(v, 0)->height(), 40);
    EXPECT_TRUE(shownRow(v, 0)->property("isCurrentRow").toBool());
    EXPECT_EQ(shownRow(v, 1)->y(), 40);
    EXPECT_EQ(shownRow(v, 2)->y(), 60);
    EXPECT_DOUBLE_EQ(v->property("contentHeight").toDouble(), 100 * 20 + 20);

    // Row 3 current: rows above it sit at 20 px steps, those below are pushed.
    QSignalSpy current(v, SIGNAL(currentRowIndexChanged()));
    v->setProperty("currentRowIndex", 3);
    EXPECT_GE(current.count(), 1);
    EXPECT_EQ(shownRow(v, 0)->height(), 20);
    EXPECT_EQ(shownRow(v, 3)->y(), 60);
    EXPECT_EQ(shownRow(v, 3)->height(), 40);
    EXPECT_EQ(shownRow(v, 4)->y(), 100);

    // A later selectedRowHeight changes the height, not the push-down.
    v->setProperty("selectedRowHeight", 60);
    ASSERT_TRUE(processUntil([&] { return shownRow(v, 3)->height() == 60; }));
    EXPECT_EQ(shownRow(v, 4)->y(), 100);
}

TEST(QuickColumnView, ALongPlacementIsFinishedInSlices)
{
    Models m(1000);
    // Each row takes a millisecond or more to take its width.
    View view(document("rowHeight: 20; rowDelegate: slow\n",
        "property Component slow: Component { ULVOColumnViewRow { onWidthChanged: { var t = Date.now(); "
        "while (Date.now() - t < 2) {} } } }\n"));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    const auto placed = [&] {
        int n = 0;
        for (QQuickItem* row : shownRows(v))
            n += row->width() == 450 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(shownRows(v).size(), 21);
    EXPECT_LT(placed(), 21) << "the pass yielded";
    ASSERT_TRUE(processUntil([&] { return placed() == 21; }));
    for (QQuickItem* row : shownRows(v))
        EXPECT_EQ(row->y(), 20 * row->property("index").toInt());
}

// The current row moved through the selection model, as the track list's
// keys move it: two steps in one pass of the event loop, each from the row a
// binding says is current, while the rows' pass yields (each row takes long
// to show that it is no longer current).
TEST(QuickColumnView, ACurrentRowSetThroughTheSelectionModelIsAnnouncedAtOnce)
{
    Models m(100);
    View view(document("rowHeight: 20; rowDelegate: slow\n",
        "property int seen: view.currentRowIndex\n"
        "property Component slow: Component { ULVOColumnViewRow { onIsCurrentRowChanged: { var t = Date.now(); "
        "while (Date.now() - t < 8) {} } } }\n"));
    QQuickItem* v = viewOf(view);
    setSelectionModel(v, &m.selection);
    setModel(v, &m.model);
    ASSERT_TRUE(processUntil([&] { return shownRow(v, 0) && shownRow(v, 0)->property("isCurrentRow").toBool(); }));
    ASSERT_EQ(view.root()->property("seen").toInt(), 0);
    const auto step = [&] {
        const int next = view.root()->property("seen").toInt() + 1;
        m.selection.setCurrentIndex(
            m.model.index(next, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    };
    step();
    step();
    EXPECT_EQ(view.root()->property("seen").toInt(), 2);
    ASSERT_TRUE(processUntil([&] { return shownRow(v, 2)->property("isCurrentRow").toBool(); }));
    for (QQuickItem* row : shownRows(v))
        EXPECT_EQ(row->property("isCurrentRow").toBool(), row->property("index").toInt() == 2);

    // Set by the view itself, the row is announced once.
    QSignalSpy current(v, SIGNAL(currentRowIndexChanged()));
    v->setProperty("currentRowIndex", 5);
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(view.root()->property("seen").toInt(), 5);
}

TEST(QuickColumnView, AHiddenViewMakesItsRowsWhenShown)
{
    Models m(100);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    v->setVisible(false);
    setModel(v, &m.model);
    EXPECT_TRUE(allRows(v).isEmpty());
    v->setVisible(true);
    EXPECT_EQ(shownRows(v).size(), 21);
}

TEST(QuickColumnView, TheSelectionShowsInTheRows)
{
    Models m(50);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setSelectionModel(v, &m.selection);
    setModel(v, &m.model);
    m.selection.select(m.model.index(2, 0), QItemSelectionModel::Select);
    m.selection.select(m.model.index(4, 0), QItemSelectionModel::Select);
    for (QQuickItem* row : shownRows(v)) {
        const int index = row->property("index").toInt();
        EXPECT_EQ(row->property("isSelectedRow").toBool(), index == 2 || index == 4) << index;
    }
}

TEST(QuickColumnView, PositionsPagesAndFindsRows)
{
    Models m(1000);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setSelectionModel(v, &m.selection);
    setModel(v, &m.model);
    QMetaObject::invokeMethod(v, "positionViewAtIndex", Q_ARG(int, 100));
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 20 + 100 * 20 - 400);
    QMetaObject::invokeMethod(v, "positionViewAtIndex", Q_ARG(int, 90));
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 1620) << "a row in sight does not scroll";
    QMetaObject::invokeMethod(v, "positionViewAtIndex", Q_ARG(int, 10));
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 200);

    // The current row (0) is off screen: the first press moves it into the window.
    QMetaObject::invokeMethod(v, "scrollPage", Q_ARG(bool, false), Q_ARG(bool, true));
    EXPECT_EQ(v->property("currentRowIndex").toInt(), 30);
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 200);
    QMetaObject::invokeMethod(v, "scrollPage", Q_ARG(bool, false), Q_ARG(bool, true));
    EXPECT_EQ(v->property("currentRowIndex").toInt(), 50);
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 600);
    QMetaObject::invokeMethod(v, "scrollPage", Q_ARG(bool, true), Q_ARG(bool, false));
    EXPECT_EQ(v->property("currentRowIndex").toInt(), 50);
    EXPECT_DOUBLE_EQ(v->property("contentY").toDouble(), 200);

    const struct {
        qreal y;
        bool strict;
        int row;
    } lookups[] = { { 205, false, 10 }, { 219.5, true, 10 }, { 220, true, 11 }, { 0, true, -1 }, { 0, false, -1 },
        { 100000, false, 30 }, { 100000, true, -1 } };
    for (const auto& lookup : lookups) {
        QObject* row = nullptr;
        QMetaObject::invokeMethod(v, "rowForContentYPosition", QGenericReturnArgument("ulvoQuickColumnViewRow*", &row),
            Q_ARG(qreal, lookup.y), Q_ARG(bool, lookup.strict));
        EXPECT_EQ(row ? row->property("index").toInt() : -1, lookup.row) << lookup.y << " " << lookup.strict;
    }
}

// Model changes

TEST(QuickColumnView, RowsFollowInsertsRemovalsMovesEditsAndResets)
{
    Models m(100);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    const auto titles = [&] {
        QStringList texts;
        for (QQuickItem* row : shownRows(v))
            texts.append(textOf(row));
        return texts;
    };
    const auto expected = [&] {
        QStringList texts;
        for (QQuickItem* row : shownRows(v))
            texts.append(m.model.value(row->property("index").toInt(), QStringLiteral("title")).toString());
        return texts;
    };
    const struct {
        const char* name;
        std::function<void()> change;
        int shown;
    } changes[] = {
        { "insert at the top", [&] { m.model.insert(0, 3); }, 21 },
        { "insert inside", [&] { m.model.insert(5, 2); }, 21 },
        { "remove inside", [&] { m.model.remove(4, 6); }, 21 },
        { "move down", [&] { ASSERT_TRUE(m.model.move(2, 3, 12)); }, 21 },
        { "move to the end", [&] { ASSERT_TRUE(m.model.move(1, 2, m.model.rows())); }, 21 },
        { "edit", [&] { m.model.set(7, QStringLiteral("title"), QStringLiteral("edited")); }, 21 },
        { "scrolled to the end, remove above",
            [&] {
                v->setProperty("contentY", 20 * m.model.rows() - 400);
                m.model.remove(10, 5);
            },
            20 },
        { "remove the last rows", [&] { m.model.remove(m.model.rows() - 10, 10); }, 20 },
        { "reset", [&] { m.model.reset(8); }, 8 },
    };
    for (const auto& c : changes) {
        c.change();
        EXPECT_EQ(shownRows(v).size(), c.shown) << c.name;
        EXPECT_EQ(titles(), expected()) << c.name;
        EXPECT_LE(allRows(v).size(), 22) << c.name;
    }
}

TEST(QuickColumnView, ADataChangeAboveTheWindowChangesNothing)
{
    Models m(100);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    v->setProperty("contentY", 400);
    QQuickItem* row = shownRow(v, 25);
    ASSERT_TRUE(row);
    QSignalSpy refetched(row, SIGNAL(validChanged()));
    m.model.set(3, QStringLiteral("title"), QStringLiteral("above"));
    EXPECT_EQ(refetched.count(), 0);
    m.model.set(22, QStringLiteral("title"), QStringLiteral("inside"));
    EXPECT_GE(refetched.count(), 1) << "rows from the change to the end of the window are read again";
}

TEST(QuickColumnView, AReversedOrWideRangeIsRefused)
{
    Models m(30);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    const struct {
        QModelIndex topLeft;
        QModelIndex bottomRight;
    } ranges[] = { { m.model.index(5, 0), m.model.index(3, 0) }, { m.model.index(1, 0), QModelIndex() } };
    for (const auto& range : ranges) {
        testsupport::LogCapture log;
        QMetaObject::invokeMethod(&m.model, "dataChanged", Q_ARG(QModelIndex, range.topLeft),
            Q_ARG(QModelIndex, range.bottomRight), Q_ARG(QVector<int>, {}));
        EXPECT_EQ(log.count(QStringLiteral("Unable to modify range:")), 1) << log.captured().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("void ulvoQuickColumnView::updateModelData(const QModelIndex &, const "
                                                "QModelIndex &, const QVector<int> &)")));
    }
}

// Background fetching

TEST(QuickColumnView, ThreadSafeModelsAreFetchedOnThePoolAfterTheDelay)
{
    Models m(1000, true);
    View view(document("rowHeight: 20; asynchronous: true; rowDelegate: delayed\n",
        "property Component delayed: Component { ULVOColumnViewRow { fetchDelay: 100 } }\n"));
    QQuickItem* v = viewOf(view);
    testsupport::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    setModel(v, &m.model);
    ASSERT_EQ(shownRows(v).size(), 21);
    while (clock.elapsed() < 50) {
        QCoreApplication::processEvents();
        for (QQuickItem* row : shownRows(v))
            ASSERT_EQ(textOf(row), QString()) << clock.elapsed() << " ms";
    }
    ASSERT_TRUE(processUntil([&] {
        const QList<QQuickItem*> rows = shownRows(v);
        return std::all_of(rows.begin(), rows.end(), [](QQuickItem* row) { return !textOf(row).isEmpty(); });
    }));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(textOf(shownRow(v, 20)), QStringLiteral("title 20"));
    EXPECT_GE(m.model.readsOffThread(), 21);
    EXPECT_EQ(log.count(QStringLiteral("ulvoThreadSafeItemData")), 0);

    // Scrolling away and destroying rows whose jobs still wait does not block.
    v->setProperty("contentY", 4000);
    v->setProperty("contentY", 8000);
    QElapsedTimer teardown;
    teardown.start();
    v->setProperty("asynchronous", false);
    EXPECT_LT(teardown.elapsed(), 5000);
    EXPECT_EQ(textOf(shownRow(v, 400)), QStringLiteral("title 400")) << "in place again";
}

TEST(QuickColumnView, OtherModelsAreFetchedInPlaceWithOneWarning)
{
    Models m(1000, false);
    View view(document("rowHeight: 20; asynchronous: true; rowDelegate: rowComponent\n"));
    QQuickItem* v = viewOf(view);
    testsupport::LogCapture log;
    setModel(v, &m.model);
    for (QQuickItem* row : shownRows(v))
        EXPECT_EQ(textOf(row), m.model.value(row->property("index").toInt(), QStringLiteral("title")).toString());
    v->setProperty("contentY", 10000);
    v->setProperty("rowSpacing", 1);
    EXPECT_EQ(m.model.readsOffThread(), 0);
    EXPECT_EQ(log.count(QStringLiteral("ulvoThreadSafeItemData")), 1) << log.captured().join('\n').toStdString();
}

// Delegate problems are warnings; the view shows no row or cell for them.

TEST(QuickColumnView, BadDelegatesAreWarnedAboutOnce)
{
    const struct {
        const char* name;
        QByteArray properties;
        const char* warning;
    } cases[] = {
        { "row delegate of another type", "rowHeight: 20; rowDelegate: plainComponent\n",
            "rowDelegate is not of type ulvoQuickColumnViewRow (ULVOColumnViewRow)" },
        { "column without cell delegate",
            "rowHeight: 20; rowDelegate: rowComponent\nComponent.onCompleted: "
            "columns[1].delegate = null\n",
            "ulvoQuickColumnViewColumn has a null delegate" },
        { "cell delegate of another type",
            "rowHeight: 20; rowDelegate: rowComponent\nComponent.onCompleted: "
            "columns[2].delegate = plainComponent\n",
            "ulvoQuickColumnViewColumn delegate is not of type ulvoQuickColumnViewCell (ULVOColumnViewCell)" },
    };
    for (const auto& c : cases) {
        Models m(100);
        View view(document(c.properties));
        QQuickItem* v = viewOf(view);
        testsupport::LogCapture log;
        setModel(v, &m.model);
        v->setProperty("contentY", 200);
        EXPECT_TRUE(shownRows(v).isEmpty()) << c.name;
        EXPECT_EQ(log.count(QLatin1String(c.warning)), 1) << c.name << ": " << log.captured().join('\n').toStdString();
    }
}

TEST(QuickColumnView, ACellDelegateChangedToABadOneLeavesTheRowsWithoutThatCell)
{
    Models m(100);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QObject* l = view.find("L");
    ASSERT_TRUE(l);
    const auto cellsOf = [](QQuickItem* row) {
        int n = 0;
        for (QQuickItem* child : row->childItems())
            n += child->inherits("ulvoQuickColumnViewCell") ? 1 : 0;
        return n;
    };
    ASSERT_EQ(cellsOf(shownRow(v, 0)), 3);
    testsupport::LogCapture log;
    l->setProperty("delegate", view.root()->property("plainComponent"));
    EXPECT_EQ(cellsOf(shownRow(v, 0)), 2);
    EXPECT_EQ(log.count(QStringLiteral("is not of type ulvoQuickColumnViewCell")), 1);
    l->setProperty("delegate", view.root()->property("cellComponent"));
    EXPECT_EQ(cellsOf(shownRow(v, 0)), 3);
}

// Columns, cells and the header

namespace
{

QObject* column(View& view, const char* name)
{
    return view.find(name);
}

double xOf(View& view, const char* name)
{
    return column(view, name)->property("xPosition").toDouble();
}

// The cell of a column in a row: rows make their cells in the order of the columns list.
QQuickItem* cellOf(QQuickItem* row, QObject* column)
{
    const QQmlListReference columns(row->parent()->parent(), "columns");
    QList<QQuickItem*> cells;
    for (QQuickItem* child : row->childItems()) {
        if (child->inherits("ulvoQuickColumnViewCell"))
            cells.append(child);
    }
    for (int i = 0; i < columns.count(); ++i) {
        if (columns.at(i) == column)
            return cells.value(i, nullptr);
    }
    return nullptr;
}

const QByteArray kHeader = "header: ULVOColumnViewColumnHeader { objectName: \"header\"; width: 300; height: 0 }\n";

} // namespace

TEST(QuickColumnView, ColumnsLayOutWithSpacingAndHiddenColumnsLetTheContentShrink)
{
    Models m(10);
    View view(document(kRows + "columnSpacing: 10\n"));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    EXPECT_EQ(v->property("columnCount").toInt(), 3);
    EXPECT_EQ(xOf(view, "K"), 0);
    EXPECT_EQ(xOf(view, "L"), 110);
    EXPECT_EQ(xOf(view, "M"), 270);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 470);
    EXPECT_EQ(shownRow(v, 0)->width(), 470) << "rows are as wide as the content";

    column(view, "L")->setProperty("visible", false);
    EXPECT_EQ(xOf(view, "M"), 110);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 310);
    EXPECT_FALSE(cellOf(shownRow(v, 0), column(view, "L"))->isVisible()) << "cells of a hidden column hide";

    column(view, "L")->setProperty("visible", true);
    view.root()->setWidth(600);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 600) << "never narrower than the view";
}

TEST(QuickColumnView, MovingAColumnChangesDisplayIndexesOnly)
{
    Models m(10);
    View view(document(kRows + "columnSpacing: 10\n"));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QMetaObject::invokeMethod(v, "moveColumn", Q_ARG(int, 0), Q_ARG(int, 2), Q_ARG(bool, true));
    EXPECT_EQ(column(view, "L")->property("index").toInt(), 0);
    EXPECT_EQ(column(view, "M")->property("index").toInt(), 1);
    EXPECT_EQ(column(view, "K")->property("index").toInt(), 2);
    QQmlListReference columns(v, "columns");
    EXPECT_EQ(columns.at(0), column(view, "K")) << "the list keeps its order";
    EXPECT_EQ(xOf(view, "L"), 0);
    EXPECT_EQ(xOf(view, "M"), 160);
    EXPECT_EQ(xOf(view, "K"), 370);
    EXPECT_EQ(cellOf(shownRow(v, 0), column(view, "K"))->x(), 370);
    EXPECT_DOUBLE_EQ(v->property("contentX").toDouble(), 170) << "K scrolled into sight";

    for (const auto& bad : { std::pair<int, int> { -1, 0 }, { 0, 3 }, { 3, 0 } }) {
        QMetaObject::invokeMethod(v, "moveColumn", Q_ARG(int, bad.first), Q_ARG(int, bad.second), Q_ARG(bool, false));
        EXPECT_EQ(column(view, "K")->property("index").toInt(), 2);
    }
}

TEST(QuickColumnView, NarrowingAColumnWhileScrolledRightDoesNotJump)
{
    Models m(10);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 450);
    v->setProperty("contentX", 150);
    column(view, "M")->setProperty("width", 100);
    EXPECT_DOUBLE_EQ(v->property("contentX").toDouble(), 150);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 450);
    EXPECT_EQ(cellOf(shownRow(v, 0), column(view, "M"))->width(), 100);
}

TEST(QuickColumnView, ContentXIsHeldDuringAHeaderResize)
{
    Models m(10);
    View view(document(kRows + "columnSpacing: 10\n" + kHeader));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QObject* header = view.find("header");
    ASSERT_TRUE(header);
    v->setProperty("contentX", 100);
    header->setProperty("resizingColumn", true);
    v->setProperty("contentX", 0);
    EXPECT_DOUBLE_EQ(v->property("contentX").toDouble(), 100) << "frozen while resizing";
    column(view, "K")->setProperty("width", 300);
    EXPECT_EQ(xOf(view, "L"), 310) << "positions follow live";
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 470) << "the content width waits";
    header->setProperty("resizingColumn", false);
    EXPECT_DOUBLE_EQ(v->property("contentX").toDouble(), 100);
    EXPECT_DOUBLE_EQ(v->property("contentWidth").toDouble(), 670);
}

TEST(QuickColumnView, TheHeaderSetsAndRestoresItsCursor)
{
    View view(document(kRows + kHeader));
    QObject* header = view.find("header");
    ASSERT_TRUE(header);
    ASSERT_FALSE(QGuiApplication::overrideCursor());
    QMetaObject::invokeMethod(header, "overrideMouseCursor", Q_ARG(Qt::CursorShape, Qt::SplitHCursor));
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    QMetaObject::invokeMethod(header, "restoreMouseCursor");
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    QMetaObject::invokeMethod(header, "restoreMouseCursor");
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(QuickColumnView, TheLastVisibleColumnCanBeKept)
{
    Models m(10);
    View view(document(kRows + "preventNoVisibleColumns: true\n"));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    column(view, "K")->setProperty("visible", false);
    column(view, "L")->setProperty("visible", false);
    EXPECT_FALSE(column(view, "M")->property("hideable").toBool());
    column(view, "L")->setProperty("visible", true);
    EXPECT_TRUE(column(view, "M")->property("hideable").toBool());
    EXPECT_TRUE(column(view, "L")->property("hideable").toBool());
}

TEST(QuickColumnView, CellsShowFollowAndWriteBackTheirValues)
{
    Models m(10);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QQuickItem* cell = cellOf(shownRow(v, 3), column(view, "L"));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->property("cellData").toString(), QStringLiteral("artist 3"));
    EXPECT_EQ(cell->x(), 100);
    EXPECT_EQ(cell->width(), 150);
    EXPECT_EQ(cell->height(), 20);

    QSignalSpy cellChanged(cell, SIGNAL(cellDataChanged()));
    column(view, "L")->setProperty("visible", false);
    EXPECT_FALSE(cell->property("cellData").isValid()) << "a hidden cell holds no value";
    column(view, "L")->setProperty("visible", true);
    EXPECT_EQ(cell->property("cellData").toString(), QStringLiteral("artist 3"));
    EXPECT_EQ(cellChanged.count(), 1);

    QSignalSpy modelChanged(&m.model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)));
    cell->setProperty("cellData", QStringLiteral("artist 3"));
    EXPECT_EQ(modelChanged.count(), 0) << "the same value does not touch the model";
    cell->setProperty("cellData", QStringLiteral("written"));
    EXPECT_EQ(m.model.value(3, QStringLiteral("artist")).toString(), QStringLiteral("written"));
    EXPECT_EQ(modelChanged.count(), 1);

    // While a column is dragged its cells follow dragXPosition.
    QObject* l = column(view, "L");
    l->setProperty("moving", true);
    l->setProperty("dragXPosition", 42);
    EXPECT_EQ(cell->x(), 42);
    l->setProperty("moving", false);
    EXPECT_EQ(cell->x(), 100);
}

TEST(QuickColumnView, OffscreenColumnsHaveHiddenEmptyCells)
{
    Models m(10);
    View view(document(kRows));
    QQuickItem* v = viewOf(view);
    column(view, "K")->setProperty("width", 1000);
    column(view, "L")->setProperty("width", 1000);
    setModel(v, &m.model);
    QQuickItem* cell = cellOf(shownRow(v, 0), column(view, "M"));
    EXPECT_FALSE(column(view, "M")->property("isOnViewport").toBool());
    EXPECT_FALSE(cell->isVisible());
    EXPECT_FALSE(cell->property("cellData").isValid());
    v->setProperty("contentX", 1800);
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->property("cellData").toString(), QStringLiteral("album 0"));
}

// Pointer input

namespace
{

const QByteArray kInput = kRows + R"(
        property int clicks: 0
        property int lastClicked: -1
        property int presses: 0
        property int doubleClicks: 0
        property int lastDoubleClicked: -1
        property int finished: 0
        onRowClicked: { clicks++; lastClicked = rowIndex }
        onRowPressed: presses++
        onRowDoubleClicked: { doubleClicks++; lastDoubleClicked = rowIndex }
)";

const QByteArray kDragHandler = R"(
        dragHandler: ULVODragHandler {
            objectName: "handler"
            delegate: Component { Rectangle { width: 60; height: 20 } }
            onDragFinished: view.finished++
        }
)";

} // namespace

TEST(QuickColumnView, FourPixelsStillClickFiveDoNot)
{
    for (const int distance : { 0, 4, 5 }) {
        Models m(100);
        View view(document(kInput));
        QQuickItem* v = viewOf(view);
        setModel(v, &m.model);
        QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(50, 110));
        QTest::mouseMove(&view.window(), QPoint(50 + distance, 110));
        QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(50 + distance, 110));
        EXPECT_EQ(v->property("presses").toInt(), 1) << distance;
        EXPECT_EQ(v->property("clicks").toInt(), distance <= 4 ? 1 : 0) << distance;
        if (distance <= 4) {
            EXPECT_EQ(v->property("lastClicked").toInt(), 5);
        }
        EXPECT_EQ(
            v->property("dragRowData").toMap().value(QStringLiteral("title")).toString(), QStringLiteral("title 5"));
    }
}

TEST(QuickColumnView, DoubleClicksNameTheRowOfThePress)
{
    Models m(100);
    View view(document(kInput));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QTest::mouseDClick(&view.window(), Qt::LeftButton, {}, QPoint(50, 70));
    EXPECT_EQ(v->property("doubleClicks").toInt(), 1);
    EXPECT_EQ(v->property("lastDoubleClicked").toInt(), 3);
}

TEST(QuickColumnView, APressBelowTheLastRowIsNoRowPress)
{
    Models m(5);
    View view(document(kInput));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(50, 300));
    EXPECT_EQ(v->property("presses").toInt(), 0);
    EXPECT_EQ(v->property("clicks").toInt(), 0);
    EXPECT_FALSE(v->property("dragRowData").isValid());
}

TEST(QuickColumnView, APressWhileFlickingGivesNoClick)
{
    Models m(10000);
    View view(document(kInput));
    QQuickItem* v = viewOf(view);
    setModel(v, &m.model);
    QMetaObject::invokeMethod(v, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000));
    ASSERT_TRUE(v->property("flicking").toBool());
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(50, 110));
    EXPECT_EQ(v->property("clicks").toInt(), 0);
    EXPECT_FALSE(v->property("flicking").toBool()) << "the press stopped the flick";
}

TEST(QuickColumnView, MouseDragsScrollOnlyWithoutADragHandler)
{
    for (const bool handler : { false, true }) {
        Models m(1000);
        View view(document(kInput + (handler ? kDragHandler : QByteArray())));
        QQuickItem* v = viewOf(view);
        setModel(v, &m.model);
        QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(50, 350));
        for (int y = 340; y >= 100; y -= 20)
            QTest::mouseMove(&view.window(), QPoint(50, y), 10);
        QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(50, 100), 10);
        if (handler) {
            EXPECT_EQ(v->property("contentY").toDouble(), 0);
        } else {
            EXPECT_GT(v->property("contentY").toDouble(), 100);
        }
        EXPECT_EQ(v->property("clicks").toInt(), 0) << handler;
    }
}

TEST(QuickColumnView, HoldingARowStartsItsDrag)
{
    const struct {
        const char* name;
        std::vector<int> selectedBefore;
        std::vector<int> selectedAfter;
    } cases[] = {
        { "an unselected row alone", { 1, 2 }, { 5 } },
        { "one of three selected rows", { 4, 5, 6 }, { 4, 5, 6 } },
    };
    for (const auto& c : cases) {
        Models m(100);
        View view(document(kInput + kDragHandler));
        QQuickItem* v = viewOf(view);
        setSelectionModel(v, &m.selection);
        setModel(v, &m.model);
        for (int row : c.selectedBefore)
            m.selection.select(m.model.index(row, 0), QItemSelectionModel::Select);
        QObject* handler = view.find("handler");
        ASSERT_TRUE(handler);
        QSignalSpy started(handler, SIGNAL(dragStarted()));
        // The drag runs in the platform's own loop; a release inside it drops.
        QTimer dropTimer;
        dropTimer.setInterval(20);
        QObject::connect(&dropTimer, &QTimer::timeout,
            [&] { QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(250, 390)); });
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(50, 110));
        ASSERT_TRUE(processUntil([&] { return started.count() == 1; })) << c.name;
        EXPECT_GE(clock.elapsed(), 390) << c.name;
        std::vector<int> selected;
        for (const QModelIndex& index : m.selection.selectedRows())
            selected.push_back(index.row());
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selectedAfter) << c.name;
        EXPECT_EQ(v->property("currentRowIndex").toInt(), c.selectedAfter.size() == 1 ? 5 : 0) << c.name;
        dropTimer.start();
        EXPECT_TRUE(processUntil([&] { return v->property("finished").toInt() == 1; })) << c.name;
        dropTimer.stop();
        EXPECT_EQ(v->property("clicks").toInt(), 0) << c.name;
    }
}
