#include "library/models/hierarchyfiltermodel.h"

#include "library/models/humanizedsortmodel.h"

#include "testsupport/logcapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Root: A (children A0, A1, A2; A1 has A1x), B (children B0), C.
class HierarchyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : { "A", "B", "C" })
            source.appendRow(new QStandardItem(QString::fromLatin1(name)));
        for (const char* name : { "A0", "A1", "A2" })
            source.item(0)->appendRow(new QStandardItem(QString::fromLatin1(name)));
        source.item(0)->child(1)->appendRow(new QStandardItem(QStringLiteral("A1x")));
        source.item(1)->appendRow(new QStandardItem(QStringLiteral("B0")));
        source.item(0)->setData(3, HierarchyFilterModel::kChildCountRole);
        proxy.setSourceModel(&source);
        tester = std::make_unique<QAbstractItemModelTester>(
            &proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    QModelIndex a() const { return source.index(0, 0); }
    QModelIndex a1() const { return source.index(1, 0, a()); }
    QStringList shown() const
    {
        QStringList texts;
        for (int row = 0; row < proxy.rowCount(); ++row)
            texts.append(proxy.index(row, 0).data().toString());
        return texts;
    }
    // The tester reports through warnings; none may appear but the one a test asks for.
    void TearDown() override
    {
        tester.reset();
        for (const QString& line : log.messages()) {
            if (!line.contains(QStringLiteral("Invalid variant provided"))
                && !line.contains(QStringLiteral("an index of another model")))
                ADD_FAILURE() << qPrintable(line);
        }
    }

    testsupport::LogCapture log;
    QStandardItemModel source;
    HierarchyFilterModel proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(HierarchyTest, ShowsOneLevelAndMapsOnlyItsChildren)
{
    EXPECT_EQ(shown(), (QStringList { "A", "B", "C" }));
    EXPECT_TRUE(proxy.hasRows());
    EXPECT_EQ(proxy.mapFromSource(source.index(2, 0)).row(), 2);
    EXPECT_FALSE(proxy.mapFromSource(a1()).isValid());
    EXPECT_FALSE(proxy.index(0, 0).parent().isValid());
    EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), 0);
    EXPECT_FALSE(proxy.index(-1, 0).isValid());

    proxy.goTo(proxy.index(0, 0));
    EXPECT_EQ(shown(), (QStringList { "A0", "A1", "A2" }));
    EXPECT_EQ(proxy.sourceParentIndex(), a());
    EXPECT_EQ(proxy.childRowCount(), 3);
    EXPECT_TRUE(proxy.hasDirectChild(a1()));
    EXPECT_FALSE(proxy.hasDirectChild(source.index(1, 0)));
    EXPECT_EQ(proxy.mapToSource(proxy.index(1, 0)), a1());
    EXPECT_EQ(proxy.sourceIndex(2, 0).data().toString(), QStringLiteral("A2"));
    EXPECT_EQ(proxy.sibling(1, 0, QModelIndex()), source.index(1, 0));
}

TEST_F(HierarchyTest, NavigationResetsAndTellsEvenForTheSameParent)
{
    QSignalSpy parents(&proxy, &HierarchyFilterModel::sourceParentIndexChanged);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.goUp();
    EXPECT_TRUE(parents.isEmpty());
    EXPECT_TRUE(resets.isEmpty());

    proxy.setSourceParentIndex(QModelIndex());
    EXPECT_EQ(parents.size(), 1);
    EXPECT_EQ(resets.size(), 1);

    QSignalSpy hasRows(&proxy, &HierarchyFilterModel::hasRowsChanged);
    proxy.goTo(proxy.index(2, 0)); // C has no children
    EXPECT_FALSE(proxy.hasRows());
    ASSERT_EQ(hasRows.size(), 1);
    proxy.goUp();
    EXPECT_EQ(shown(), (QStringList { "A", "B", "C" }));
    EXPECT_EQ(hasRows.size(), 2);
    EXPECT_EQ(parents.size(), 3);
}

TEST_F(HierarchyTest, TheSourceParentAcceptsIndexesAndScriptObjects)
{
    proxy.setSourceParentIndexVariant(QVariant::fromValue(a()));
    EXPECT_EQ(shown(), (QStringList { "A0", "A1", "A2" }));
    const QVariant stored = proxy.sourceParentIndexVariant();
    proxy.goUp();
    proxy.setSourceParentIndexVariant(stored);
    EXPECT_EQ(proxy.sourceParentIndex(), a());

    proxy.setSourceParentIndexVariant(QVariant(42));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid variant provided to setSourceParentIndexVariant, type: int")));
    EXPECT_EQ(proxy.sourceParentIndex(), a());

    // An index of another model is never looked up in the source.
    QStringListModel other(QStringList { "x" });
    proxy.setSourceParentIndex(other.index(0, 0));
    EXPECT_FALSE(proxy.sourceParentIndex().isValid());
    EXPECT_EQ(shown(), (QStringList { "A", "B", "C" }));
    EXPECT_FALSE(proxy.hasDirectChild(other.index(0, 0)));
}

TEST_F(HierarchyTest, RemovingTheShownParentOrphansTheProxyOnce)
{
    proxy.goTo(proxy.index(0, 0));
    proxy.goTo(proxy.index(1, 0)); // A1
    EXPECT_EQ(shown(), (QStringList { "A1x" }));
    QSignalSpy orphaned(&proxy, &HierarchyFilterModel::orphaned);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    source.removeRow(0); // A, an ancestor
    EXPECT_EQ(orphaned.size(), 1);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_TRUE(proxy.isOrphan());
    EXPECT_EQ(shown(), (QStringList { "B", "C" }));
    source.removeRow(0);
    EXPECT_EQ(orphaned.size(), 1);
    EXPECT_EQ(shown(), (QStringList { "C" }));
    proxy.goTo(proxy.index(0, 0));
    EXPECT_TRUE(proxy.isOrphan());
}

TEST_F(HierarchyTest, FollowsChangesOfTheShownLevelOnly)
{
    proxy.goTo(proxy.index(0, 0));
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    QSignalSpy childCount(&proxy, &HierarchyFilterModel::childRowCountChanged);
    source.item(1)->appendRow(new QStandardItem(QStringLiteral("B1")));
    EXPECT_TRUE(inserted.isEmpty());
    source.item(0)->appendRow(new QStandardItem(QStringLiteral("A3")));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(shown(), (QStringList { "A0", "A1", "A2", "A3" }));
    source.item(0)->setData(4, HierarchyFilterModel::kChildCountRole);
    ASSERT_EQ(childCount.size(), 1);
    EXPECT_EQ(childCount.takeFirst().at(0).toInt(), 4);
    changed.clear();
    source.item(0)->child(2)->setText(QStringLiteral("A2 renamed"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>(), proxy.index(2, 0));
    source.item(1)->child(0)->setText(QStringLiteral("B0 renamed"));
    EXPECT_EQ(changed.size(), 1);
    source.item(0)->removeRow(0);
    EXPECT_EQ(shown(), (QStringList { "A1", "A2 renamed", "A3" }));
    source.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (QStringList { "A3", "A2 renamed", "A1" }));
    const QPersistentModelIndex kept = proxy.index(2, 0);
    source.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(kept.row(), 0);
    EXPECT_EQ(kept.data().toString(), QStringLiteral("A1"));
}

TEST(HierarchyMoves, MovesWithinTheShownLevelArePassedOn)
{
    QStringListModel flat(QStringList { "a", "b", "c", "d" });
    HierarchyFilterModel proxy;
    proxy.setSourceModel(&flat);
    const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(&proxy, &QAbstractItemModel::rowsMoved);
    ASSERT_TRUE(flat.moveRows(QModelIndex(), 0, 2, QModelIndex(), 4));
    EXPECT_EQ(moved.size(), 1);
    QStringList shown;
    for (int row = 0; row < proxy.rowCount(); ++row)
        shown.append(proxy.index(row, 0).data().toString());
    EXPECT_EQ(shown, (QStringList { "c", "d", "a", "b" }));
}

TEST_F(HierarchyTest, ANewSourceModelStartsAtItsRoot)
{
    proxy.goTo(proxy.index(0, 0));
    QStringListModel other(QStringList { "x", "y" });
    proxy.setSourceModel(&other);
    EXPECT_FALSE(proxy.sourceParentIndex().isValid());
    EXPECT_EQ(shown(), (QStringList { "x", "y" }));
    proxy.setSourceModel(nullptr);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_FALSE(proxy.hasRows());
    EXPECT_FALSE(proxy.index(0, 0).isValid());
    EXPECT_EQ(proxy.childRowCount(), 0);
    proxy.goUp();
}

class HumanizedSortTest : public ::testing::Test
{
protected:
    QStringList sorted(const QStringList& texts)
    {
        source.setStringList(texts);
        QStringList out;
        for (int row = 0; row < proxy.rowCount(); ++row)
            out.append(proxy.index(row, 0).data().toString());
        return out;
    }

    QStringListModel source;
    HumanizedSortModel proxy;
};

TEST_F(HumanizedSortTest, SortsDigitRunsByValue)
{
    proxy.setSourceModel(&source);
    const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        { { "Track 10", "Track 2", "Track 1" }, { "Track 1", "Track 2", "Track 10" } },
        { { "a10b", "a9" }, { "a9", "a10b" } },
        { { "Mix 100", "Mix 20", "Intro", "Mix 3" }, { "Intro", "Mix 3", "Mix 20", "Mix 100" } },
        { {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(c.in), c.out) << qPrintable(c.in.join(','));
}

TEST_F(HumanizedSortTest, KeepsSortingAsTheSourceChanges)
{
    proxy.setSourceModel(&source);
    const QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    source.setStringList({ "Track 3", "Track 12" });
    source.insertRows(2, 1);
    source.setData(source.index(2, 0), QStringLiteral("Track 7"));
    EXPECT_EQ(proxy.index(1, 0).data().toString(), QStringLiteral("Track 7"));
    source.setData(source.index(0, 0), QStringLiteral("Track 30"));
    EXPECT_EQ(proxy.index(2, 0).data().toString(), QStringLiteral("Track 30"));
}

} // namespace
