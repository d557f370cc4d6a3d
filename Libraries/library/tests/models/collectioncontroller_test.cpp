#include "collectionmodeltestsupport.h"

#include "library/models/abstractcollectioncontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using Roles = AbstractCollectionModel::Roles;

// The least a track table controller must supply; it counts the calls the
// base makes into it.
class TableController : public AbstractCollectionController
{
public:
    TableController(StateMap* map, std::shared_ptr<AbstractCollectionModel> table)
        : AbstractCollectionController(nullptr, "Collection", map)
        , m_table(std::move(table))
    {
        collectionSelectionModelPtr()->setModel(m_table.get());
    }

    void search() override { }
    void sortColumn(QString, Qt::SortOrder, bool) override { }
    std::shared_ptr<AbstractCollectionModel> model() const override { return m_table; }
    bool isCurrentCollectionReorderable() const override { return false; }
    bool canCurrentCollectionAddTracks() const override { return false; }
    bool isCurrentCollectionPlaylistBased() const override { return false; }
    bool isCurrentCollectionFileSystemBased() const override { return false; }
    bool isCurrentCollectionCrateBased() const override { return false; }
    bool isCurrentCollectionITunesBased() const override { return false; }
    bool isCurrentCollectionRekordBoxBased() const override { return false; }
    bool isCurrentCollectionSeratoBased() const override { return false; }
    bool isCurrentCollectionTraktorBased() const override { return false; }
    bool isCurrentCollectionWholeDatabaseBased() const override { return true; }
    bool isCurrentCollectionWholeDeviceBased() const override { return false; }
    bool isCurrentCollectionHistorylistBased() const override { return false; }
    bool isCurrentCollectionFolder() const override { return false; }
    bool isCurrentCollectionComplete() const override { return true; }
    bool isCurrentCollectionEmpty() const override { return m_table->rowCount() == 0; }
    bool isShowingSearchResult() const override { return false; }
    bool isMetaDataEditable() const override { return true; }
    bool isCurrentCollectionResortingPrevious() const override { return false; }
    QString totalDuration() const override { return {}; }
    QString totalFileBytes() const override { return {}; }
    QString durationOfSelectedTracks() const override { return {}; }
    QString fileBytesOfSelectedTracks() const override { return {}; }
    QString getItemPath(int row) override { return QStringLiteral("/music/%1.mp3").arg(row); }
    QAbstractItemModel* collectionModelPtr() const override { return m_table.get(); }
    void setDurationOfSelectedTracks() override { calls.append(QStringLiteral("duration")); }
    void setFileBytesOfSelectedTracks() override { calls.append(QStringLiteral("bytes")); }
    void abortCollectionJob(QString) override { }
    bool isClearing() const override { return false; }
    void setClearing(bool) override { }
    void storeColumnSorting() override { AbstractCollectionController::storeColumnSorting(m_table->sorting()); }
    void updateDurationOfSelectedTracks() override { calls.append(QStringLiteral("update")); }

    void stateChanged(Property* property) override
    {
        changes.append({ QString::fromStdString(property->path()), isUpdatingIndex() });
    }

    using AbstractCollectionController::storeColumnSorting;

    QStringList calls;
    QVector<QPair<QString, bool>> changes;

private:
    std::shared_ptr<AbstractCollectionModel> m_table;
};

class CollectionControllerTest : public ::testing::Test
{
protected:
    void make(int rows)
    {
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        table = std::make_shared<modeltest::TitleTable>(rows);
        controller = ulvo::refptr<TableController>(new TableController(map.get(), table));
    }
    template <class T> T* translator(const char* path) const
    {
        return qobject_cast<T*>(map->getProperty(path)->translator().get());
    }
    int published() const { return translator<IntegerTranslator>("/Collection/CurrentIndex")->getUnnormalized(); }
    void select(int top, int bottom)
    {
        controller->collectionSelectionModelPtr()->select(
            QItemSelection(table->index(top, 0), table->index(bottom, 0)), QItemSelectionModel::Select);
    }

    modeltest::PrivateSettings settings;
    ulvo::refptr<StateMap> map;
    std::shared_ptr<modeltest::TitleTable> table;
    ulvo::refptr<TableController> controller;
};

TEST_F(CollectionControllerTest, RegistersItsPropertiesUnderTheNode)
{
    make(3);
    EXPECT_EQ(controller->who(), QStringLiteral("Collection"));
    EXPECT_EQ(controller->sortingKey(), QStringLiteral("ColumnSortingCollection"));
    EXPECT_EQ(map->getProperty("/Collection/CurrentItemIndex")->stateType(), IntegerTranslator::kStateType);
    EXPECT_EQ(map->getProperty("/Collection/CurrentIndex")->stateType(), IntegerTranslator::kStateType);
    EXPECT_EQ(map->getProperty("/Collection/ContentOffset")->stateType(), DoubleTranslator::kStateType);
    EXPECT_EQ(map->getProperty("/Collection/Search")->stateType(), StringTranslator::kStateType);
    auto* searching = translator<TwoStateTranslator>("/Collection/Searching");
    ASSERT_NE(searching, nullptr);
    EXPECT_FALSE(searching->state());
    EXPECT_EQ(searching->stringForState(true), QStringLiteral("Yes"));
    EXPECT_FALSE(translator<TwoStateTranslator>("/Collection/Updating")->state());
    // The offset redirect shows its target.
    translator<DoubleTranslator>("/Collection/CurrentContentOffset")->setValue(12.5);
    EXPECT_EQ(translator<DoubleTranslator>("/Collection/ContentOffset")->value(), 12.5);
}

TEST_F(CollectionControllerTest, SetCurrentIndexIsLimitedToTheRows)
{
    const struct {
        int rows;
        int asked;
        int published;
        int current;
    } cases[] = {
        { 10, 50, 9, 9 },
        { 10, -3, 0, 0 },
        { 10, 4, 4, 4 },
        { 0, 5, 0, -1 },
    };
    for (const auto& c : cases) {
        make(c.rows);
        controller->updateMaximumSelectionIndex();
        controller->setCurrentIndex(c.asked);
        EXPECT_EQ(published(), c.published) << c.rows << " rows, asked " << c.asked;
        EXPECT_EQ(translator<IntegerTranslator>("/Collection/CurrentItemIndex")->getUnnormalized(), c.published);
        EXPECT_EQ(controller->getCurrentIndex(), c.current);
        EXPECT_EQ(controller->selectedTrackCount(), c.rows == 0 ? 0 : 1);
    }
    EXPECT_EQ(controller->getCurrentItemPath(), QStringLiteral("/music/-1.mp3"));
}

TEST_F(CollectionControllerTest, OwnIndexChangesAreFlaggedForTheStateReaction)
{
    make(10);
    controller->updateMaximumSelectionIndex();
    EXPECT_EQ(translator<IntegerTranslator>("/Collection/CurrentIndex")->maximum(), 9);
    controller->changes.clear();
    controller->setCurrentIndex(5);
    ASSERT_FALSE(controller->changes.isEmpty());
    EXPECT_EQ(controller->changes.last(), qMakePair(QStringLiteral("/Collection/CurrentItemIndex"), true));
    controller->changes.clear();
    translator<IntegerTranslator>("/Collection/CurrentIndex")->setUnnormalized(2);
    ASSERT_FALSE(controller->changes.isEmpty());
    EXPECT_FALSE(controller->changes.last().second);
    translator<StringTranslator>("/Collection/Search")->setString(QStringLiteral("house"));
    EXPECT_EQ(controller->changes.last(), qMakePair(QStringLiteral("/Collection/Search"), false));
    controller->clearSearch();
    EXPECT_EQ(translator<StringTranslator>("/Collection/Search")->string(), QString());
}

TEST_F(CollectionControllerTest, SelectionRangesAndRowsInRowOrder)
{
    make(12);
    select(8, 9);
    select(2, 4);
    const std::vector<AbstractCollectionController::RowRange> expected { { 2, 4 }, { 8, 9 } };
    EXPECT_EQ(controller->getSelectedRowRanges(), expected);
    EXPECT_EQ(controller->getSelectedRowIndexes(), (std::vector<int> { 8, 9, 2, 3, 4 }));
    EXPECT_EQ(controller->selectedTrackCount(), 5);
}

TEST_F(CollectionControllerTest, SelectingTheSameRowsAgainOnlyUpdatesTheDuration)
{
    make(5);
    QSignalSpy counts(controller.get(), &AbstractCollectionController::selectedTrackCountChanged);
    select(1, 2);
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(controller->calls, (QStringList { "duration", "bytes", "update" }));
    controller->calls.clear();
    controller->collectionSelectionModelPtr()->select(
        QItemSelection(table->index(1, 0), table->index(2, 0)), QItemSelectionModel::ClearAndSelect);
    controller->collectionSelectionModelPtr()->select(
        QItemSelection(table->index(3, 0), table->index(4, 0)), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(counts.isEmpty());
    EXPECT_EQ(controller->calls, (QStringList { "update" }));
}

TEST_F(CollectionControllerTest, StoresItsSortingUnderItsOwnKey)
{
    make(1);
    table->setSorting({ { Roles::Bpm, Qt::DescendingOrder } });
    controller->storeColumnSorting();
    EXPECT_EQ(AbstractCollectionController::columnSorting(false, QStringLiteral("ColumnSortingCollection")),
        table->sorting());
}

} // namespace
