// The filter boxes beside the track list over a generated library: their
// rows against the library file, a selection narrowing the later boxes, the
// BPM tolerance and key compatibility widening a selection, the key display
// mode, the criteria model's rows and decorators, and the boxes in QML.
#include "filterboxfixture.h"

#include "preferences/ProfilePreferencesControl.h"
#include "qml/VantorQmlTypes.h"

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/logcapture.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace filterboxtest;

namespace
{

QStringList rowsOf(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.data(model.index(row, 0)).toString();
    return rows;
}

QStringList selectedOf(const QItemSelectionModel& selection)
{
    QStringList rows;
    QModelIndexList indexes = selection.selectedIndexes();
    std::sort(indexes.begin(), indexes.end());
    for (const QModelIndex& index : indexes)
        rows << index.data().toString();
    return rows;
}

std::set<librarian::ColumnValue> filterOf(const FilterBoxController& boxes, librarian::ETrackColumn column)
{
    librarian::FilterValues::ValueSet values;
    boxes.filters().getValue(column, values);
    return values;
}

// Runs work on a thread of its own while this thread waits.
void runOnAThread(const std::function<void()>& work)
{
    const std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    worker->wait();
}

void setIndex(StateMap& map, const char* path, int index)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    ASSERT_TRUE(property);
    auto* list = qobject_cast<StringListTranslator*>(property->translator().get());
    ASSERT_NE(list, nullptr);
    list->setCurrentIdx(index);
    QCoreApplication::processEvents();
}

class FilterBoxTest : public ::testing::Test
{
protected:
    explicit FilterBoxTest(const std::function<void(StateMap&)>& before = {})
        : library(GeneratedLibrary::get())
        , tree(library.path(), library.roots(), nullptr, false, true, before)
    {
        // Analysed BPMs with one decimal, as the library shows them.
        tree.librarian->setNumberOfDecimalsToShowForBpmAnalyzed(1);
    }
    FilterBoxController& boxes() const
    {
        return *qobject_cast<FilterBoxController*>(tree.controller->filterBoxControllerPtr());
    }
    ListsController& crates() const { return *qobject_cast<ListsController*>(tree.controller->cratesControllerPtr()); }
    // The search that the boxes started has ended and the boxes are refilled.
    bool settled()
    {
        return testsupport::pumpUntil([this] { return !boxes().isWaitingForFilterResult(); }) && tree.waitForJobs()
            && testsupport::pumpUntil([this] { return !boxes().isWaitingForFilterResult(); });
    }
    // The whole library, as the crates tree's top-level item shows it.
    void showAll()
    {
        crates().select(QVariant(), 0, true, false);
        crates().selectRoot();
        ASSERT_TRUE(settled());
    }
    // Selects the row drawn as `text` in the column's box (clear and select).
    void pick(librarian::ETrackColumn column, const QString& text)
    {
        FilterCriteriaModel* model = boxes().modelFor(column);
        ASSERT_NE(model, nullptr);
        const int row = rowsOf(*model).indexOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        boxes().selectFilter(column, row);
    }
    int rowOfValue(librarian::ETrackColumn column, const librarian::ColumnValue& value)
    {
        FilterCriteriaModel* model = boxes().modelFor(column);
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->valueAsVariant(model->index(row, 0)) == value)
                return row;
        return -1;
    }

    GeneratedLibrary& library;
    browsertest::Tree tree;
};

} // namespace

TEST_F(FilterBoxTest, FiveBoxesListTheShownCollectionsValuesBehindAll)
{
    showAll();
    FilterBoxController& controller = boxes();
    ASSERT_EQ(controller.models().size(), 5u);
    const std::vector<std::pair<librarian::ETrackColumn, const char*>> columns { { librarian::TrackColumnGenre,
                                                                                     "Genre" },
        { librarian::TrackColumnArtist, "Artist" }, { librarian::TrackColumnAlbum, "Album" },
        { librarian::TrackColumnBpmAnalyzed, "BPM" }, { librarian::TrackColumnKey, "Key" } };
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const FilterCriteriaModel& model = *controller.models()[i];
        EXPECT_EQ(model.filteringCriteria(), columns[i].first);
        EXPECT_EQ(
            model.headerData(3, Qt::Vertical, Qt::DecorationRole).toString(), QString::fromLatin1(columns[i].second));
        EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("All"));
        EXPECT_EQ(selectedOf(*controller.selectionModels()[i]), QStringList { "All" });
    }
    EXPECT_EQ(rowsOf(*controller.models()[0]),
        QStringList { "All" } + library.query("SELECT DISTINCT text FROM MetaData WHERE type = 4 ORDER BY text"));
    EXPECT_EQ(controller.models()[3]->rowCount(), 111);
    EXPECT_EQ(controller.models()[4]->rowCount(), 25);
    EXPECT_EQ(controller.currentFilterModelIndex(), FilterBoxController::kInvalidModelIndex);
}

TEST_F(FilterBoxTest, AGenreRefillsTheLaterBoxesWithThatGenresValues)
{
    showAll();
    FilterBoxController& controller = boxes();
    QSignalSpy waiting(&controller, &FilterBoxController::isWaitingForFilterResultChanged);
    pick(librarian::TrackColumnGenre, QStringLiteral("Genre 2"));
    EXPECT_TRUE(controller.isWaitingForFilterResult());
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller.currentFilterModelIndex(), 0);
    EXPECT_EQ(
        filterOf(controller, librarian::TrackColumnGenre), std::set<librarian::ColumnValue> { std::string("Genre 2") });
    EXPECT_EQ(tree.collection->currentCollection()->size(), 40u);
    // The genre box keeps its rows and its selection.
    EXPECT_EQ(controller.models()[0]->rowCount(), 6);
    EXPECT_EQ(selectedOf(*controller.selectionModels()[0]), QStringList { "Genre 2" });
    const QString ofGenre = QStringLiteral("SELECT DISTINCT m.text FROM MetaData m JOIN MetaData g ON g.id = m.id "
                                           "AND g.type = 4 AND g.text = 'Genre 2' WHERE m.type = %1 ORDER BY m.text");
    EXPECT_EQ(rowsOf(*controller.models()[1]), QStringList { "All" } + library.query(ofGenre.arg(2)));
    EXPECT_EQ(rowsOf(*controller.models()[2]), QStringList { "All" } + library.query(ofGenre.arg(3)));
    const QStringList bpms = library.query("SELECT COUNT(DISTINCT t.bpmAnalyzed) FROM Track t JOIN MetaData g ON "
                                           "g.id = t.id AND g.type = 4 AND g.text = 'Genre 2'");
    EXPECT_EQ(controller.models()[3]->rowCount(), bpms.value(0).toInt() + 1);
    const QStringList keys = library.query("SELECT COUNT(DISTINCT k.value) FROM MetaDataInteger k JOIN MetaData g ON "
                                           "g.id = k.id AND g.type = 4 AND g.text = 'Genre 2' WHERE k.type = 4");
    EXPECT_EQ(controller.models()[4]->rowCount(), keys.value(0).toInt() + 1);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(selectedOf(*controller.selectionModels()[i]), QStringList { "All" }) << i;

    // The same selection again changes no filter and starts no search.
    const int started = tree.started;
    const int announced = waiting.count();
    pick(librarian::TrackColumnGenre, QStringLiteral("Genre 2"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isWaitingForFilterResult());
    EXPECT_EQ(waiting.count(), announced);
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, started);
}

TEST_F(FilterBoxTest, AChangeInOneBoxDropsTheFiltersOfTheBoxesAfterIt)
{
    showAll();
    FilterBoxController& controller = boxes();
    pick(librarian::TrackColumnArtist, QStringLiteral("Artist 3"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller.currentFilterModelIndex(), 1);
    pick(librarian::TrackColumnGenre, QStringLiteral("Genre 1"));
    EXPECT_TRUE(filterOf(controller, librarian::TrackColumnArtist).empty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(selectedOf(*controller.selectionModels()[1]), QStringList { "All" });
    EXPECT_EQ(tree.collection->currentCollection()->size(), 40u);
    // "All" together with other rows leaves the column unfiltered.
    QItemSelectionModel& genres = *controller.selectionModels()[0];
    genres.select(controller.models()[0]->index(0, 0), QItemSelectionModel::Select);
    EXPECT_TRUE(filterOf(controller, librarian::TrackColumnGenre).empty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(tree.collection->currentCollection()->size(), 200u);
}

TEST_F(FilterBoxTest, BpmToleranceAndKeyCompatibilityWidenASelection)
{
    showAll();
    FilterBoxController& controller = boxes();
    const auto bpm = librarian::TrackColumnBpmAnalyzed;
    const FilterCriteriaModel& bpms = *controller.models()[3];
    // Every BPM of the box drawn within the tolerance of "128", and the
    // library's tracks with such a BPM.
    const auto expectedFilter = [&bpms](int tolerance) {
        std::set<librarian::ColumnValue> values;
        for (int row = 1; row < bpms.rowCount(); ++row)
            if (std::abs(bpms.data(bpms.index(row, 0)).toInt() - 128) <= tolerance)
                values.insert(bpms.valueAsVariant(bpms.index(row, 0)));
        return values;
    };
    const auto expectedTracks = [this](int tolerance) {
        return library
            .query(
                QStringLiteral("SELECT COUNT(*) FROM Track WHERE abs(CAST(bpmAnalyzed + 0.5 AS INTEGER) - 128) <= %1")
                    .arg(tolerance))
            .value(0)
            .toULongLong();
    };
    struct Case {
        int toleranceIndex;
        int tolerance;
    };
    for (const Case& c : { Case { 2, 2 }, Case { 0, 0 }, Case { 4, 5 } }) {
        setIndex(*tree.map, ProfilePreferencesControl::kBpmTolerancePath, c.toleranceIndex);
        boxes().selectFilter(bpm, 0);
        ASSERT_TRUE(settled());
        const int row = rowOfValue(bpm, 127.6);
        ASSERT_GT(row, 0);
        EXPECT_EQ(bpms.data(bpms.index(row, 0)).toString(), QStringLiteral("128"));
        controller.selectFilter(bpm, row);
        EXPECT_EQ(filterOf(controller, bpm), expectedFilter(c.tolerance)) << c.tolerance;
        EXPECT_TRUE(filterOf(controller, bpm).count(127.6)) << c.tolerance;
        ASSERT_TRUE(settled());
        EXPECT_EQ(tree.collection->currentCollection()->size(), expectedTracks(c.tolerance)) << c.tolerance;
        EXPECT_EQ(selectedOf(*controller.selectionModels()[3]), QStringList { "128" }) << c.tolerance;
    }
    // A narrower tolerance while a BPM is selected narrows the filter around
    // the picked BPM and searches again.
    int started = tree.started;
    const std::set<librarian::ColumnValue> before = filterOf(controller, bpm);
    setIndex(*tree.map, ProfilePreferencesControl::kBpmTolerancePath, 1);
    EXPECT_EQ(filterOf(controller, bpm), expectedFilter(1));
    EXPECT_LT(filterOf(controller, bpm).size(), before.size());
    EXPECT_TRUE(controller.isWaitingForFilterResult());
    ASSERT_TRUE(settled());
    EXPECT_GT(tree.started, started);
    EXPECT_EQ(tree.collection->currentCollection()->size(), expectedTracks(1));
    EXPECT_EQ(selectedOf(*controller.selectionModels()[3]), QStringList { "128" });
    // ... while the box shows "All" nothing changes.
    controller.selectFilter(bpm, 0);
    ASSERT_TRUE(settled());
    started = tree.started;
    setIndex(*tree.map, ProfilePreferencesControl::kBpmTolerancePath, 3);
    EXPECT_FALSE(controller.isWaitingForFilterResult());
    EXPECT_TRUE(filterOf(controller, bpm).empty());
    EXPECT_EQ(tree.started, started);

    const auto key = librarian::TrackColumnKey;
    const int five = rowOfValue(key, 5);
    ASSERT_GT(five, 0);
    setIndex(*tree.map, ProfilePreferencesControl::kKeyCompatibilityPath,
        ProfilePreferencesControl::kKeyModeCompatibleIndex);
    controller.selectFilter(key, five);
    EXPECT_EQ(filterOf(controller, key), (std::set<librarian::ColumnValue> { 5, 4, 3, 7 }));
    ASSERT_TRUE(settled());
    // The box re-selected the picked key alone.
    EXPECT_EQ(selectedOf(*controller.selectionModels()[4]).size(), 1);
    setIndex(*tree.map, ProfilePreferencesControl::kKeyCompatibilityPath, 0);
    EXPECT_EQ(filterOf(controller, key), std::set<librarian::ColumnValue> { 5 });
    ASSERT_TRUE(settled());
    controller.selectFilter(key, five);
    EXPECT_EQ(filterOf(controller, key), std::set<librarian::ColumnValue> { 5 });
    ASSERT_TRUE(settled());
    EXPECT_EQ(selectedOf(*controller.selectionModels()[4]).size(), 1);
}

TEST_F(FilterBoxTest, ANewKeyDisplayModeRedrawsTheKeyBoxOnly)
{
    showAll();
    FilterBoxController& controller = boxes();
    std::vector<std::unique_ptr<QSignalSpy>> changed;
    for (FilterCriteriaModel* model : controller.models())
        changed.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
    const int current = StringListTranslatorUtils::currentIndexFromState(
        tree.map->findProperty(ProfilePreferencesControl::kKeyDisplayModePath)->state());
    setIndex(*tree.map, ProfilePreferencesControl::kKeyDisplayModePath, current);
    for (const auto& spy : changed)
        EXPECT_EQ(spy->count(), 0);
    setIndex(*tree.map, ProfilePreferencesControl::kKeyDisplayModePath, 4);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(changed[i]->count(), 0) << i;
    ASSERT_EQ(changed[4]->count(), 1);
    EXPECT_EQ(changed[4]->at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed[4]->at(0).at(1).toModelIndex().row(), 24);
}

TEST_F(FilterBoxTest, SelectFilterWarnsForANegativeIndexAndSelectsNothingPastTheEnd)
{
    showAll();
    FilterBoxController& controller = boxes();
    QItemSelectionModel& keys = *controller.selectionModels()[4];
    controller.selectFilter(librarian::TrackColumnKey, 3);
    ASSERT_TRUE(settled());
    const QStringList before = selectedOf(keys);
    {
        testsupport::LogCapture log;
        controller.selectFilter(librarian::TrackColumnKey, -1);
        EXPECT_TRUE(log.contains(QStringLiteral(
            "void FilterBoxController::selectFilter(librarian::ETrackColumn, int) Invalid indexToSelect!")));
    }
    controller.selectFilter(librarian::TrackColumnKey, 1000);
    controller.selectFilter(librarian::TrackColumnTitle, 1);
    EXPECT_EQ(selectedOf(keys), before);
    controller.selectFilter(librarian::TrackColumnKey, 0);
    EXPECT_EQ(selectedOf(keys), QStringList { "All" });
    ASSERT_TRUE(settled());
}

TEST_F(FilterBoxTest, QmlBindsTheBoxesAndTheirSelectionModels)
{
    patchQuick();
    QQmlEngine engine;
    FilterBoxController::registerContextProperties(engine.rootContext());
    engine.rootContext()->setContextProperty(QStringLiteral("filterBox"), &boxes());
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        QtObject {
            property int models: filterBox.filterBoxModels.length
            property int selections: filterBox.filterBoxSelectionModels.length
            property string header: filterBox.filterBoxModels[3].headerData(0, Qt.Horizontal)
            property bool bound: filterBox.filterBoxSelectionModels[0].model === filterBox.filterBoxModels[0]
            property int invalid: FilterBoxInvalidModelIndex
            property int current: filterBox.currentFilterModelIndex
        })",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("models").toInt(), 5);
    EXPECT_EQ(root->property("selections").toInt(), 5);
    EXPECT_EQ(root->property("header").toString(), QStringLiteral("BPM"));
    EXPECT_TRUE(root->property("bound").toBool());
    EXPECT_EQ(root->property("invalid").toInt(), -1);
    EXPECT_EQ(root->property("current").toInt(), -1);
}

// A BPM tolerance preference that offers more entries than the table.
class OddToleranceTest : public FilterBoxTest
{
protected:
    OddToleranceTest()
        : FilterBoxTest([](StateMap& map) {
            map.registerProperty(ProfilePreferencesControl::kBpmTolerancePath,
                StringListTranslator::createInitialState(
                    8, 8, QStringList { "0", "1", "2", "3", "5", "10", "15", "20", "25" }, 0, false),
                true);
        })
    {
    }
};

TEST_F(OddToleranceTest, AToleranceIndexOutsideTheTableUsesZeroAndWarnsOnce)
{
    showAll();
    testsupport::LogCapture log;
    const int row = rowOfValue(librarian::TrackColumnBpmAnalyzed, 127.6);
    ASSERT_GT(row, 0);
    boxes().selectFilter(librarian::TrackColumnBpmAnalyzed, row);
    // Tolerance 0: the BPMs drawn "128", as the picked one is.
    const std::set<librarian::ColumnValue> filter = filterOf(boxes(), librarian::TrackColumnBpmAnalyzed);
    EXPECT_EQ(filter.size(), std::size_t(rowsOf(*boxes().models()[3]).count(QStringLiteral("128"))));
    for (const librarian::ColumnValue& value : filter)
        EXPECT_EQ(std::trunc(std::get<double>(value) + 0.5), 128.0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(boxes().bpmTolerance(), 0);
    EXPECT_EQ(log.count(QStringLiteral("outside the tolerance table")), 1);
}

// --- the criteria model on its own ---

namespace
{

class CriteriaModelTest : public ::testing::Test
{
protected:
    CriteriaModelTest()
        : librarian(std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator()))
    {
    }
    std::shared_ptr<librarian::TrackCollection> collectionWith(
        librarian::ETrackColumn column, std::vector<librarian::ColumnValue> values) const
    {
        auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionWholeDatabase, false);
        collection->setUniqueColumnValues({ { column, std::move(values) } });
        return collection;
    }

    std::shared_ptr<librarian::Librarian> librarian;
};

} // namespace

TEST_F(CriteriaModelTest, DecoratorsDrawValuesAndGiveFilterValues)
{
    struct Case {
        librarian::ETrackColumn column;
        librarian::ColumnValue value;
        QString drawn;
        librarian::ColumnValue filter;
    };
    librarian->setFunctionToGetKeyDisplayMode([] { return 4; });
    const std::vector<Case> cases {
        { librarian::TrackColumnBpmAnalyzed, 127.5, "128", 127.5 },
        { librarian::TrackColumnBpmAnalyzed, 127.6, "128", 127.6 },
        { librarian::TrackColumnBpmAnalyzed, 127.49, "127", 127.49 },
        { librarian::TrackColumnBpmAnalyzed, 0.4, "0", 0.4 },
        { librarian::TrackColumnBpmAnalyzed, std::string("x"), "No BPM", std::monostate {} },
        { librarian::TrackColumnKey, -1, "No Key", -1 },
        { librarian::TrackColumnKey, 5, Key::getTextualRepresentation(5, Key::Camelot, Key::Alphabetical), 5 },
        { librarian::TrackColumnKey, std::string("x"), "", std::monostate {} },
        { librarian::TrackColumnGenre, std::string(""), "", std::string("") },
        { librarian::TrackColumnGenre, std::monostate {}, "No Genre", std::string("") },
        { librarian::TrackColumnGenre, std::string("House"), "House", std::string("House") },
    };
    for (const Case& c : cases) {
        FilterCriteriaModel model(c.column, librarian, 0);
        const QString empty = QStringLiteral("No ") + FilterCriteriaModel::kMetaDataToColumnNameMap.value(c.column);
        if (c.column == librarian::TrackColumnBpmAnalyzed)
            model.setValueDecorator(std::make_unique<FilterCriteriaModel::DoubleDecorator>(empty));
        else if (c.column == librarian::TrackColumnKey)
            model.setValueDecorator(std::make_unique<FilterCriteriaModel::KeyDecorator>(empty, librarian));
        else
            model.setValueDecorator(std::make_unique<FilterCriteriaModel::StringDecorator>(empty));
        model.setCollection(collectionWith(c.column, { c.value }));
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(model.data(model.index(1, 0)).toString(), c.drawn) << c.drawn.toStdString();
        EXPECT_EQ(model.data(model.index(1, 0), Qt::DecorationRole), QVariant());
        EXPECT_TRUE(model.itemData(model.index(1, 0)).contains(Qt::DisplayRole));
        EXPECT_EQ(model.valueAsVariant(model.index(1, 0)), c.filter) << c.drawn.toStdString();
        for (const int row : { 0, -1, 2 })
            EXPECT_TRUE(librarian::isBlank(model.valueAsVariant(model.index(row, 0)))) << row;
    }
}

TEST_F(CriteriaModelTest, AKeyRowWithoutADisplayModeFunctionDrawsTheFirstFormatAndWarnsOnce)
{
    FilterCriteriaModel model(librarian::TrackColumnKey, librarian, 0);
    model.setValueDecorator(std::make_unique<FilterCriteriaModel::KeyDecorator>(QStringLiteral("No Key"), librarian));
    model.setCollection(collectionWith(librarian::TrackColumnKey, { 5, 6 }));
    librarian->setFunctionToGetKeyDisplayMode(nullptr);
    testsupport::LogCapture log;
    EXPECT_EQ(
        model.data(model.index(1, 0)).toString(), Key::getTextualRepresentation(5, Key::Standard, Key::Alphabetical));
    EXPECT_EQ(
        model.data(model.index(2, 0)).toString(), Key::getTextualRepresentation(6, Key::Standard, Key::Alphabetical));
    EXPECT_EQ(log.count(QStringLiteral("No key display mode function")), 1);
}

TEST_F(CriteriaModelTest, RowsFollowTheCollectionWithoutAReset)
{
    FilterCriteriaModel model(librarian::TrackColumnGenre, librarian, 0);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rowsOf(model), QStringList { "All" });
    EXPECT_EQ(model.headerData(7, Qt::Vertical, Qt::ToolTipRole).toString(), QStringLiteral("Genre"));
    FilterCriteriaModel without(librarian::TrackColumnGenre, librarian, -5);
    EXPECT_EQ(without.allItemIndex(), -1);
    EXPECT_EQ(without.rowCount(), 0);
    EXPECT_EQ(FilterCriteriaModel().filteringCriteria(), FilterCriteriaModel::kNoColumn);

    std::vector<librarian::ColumnValue> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(std::string("G") + std::to_string(i));
    const auto large = collectionWith(librarian::TrackColumnGenre, nine);
    const auto small = collectionWith(librarian::TrackColumnGenre, { nine[0], nine[1], nine[2] });
    const auto none = collectionWith(librarian::TrackColumnArtist, { nine[0] });
    model.setCollection(large);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setCollection(small);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 4);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 9);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 3);
    model.setCollection(large);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 4);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 9);
    EXPECT_EQ(changed.at(1).at(1).toModelIndex().row(), 9);
    // A value new between kept ones comes in its place.
    const auto between = collectionWith(librarian::TrackColumnGenre, { nine[0], std::string("G0a"), nine[1] });
    model.setCollection(between);
    EXPECT_EQ(rowsOf(model), (QStringList { "All", "G0", "G0a", "G1" }));
    EXPECT_EQ(inserted.last().at(1).toInt(), 2);
    EXPECT_EQ(inserted.last().at(2).toInt(), 2);
    // A collection without values for the column: only "All".
    model.setCollection(none);
    EXPECT_EQ(rowsOf(model), QStringList { "All" });
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(model.roleNames().value(Qt::DisplayRole), QByteArray("display"));
}

TEST_F(FilterBoxTest, ACompletionReportedOnAnotherThreadRefillsTheBoxesOnTheirOwn)
{
    showAll();
    FilterBoxController& controller = boxes();
    const std::shared_ptr<librarian::TrackCollection> shown = tree.collection->currentCollection();
    ASSERT_TRUE(shown && shown->isComplete());
    QSignalSpy changed(controller.models()[0], &QAbstractItemModel::dataChanged);
    runOnAThread([&controller, shown] { controller.onTrackCollectionComplete(shown); });
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(testsupport::pumpUntil([&changed] { return changed.count() > 0; }));
    EXPECT_EQ(controller.models()[0]->rowCount(), 6);

    // No collection: every box shows "All" alone and a wait goes on.
    controller.setIsWaitingForFilterResult(true);
    controller.setCollection(nullptr);
    for (std::size_t i = 0; i < controller.models().size(); ++i) {
        EXPECT_EQ(rowsOf(*controller.models()[i]), QStringList { "All" }) << i;
        EXPECT_EQ(selectedOf(*controller.selectionModels()[i]), QStringList { "All" }) << i;
    }
    EXPECT_TRUE(controller.isWaitingForFilterResult());
    controller.resetFilters();
    EXPECT_FALSE(controller.isWaitingForFilterResult());
}

TEST_F(FilterBoxTest, ThePreferencesExistWithTheirTables)
{
    struct Case {
        const char* path;
        QStringList entries;
        int current;
    };
    const std::vector<Case> cases {
        { ProfilePreferencesControl::kBpmTolerancePath,
            { QString::fromUtf8("\u00B10"), QString::fromUtf8("\u00B11"), QString::fromUtf8("\u00B12"),
                QString::fromUtf8("\u00B13"), QString::fromUtf8("\u00B15"), QString::fromUtf8("\u00B110"),
                QString::fromUtf8("\u00B115") },
            3 },
        { ProfilePreferencesControl::kKeyCompatibilityPath, { "Match", "Compatible" }, 1 },
        { ProfilePreferencesControl::kKeyDisplayModePath, { "Standard", "Sharps", "Flats", "Open Key", "Camelot" }, 0 },
    };
    for (const Case& c : cases) {
        const ulvo::refptr<Property> property = tree.map->findProperty(c.path);
        ASSERT_TRUE(property) << c.path;
        auto* list = qobject_cast<StringListTranslator*>(property->translator().get());
        ASSERT_NE(list, nullptr) << c.path;
        EXPECT_EQ(list->getQStringList(), c.entries) << c.path;
        EXPECT_EQ(list->currentIdx(), c.current) << c.path;
    }
    EXPECT_EQ(boxes().bpmTolerance(), 3);
}

TEST_F(CriteriaModelTest, IndexesDataAndFlagsStayInsideTheRows)
{
    FilterCriteriaModel model(librarian::TrackColumnGenre, librarian, 0);
    model.setValueDecorator(std::make_unique<FilterCriteriaModel::StringDecorator>(QStringLiteral("No Genre")));
    model.setCollection(collectionWith(librarian::TrackColumnGenre, { std::string("House"), std::string("Techno") }));
    ASSERT_EQ(model.rowCount(), 3);
    struct Case {
        int row;
        int column;
        bool valid;
    };
    for (const Case& c : { Case { 0, 0, true }, Case { 2, 0, true }, Case { 3, 0, false }, Case { -1, 0, false },
             Case { 0, 1, false }, Case { 1, -1, false } }) {
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(index.isValid(), c.valid) << c.row << "," << c.column;
        EXPECT_EQ(model.flags(index) == Qt::NoItemFlags, !c.valid) << c.row << "," << c.column;
        EXPECT_EQ(model.itemData(index).isEmpty(), !c.valid) << c.row << "," << c.column;
    }
    for (const int role : { int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::EditRole), int(Qt::UserRole) })
        EXPECT_EQ(model.data(model.index(1, 0), role), QVariant()) << role;
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("House"));
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model.index(0, 0, model.index(1, 0)), QModelIndex());
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
}

TEST_F(CriteriaModelTest, TheRowsAreACopyTakenWhenTheCollectionIsSet)
{
    FilterCriteriaModel model(librarian::TrackColumnGenre, librarian, 0);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto shown = collectionWith(librarian::TrackColumnGenre, { std::string("A"), std::string("C") });
    model.setCollection(shown);
    shown->setUniqueColumnValues(
        { { librarian::TrackColumnGenre, { std::string("A"), std::string("B"), std::string("C") } } });
    // Unchanged until the collection is set again.
    EXPECT_EQ(rowsOf(model), (QStringList { "All", "A", "C" }));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setCollection(shown);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rowsOf(model), (QStringList { "All", "A", "B", "C" }));
}

TEST_F(FilterBoxTest, BoxesFollowTheirCollectionGrowingOnAnotherThread)
{
    showAll();
    FilterBoxController& controller = boxes();
    const std::shared_ptr<librarian::TrackCollection> whole = tree.collection->currentCollection();
    ASSERT_TRUE(whole && whole->size() == std::size_t(GeneratedLibrary::kTracks));
    pick(librarian::TrackColumnGenre, QStringLiteral("Genre 2"));
    ASSERT_TRUE(settled());
    const std::shared_ptr<librarian::TrackCollection> shown = tree.collection->currentCollection();
    ASSERT_TRUE(shown && shown != whole && shown->size() == 40u);
    FilterCriteriaModel& bpms = *controller.models()[3];
    ASSERT_EQ(bpms.collection(), shown);
    QAbstractItemModelTester tester(&bpms, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int before = bpms.rowCount();

    // A stale completion of the whole library, posted from a job thread,
    // leaves the boxes as they are.
    bool posted = false;
    runOnAThread([&controller, whole] { controller.onTrackCollectionComplete(whole); });
    QMetaObject::invokeMethod(
        &controller, [&posted] { posted = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&posted] { return posted; }));
    EXPECT_EQ(bpms.rowCount(), before);
    EXPECT_EQ(bpms.collection(), shown);
    EXPECT_EQ(selectedOf(*controller.selectionModels()[0]), QStringList { "Genre 2" });

    // The tracks of "Genre 3" join the shown collection on a job thread.
    std::vector<long long> added;
    for (std::size_t at = 0; at < whole->size(); ++at) {
        const long long id = whole->getUniversalIdAtPosition(at);
        if (!shown->containsUniversalId(id))
            added.push_back(id);
    }
    shown->setShouldUpdateUniqueColumnValuesAutomatically(true);
    runOnAThread([shown, added] { EXPECT_EQ(shown->appendTracksByUniversalId(added, false, false), librarian::Ok); });
    const std::size_t expected = shown->getUniqueColumnValuesCount(librarian::TrackColumnBpmAnalyzed) + 1;
    ASSERT_GT(expected, std::size_t(before));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return std::size_t(bpms.rowCount()) == expected; }));
    EXPECT_EQ(bpms.rowCount(), 111);
    // The genre box shows the whole library still, its pick kept.
    EXPECT_EQ(controller.models()[0]->rowCount(), 6);
    EXPECT_EQ(selectedOf(*controller.selectionModels()[0]), QStringList { "Genre 2" });
}

namespace
{

// Counts the queued calls that reach one object.
class QueuedCallCounter : public QObject
{
public:
    explicit QueuedCallCounter(QObject& watched)
        : m_watched(watched)
    {
        m_watched.installEventFilter(this);
    }
    ~QueuedCallCounter() override { m_watched.removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_watched && event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }

    int count = 0;

private:
    QObject& m_watched;
};

// Counts, from the application's side, the queued calls delivered to an
// object after its end: none may reach it.
class CallsAfterEnd : public QObject
{
public:
    explicit CallsAfterEnd(const QObject& watched)
        : m_watched(&watched)
    {
        connect(&watched, &QObject::destroyed, this, [this] { ended = true; });
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CallsAfterEnd() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (ended && receiver == m_watched && event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }

    bool ended = false;
    int count = 0;

private:
    const QObject* const m_watched;
};

} // namespace

namespace
{

// The Genre 2 tracks shown with the whole library's other tracks to append.
struct GrowingCollection {
    std::shared_ptr<librarian::TrackCollection> shown;
    std::vector<long long> added;
};

// Appends on a thread of its own while this thread waits.
void appendOnAThread(const std::shared_ptr<librarian::TrackCollection>& shown, std::vector<long long> ids)
{
    runOnAThread([shown, ids] { EXPECT_EQ(shown->appendTracksByUniversalId(ids, false, false), librarian::Ok); });
}

} // namespace

class GrowingFilterBoxTest : public FilterBoxTest
{
protected:
    GrowingCollection growing()
    {
        GrowingCollection result;
        showAll();
        const std::shared_ptr<librarian::TrackCollection> whole = tree.collection->currentCollection();
        EXPECT_TRUE(whole && whole->size() == std::size_t(GeneratedLibrary::kTracks));
        pick(librarian::TrackColumnGenre, QStringLiteral("Genre 2"));
        EXPECT_TRUE(settled());
        result.shown = tree.collection->currentCollection();
        EXPECT_TRUE(result.shown && result.shown != whole && result.shown->size() == 40u);
        EXPECT_EQ(boxes().models()[3]->collection(), result.shown);
        result.shown->setShouldUpdateUniqueColumnValuesAutomatically(true);
        for (std::size_t at = 0; whole && at < whole->size(); ++at) {
            const long long id = whole->getUniversalIdAtPosition(at);
            if (!result.shown->containsUniversalId(id))
                result.added.push_back(id);
        }
        // The search's own reports end after a frame without growth.
        testsupport::pumpFor(std::chrono::milliseconds(4 * ulvo::CoalescedReport::kFrameMs));
        return result;
    }
    // A report queued, then the boxes given another collection (or none):
    // the report finds them as that left them.
    void expectStaleReportIgnored(bool toNone)
    {
        const GrowingCollection growing = this->growing();
        ASSERT_GE(growing.added.size(), 10u);
        FilterBoxController& controller = boxes();
        QueuedCallCounter calls(controller);
        appendOnAThread(growing.shown, std::vector<long long>(growing.added.begin(), growing.added.begin() + 10));
        const std::shared_ptr<librarian::TrackCollection> other = toNone
            ? nullptr
            : librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *tree.librarian, growing.shown->getTrackCollectionType(), true);
        controller.setCollection(other);
        std::vector<QStringList> rowsBefore;
        std::vector<std::shared_ptr<librarian::TrackCollection>> collectionsBefore;
        for (FilterCriteriaModel* model : controller.models()) {
            rowsBefore.push_back(rowsOf(*model));
            collectionsBefore.push_back(model->collection());
        }

        // The stale report runs, and so do its frames.
        testsupport::pumpFor(std::chrono::milliseconds(4 * ulvo::CoalescedReport::kFrameMs));
        const int ran = calls.count;
        EXPECT_LE(ran, 1);
        for (std::size_t box = 0; box < controller.models().size(); ++box) {
            EXPECT_EQ(rowsOf(*controller.models()[box]), rowsBefore[box]) << box;
            EXPECT_EQ(controller.models()[box]->collection(), collectionsBefore[box]) << box;
        }
        // Nothing else was queued for it.
        QCoreApplication::sendPostedEvents(&controller, QEvent::MetaCall);
        EXPECT_EQ(calls.count, ran);
    }
    static int expectedBpmRows(const librarian::TrackCollection& shown)
    {
        return static_cast<int>(shown.getUniqueColumnValuesCount(librarian::TrackColumnBpmAnalyzed) + 1);
    }
};

TEST_F(GrowingFilterBoxTest, AJobGrowingTheCollectionEveryFrameIsFollowedFromOneQueuedReport)
{
    const GrowingCollection growing = this->growing();
    ASSERT_GE(growing.added.size(), 40u);
    FilterCriteriaModel& bpms = *boxes().models()[3];
    QueuedCallCounter calls(boxes());
    // One track a batch while this thread waits, then the frame that takes
    // it: while the collection grows, no batch posts again.
    for (std::size_t at = 0; at < 40; ++at) {
        appendOnAThread(growing.shown, { growing.added[at] });
        const int expected = expectedBpmRows(*growing.shown);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == expected; }));
    }
    testsupport::pumpFor(std::chrono::milliseconds(4 * ulvo::CoalescedReport::kFrameMs));
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(bpms.rowCount(), expectedBpmRows(*growing.shown));
}

TEST_F(GrowingFilterBoxTest, ManySmallBatchesOfAJobThreadReachTheBoxesInOneReportEach)
{
    const GrowingCollection growing = this->growing();
    const std::shared_ptr<librarian::TrackCollection>& shown = growing.shown;
    const std::vector<long long>& added = growing.added;
    ASSERT_GE(added.size(), 40u);
    FilterBoxController& controller = boxes();
    FilterCriteriaModel& bpms = *controller.models()[3];
    QAbstractItemModelTester tester(&bpms, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const auto half = added.begin() + static_cast<std::ptrdiff_t>(added.size() / 2);
    const auto appendInBatches = [shown](std::vector<long long> ids) {
        for (std::size_t at = 0; at < ids.size(); at += 2) {
            const std::vector<long long> batch(
                ids.begin() + static_cast<std::ptrdiff_t>(at), ids.begin() + std::min(at + 2, ids.size()));
            EXPECT_EQ(shown->appendTracksByUniversalId(batch, false, false), librarian::Ok);
        }
    };

    // Batches appended before this thread looks: one queued report for all.
    QueuedCallCounter calls(controller);
    runOnAThread([&] { appendInBatches(std::vector<long long>(added.begin(), half)); });
    const int expectedFirst = expectedBpmRows(*shown);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == expectedFirst; }));
    EXPECT_EQ(calls.count, 1);

    // Batches appended while this thread follows them: every value arrives.
    const std::unique_ptr<QThread> second(QThread::create(appendInBatches, std::vector<long long>(half, added.end())));
    second->start();
    EXPECT_TRUE(testsupport::pumpUntil([&second] { return second->isFinished(); }));
    second->wait();
    const int expectedAll = expectedBpmRows(*shown);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == expectedAll; }));
    EXPECT_EQ(bpms.rowCount(), 111);
    EXPECT_EQ(selectedOf(*controller.selectionModels()[0]), QStringList { "Genre 2" });
}

TEST_F(GrowingFilterBoxTest, AReportQueuedBeforeAnotherCollectionLeavesTheBoxesAlone)
{
    expectStaleReportIgnored(false);
}

TEST_F(GrowingFilterBoxTest, AReportQueuedBeforeTheCollectionWentLeavesTheBoxesAlone)
{
    expectStaleReportIgnored(true);
}

TEST_F(GrowingFilterBoxTest, AReportQueuedForAnEndedControllerIsDropped)
{
    const GrowingCollection growing = this->growing();
    ASSERT_GE(growing.added.size(), 10u);
    auto ended
        = std::make_unique<FilterBoxController>(tree.controller.get(), tree.map.get(), tree.librarian, tree.collection);
    ended->setCollection(growing.shown);
    ASSERT_EQ(ended->models()[3]->collection(), growing.shown);
    CallsAfterEnd calls(*ended);
    appendOnAThread(growing.shown, std::vector<long long>(growing.added.begin(), growing.added.begin() + 10));
    ended.reset();
    ASSERT_TRUE(calls.ended);
    testsupport::pumpFor(std::chrono::milliseconds(4 * ulvo::CoalescedReport::kFrameMs));
    EXPECT_EQ(calls.count, 0);
    // The boxes that remain still follow the collection.
    FilterCriteriaModel& bpms = *boxes().models()[3];
    const int expected = expectedBpmRows(*growing.shown);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == expected; }));
}

TEST_F(GrowingFilterBoxTest, AFrameBetweenAnAppendsSizeAndItsValuesLosesNoBatch)
{
    const GrowingCollection growing = this->growing();
    constexpr std::size_t kBatch = 10;
    constexpr int kRounds = 4;
    ASSERT_GE(growing.added.size(), 2 * kRounds * kBatch);
    FilterCriteriaModel& bpms = *boxes().models()[3];
    const std::shared_ptr<librarian::TrackCollection>& shown = growing.shown;
    auto next = growing.added.begin();
    for (int round = 0; round < kRounds; ++round) {
        // A reported batch: its report's frames run from now on.
        appendOnAThread(shown, std::vector<long long>(next, next + kBatch));
        next += kBatch;
        const int reported = expectedBpmRows(*shown);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == reported; }));

        // The first half of an append: the size grows, the values do not
        // yet; a frame comes in between (at one point of the frame or
        // another, by the round).
        const std::vector<long long> ids(next, next + kBatch);
        next += kBatch;
        const auto more
            = std::make_shared<librarian::TrackCollection>(*tree.librarian, shown->getTrackCollectionType(), false);
        std::vector<long long> copy = ids;
        ASSERT_EQ(more->setData(std::move(copy), librarian::DatabaseInterruptor()), librarian::Ok);
        const int first = static_cast<int>(shown->size());
        runOnAThread([&] { shown->addTracksFromTrackCollection(*more); });
        testsupport::pumpFor(std::chrono::milliseconds(ulvo::CoalescedReport::kFrameMs + 4 * round + 2));

        // Its second half: the values, then the report.
        runOnAThread([&] {
            EXPECT_EQ(shown->updateUniqueColumnValues(librarian::DatabaseInterruptor()), librarian::Ok);
            shown->notifyTracksInsertedObservers(first, static_cast<int>(kBatch));
        });
        const int expected = expectedBpmRows(*shown);
        ASSERT_GT(expected, reported) << round;
        testsupport::pumpFor(std::chrono::milliseconds(4 * ulvo::CoalescedReport::kFrameMs));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return bpms.rowCount() == expected; }, std::chrono::seconds(2)))
            << "round " << round << ": " << bpms.rowCount() << " rows of " << expected;
    }
}
