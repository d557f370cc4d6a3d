// The track list's model and the cache of built collections, over a real
// library in a temporary folder: the displayed collection, the role values,
// key texts, edits refused, the row signals of collection swaps and appends,
// and the cache's fits and capacity.

#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/trackcollectioncache.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

namespace
{

using Roles = AbstractCollectionModel::Roles;

class ModelLibrary : public ::testing::Test
{
protected:
    ModelLibrary()
    {
        QDir().mkpath(folder.file(QStringLiteral("Library")));
        EXPECT_TRUE(librarian->addDefaultDevice(folder.file(QStringLiteral("Library")).toStdString()));
        librarian->setFunctionToGetKeyDisplayMode([this] { return keyMode; });
        model.setLibrarian(librarian);
    }

    std::shared_ptr<librarian::TrackCollection> collection(std::vector<long long> ids,
        librarian::ETrackCollectionType type = librarian::TrackCollectionCrate, bool complete = true)
    {
        auto made = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, type, false);
        if (complete) {
            EXPECT_EQ(made->setData(std::move(ids), librarian::DatabaseInterruptor()), librarian::Ok);
        } else if (!ids.empty()) {
            EXPECT_EQ(made->appendTracksByUniversalId(ids, true, false), librarian::Ok);
        }
        return made;
    }
    static std::vector<long long> ids(std::size_t count, long long first = 1000000)
    {
        std::vector<long long> result(count);
        std::iota(result.begin(), result.end(), first);
        return result;
    }
    std::shared_ptr<librarian::Track> addTrack(const std::function<void(librarian::Track&)>& fill)
    {
        auto track = std::make_shared<librarian::Track>();
        const std::string name = "t" + std::to_string(++m_tracks) + ".mp3";
        track->_path.setValue(folder.file(QString::fromStdString(name)).toStdString());
        track->_filename.setValue(name);
        fill(*track);
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
        return librarian->getTrackByUniversalId(track->getUniversalId());
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    LibrarianCollectionModel model { ulvo::weakptr<LibrarianController>() };
    int keyMode = 0;

private:
    int m_tracks = 0;
};

TEST_F(ModelLibrary, BeforeTheFirstCollectionThereAreNoRows)
{
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), int(Roles::Song)).isValid());
    EXPECT_TRUE(model.itemData(model.index(0, 0)).isEmpty());
    EXPECT_EQ(model.displayCollection(), nullptr);
}

// Each step hands over a complete collection of the size; the signals are
// (kind, first, last).
TEST_F(ModelLibrary, SwapsAnnounceRemovedInsertedAndChangedRows)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> events;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        events.push_back("removed " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        events.push_back("inserted " + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        events.push_back("changed " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { events.push_back("reset"); });

    const struct {
        std::size_t rows;
        std::vector<std::string> expected;
    } steps[] = {
        { 100, { "inserted 0-99" } },
        { 60, { "removed 60-99", "changed 0-59" } },
        { 100, { "inserted 60-99", "changed 0-59" } },
        { 0, { "removed 0-99" } },
        { 0, { "reset" } },
    };
    for (const auto& step : steps) {
        events.clear();
        (void)model.setCollectionAndReportReordering(collection(ids(step.rows)));
        EXPECT_EQ(events, step.expected) << step.rows;
        EXPECT_EQ(model.rowCount(), static_cast<int>(step.rows));
    }
}

TEST_F(ModelLibrary, APendingCollectionIsShownInPlaceOfAnEmptyOneAndEachRowIsAnnouncedOnce)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCollectionAndReportReordering(collection({}));
    const auto loading = collection({}, librarian::TrackCollectionCrate, false);
    model.setCollectionAndReportReordering(loading);
    EXPECT_EQ(model.displayCollection(), loading);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Appended on a library thread: announced on the model's.
    std::thread worker([&] { EXPECT_EQ(loading->appendTracksByUniversalId(ids(5), true, false), librarian::Ok); });
    worker.join();
    EXPECT_TRUE(inserted.wait(5000));
    EXPECT_EQ(model.rowCount(), 5);
    ASSERT_EQ(loading->appendTracksByUniversalId(ids(5, 2000000), true, false), librarian::Ok);
    QCoreApplication::processEvents();
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 5);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 9);
    QSignalSpy switched(&model, &LibrarianCollectionModel::trackCollectionChanged);
    ASSERT_EQ(loading->appendTracksByUniversalId(ids(3, 3000000), true, false), librarian::Ok);
    ASSERT_EQ(loading->setComplete(true, librarian::DatabaseInterruptor()), librarian::Ok);
    EXPECT_TRUE(switched.count() == 1 || switched.wait(5000));
    // Only rows 10 to 12 were still to be announced.
    EXPECT_EQ(model.rowCount(), 13);
    EXPECT_EQ(model.currentCollection(), loading);
    EXPECT_EQ(model.pendingCollection(), nullptr);
}

TEST_F(ModelLibrary, ManyBatchesOfALibraryThreadAreAnnouncedTogether)
{
    model.setCollectionAndReportReordering(collection({}));
    const auto loading = collection({}, librarian::TrackCollectionCrate, false);
    model.setCollectionAndReportReordering(loading);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    constexpr int kBatches = 100;
    constexpr int kBatch = 50;
    // A job's batches while the model's thread is busy: one report for all.
    std::thread job([&] {
        for (int batch = 0; batch < kBatches; ++batch)
            EXPECT_EQ(
                loading->appendTracksByUniversalId(ids(kBatch, 1000000 + batch * kBatch), true, false), librarian::Ok);
    });
    job.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == kBatches * kBatch; }));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), kBatches * kBatch - 1);
    // Later batches are announced too, each row once.
    std::thread later(
        [&] { EXPECT_EQ(loading->appendTracksByUniversalId(ids(3, 9000000), true, false), librarian::Ok); });
    later.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == kBatches * kBatch + 3; }));
    testsupport::pumpFor(std::chrono::milliseconds(50));
    int announced = 0;
    for (const QList<QVariant>& signal : inserted)
        announced += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    EXPECT_EQ(announced, kBatches * kBatch + 3);
}

// Rows announced while the model's thread runs: batches land before, during
// and after each report and its follow-up a frame later.
TEST_F(ModelLibrary, BatchesAppendedWhileTheModelsThreadRunsAreEachAnnouncedOnce)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCollectionAndReportReordering(collection({}));
    const auto loading = collection({}, librarian::TrackCollectionCrate, false);
    model.setCollectionAndReportReordering(loading);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    constexpr int kBatches = 400;
    constexpr int kBatch = 25;
    std::atomic<bool> done { false };
    std::thread job([&] {
        for (int batch = 0; batch < kBatches; ++batch) {
            EXPECT_EQ(
                loading->appendTracksByUniversalId(ids(kBatch, 1000000 + batch * kBatch), true, false), librarian::Ok);
            // Spread over several report intervals.
            if (batch % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done.store(true);
    });
    const bool shown
        = testsupport::pumpUntil([&] { return done.load() && model.rowCount() == static_cast<int>(loading->size()); });
    job.join();
    ASSERT_TRUE(shown);
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(model.rowCount(), kBatches * kBatch);
    int announced = 0;
    for (const QList<QVariant>& signal : inserted)
        announced += signal.at(2).toInt() - signal.at(1).toInt() + 1;
    EXPECT_EQ(announced, kBatches * kBatch);
}

// A report queued for a loading collection runs after another one replaced
// it: it announces only what the replacement holds.
TEST_F(ModelLibrary, AReportStillQueuedWhenTheCollectionIsSwappedAnnouncesOnlyTheNewOnesRows)
{
    for (const bool complete : { false, true }) {
        LibrarianCollectionModel fresh { ulvo::weakptr<LibrarianController>() };
        fresh.setLibrarian(librarian);
        QAbstractItemModelTester tester(&fresh, QAbstractItemModelTester::FailureReportingMode::Fatal);
        fresh.setCollectionAndReportReordering(collection({}));
        const auto loading = collection({}, librarian::TrackCollectionCrate, false);
        fresh.setCollectionAndReportReordering(loading);
        QSignalSpy inserted(&fresh, &QAbstractItemModel::rowsInserted);
        std::thread job([&] { EXPECT_EQ(loading->appendTracksByUniversalId(ids(7), true, false), librarian::Ok); });
        job.join();
        // The report is queued, not yet run.
        ASSERT_EQ(inserted.count(), 0) << complete;
        const auto replacement = collection(ids(3, 5000000), librarian::TrackCollectionCrate, complete);
        fresh.setCollectionAndReportReordering(replacement);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return fresh.rowCount() == 3; })) << complete;
        testsupport::pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(fresh.rowCount(), 3) << complete;
        int announced = 0;
        for (const QList<QVariant>& signal : inserted)
            announced += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        EXPECT_EQ(announced, 3) << complete;
        EXPECT_EQ(fresh.displayCollection(), replacement) << complete;
    }
}

TEST_F(ModelLibrary, WhileANewCollectionLoadsANonEmptyCurrentOneStaysShown)
{
    const auto shown = collection(ids(4));
    model.setCollectionAndReportReordering(shown);
    const auto loading = collection(ids(2), librarian::TrackCollectionCrate, false);
    EXPECT_TRUE(model.setCollectionAndReportReordering(loading));
    EXPECT_EQ(model.displayCollection(), shown);
    // A report about a collection no longer pending changes nothing.
    model.onTrackCollectionComplete(collection(ids(9)));
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(ModelLibrary, ReorderingNeedsTheSameSearch)
{
    const auto first = collection(ids(3));
    EXPECT_FALSE(model.setCollectionAndReportReordering(first));
    auto resorted = collection(ids(3));
    resorted->setOrdering({ { librarian::ETrackColumn(1), librarian::OrderDescending } });
    EXPECT_TRUE(model.setCollectionAndReportReordering(resorted));
    auto searched = collection(ids(3));
    searched->setSearchStringsAndSearchColumnsWithColumnOrdering({ { "a" }, { librarian::ETrackColumn(0) } }, {});
    EXPECT_FALSE(model.setCollectionAndReportReordering(searched));
}

TEST_F(ModelLibrary, AppendedRowsOfTheDisplayedCollectionAreAnnounced)
{
    const auto shown = collection(ids(10));
    model.setCollectionAndReportReordering(shown);
    ASSERT_EQ(shown->appendTracksByUniversalId(ids(5, 5000000), true, false), librarian::Ok);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.onTrackCollectionTracksInserted(shown, 10, 5);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 10);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 14);
    // Told again: nothing new.
    model.onTrackCollectionTracksInserted(shown, 10, 5);
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(ModelLibrary, RoleValuesOfATrack)
{
    const auto track = addTrack([](librarian::Track& t) {
        t._title.setValue("Night Drive");
        t._artist.setValue("Luma");
        t._bpmAnalyzed.setValue(127.5);
        t._length.setValue(188);
        t._fileBytes.setValue(5 * 1024 * 1024 + 300000);
        t._key.setValue(1);
        t._rating.setValue(80);
        t._year.setValue(2024);
        t._fileExtension.setValue("mp3");
    });
    ASSERT_NE(track, nullptr);
    const auto drumSet = addTrack([](librarian::Track& t) {
        t._trackType.setValue(2);
        t._length.setValue(30);
        t._bpm.setValue(126);
    });
    const auto clipSet = addTrack([](librarian::Track& t) {
        t._trackType.setValue(3);
        t._bpmAnalyzed.setValue(127.4);
    });
    model.setCollectionAndReportReordering(
        collection({ track->getUniversalId(), drumSet->getUniversalId(), clipSet->getUniversalId() }));
    const auto value = [this](int row, Roles role) { return model.data(model.index(row, 0), int(role)); };
    const struct {
        int row;
        Roles role;
        QVariant expected;
    } cases[] = {
        { 0, Roles::Song, QStringLiteral("Night Drive") },
        { 0, Roles::Artist, QStringLiteral("Luma") },
        { 0, Roles::Bpm, QStringLiteral("128") },
        { 2, Roles::Bpm, QStringLiteral("127") },
        { 1, Roles::Bpm, QStringLiteral("126") },
        { 0, Roles::Length, QStringLiteral("03:08") },
        { 1, Roles::Length, QString() },
        { 0, Roles::Key, QStringLiteral("Am") },
        { 0, Roles::Rating, 80 },
        { 0, Roles::Year, 2024 },
        { 1, Roles::Year, QString() },
        { 0, Roles::FileBytes, QStringLiteral("5.3 MB") },
        { 1, Roles::FileBytes, QString() },
        { 0, Roles::TrackType, QStringLiteral("mp3") },
        { 0, Roles::AlbumArt, QUrl(QStringLiteral("qrc:/AlbumArtPlaceholder.png")) },
        { 1, Roles::AlbumArt, QUrl(QStringLiteral("qrc:/AlbumArtPlaceholderDrumSet.png")) },
        { 2, Roles::AlbumArt, QUrl(QStringLiteral("qrc:/AlbumArtPlaceholderClipLaunchSet.png")) },
        { 0, Roles::IsZvx7000Compatible, 2 },
        { 0, Roles::PlayedThisSession, false },
        { 0, Roles::PlayedLastSession, false },
        { 0, Roles::PlayOrder, QString() },
        { 0, Roles::TrackId, static_cast<qint64>(track->getUniversalId()) },
        { 0, Roles::Directory, folder.file(QStringLiteral("t1.mp3")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.row, c.role), c.expected) << int(c.role) << " row " << c.row;
    const QMap<int, QVariant> all = model.itemData(model.index(0, 0));
    EXPECT_EQ(all.size(), 35);
    EXPECT_EQ(all.firstKey(), 257);
    EXPECT_EQ(all.lastKey(), 291);
    EXPECT_TRUE(model.itemData(model.index(3, 0)).isEmpty());
    EXPECT_FALSE(value(3, Roles::Song).isValid());
}

TEST_F(ModelLibrary, KeysInEveryNotation)
{
    const char* const table[24][5]
        = { { "C", "C", "C", "1d", "8B" }, { "Am", "Am", "Am", "1m", "8A" }, { "G", "G", "G", "2d", "9B" },
              { "Em", "Em", "Em", "2m", "9A" }, { "D", "D", "D", "3d", "10B" }, { "Bm", "Bm", "Bm", "3m", "10A" },
              { "A", "A", "A", "4d", "11B" }, { "F#m", "F#m", "Gbm", "4m", "11A" }, { "E", "E", "E", "5d", "12B" },
              { "C#m", "C#m", "Dbm", "5m", "12A" }, { "B", "B", "B", "6d", "1B" }, { "G#m", "G#m", "Abm", "6m", "1A" },
              { "F#", "F#", "Gb", "7d", "2B" }, { "D#m", "D#m", "Ebm", "7m", "2A" }, { "Db", "C#", "Db", "8d", "3B" },
              { "Bbm", "A#m", "Bbm", "8m", "3A" }, { "Ab", "G#", "Ab", "9d", "4B" }, { "Fm", "Fm", "Fm", "9m", "4A" },
              { "Eb", "D#", "Eb", "10d", "5B" }, { "Cm", "Cm", "Cm", "10m", "5A" }, { "Bb", "A#", "Bb", "11d", "6B" },
              { "Gm", "Gm", "Gm", "11m", "6A" }, { "F", "F", "F", "12d", "7B" }, { "Dm", "Dm", "Dm", "12m", "7A" } };
    for (int format = 0; format < 5; ++format) {
        keyMode = format;
        for (int index = 0; index < 24; ++index)
            EXPECT_EQ(model.formatKey(index), QString::fromLatin1(table[index][format])) << index << " " << format;
    }
    keyMode = 5;
    EXPECT_EQ(model.formatKey(1), QString());
    keyMode = 0;
    EXPECT_EQ(model.formatKey(24), QString());
    EXPECT_EQ(model.formatKey(-1), QString());
}

// The file check's marks change what the rows show, not which rows there
// are: the shown collection stays, and one signal covers the changed rows.
TEST_F(ModelLibrary, AvailabilityMarksUpdateTheShownRowsInPlace)
{
    std::vector<long long> shown;
    for (int i = 0; i < 5; ++i)
        shown.push_back(addTrack([](librarian::Track&) {})->getUniversalId());
    const auto tracks = collection(shown);
    model.setCollectionAndReportReordering(tracks);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_FALSE(model.data(model.index(1, 0), int(Roles::FileMissing)).toBool());
    // The adds' own reports first.
    testsupport::pumpFor(std::chrono::milliseconds(50));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    ASSERT_EQ(
        librarian->updateTracksByUniversalIdsToAvailablibilityState({ shown[3], shown[1] }, false), librarian::Ok);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return changed.count() > 0; }));
    testsupport::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 3);
    EXPECT_TRUE(tracks->isValid()) << "the same tracks are shown";
    EXPECT_EQ(model.displayCollection(), tracks);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(model.data(model.index(1, 0), int(Roles::FileMissing)).toBool());
    EXPECT_FALSE(model.data(model.index(2, 0), int(Roles::FileMissing)).toBool());
    EXPECT_TRUE(model.data(model.index(3, 0), int(Roles::FileMissing)).toBool());
}

TEST_F(ModelLibrary, EditsThatTheLibraryDoesNotStoreOrThatAreNoKeyAreRefused)
{
    const auto track = addTrack([](librarian::Track& t) { t._key.setValue(3); });
    model.setCollectionAndReportReordering(collection({ track->getUniversalId() }));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("H minor"), int(Roles::Key)));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int> { int(Roles::Key) });
    for (const Roles role : { Roles::Bpm, Roles::Length, Roles::AlbumArt, Roles::FileBytes, Roles::Drive })
        EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("1"), int(role))) << int(role);
    EXPECT_FALSE(model.setData(model.index(0, 0), QVariant(), int(Roles::Song)));
    EXPECT_FALSE(model.setData(model.index(5, 0), QStringLiteral("x"), int(Roles::Song)));
    // Without a controller the edit is accepted and goes nowhere.
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("Am"), int(Roles::Key)));
}

TEST_F(ModelLibrary, ColumnSortingsAreReportedByRoleName)
{
    auto sorted = collection(ids(2));
    sorted->setOrdering({ { librarian::ETrackColumn(24), librarian::OrderAscending },
        { librarian::ETrackColumn(0), librarian::OrderDescending } });
    qRegisterMetaType<Qt::SortOrder>("Qt::SortOrder");
    QSignalSpy reset(&model, &LibrarianCollectionModel::resetColumnSorting);
    QSignalSpy sorting(&model, &LibrarianCollectionModel::columnSortingChangedFor);
    model.setCollectionAndReportReordering(sorted);
    EXPECT_EQ(reset.count(), 1);
    // A crate has no list position: only the title is left, as the one pair.
    ASSERT_EQ(sorting.count(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toString(), QStringLiteral("song"));
    EXPECT_EQ(sorting.at(0).at(1).value<Qt::SortOrder>(), Qt::DescendingOrder);
    EXPECT_EQ(sorting.at(0).at(2).toInt(), -1);
    EXPECT_EQ(model.sorting(), (AbstractCollectionModel::ColumnSorting { { Roles::Song, Qt::DescendingOrder } }));
    EXPECT_EQ(LibrarianCollectionModel::convertToLibrarianColumn(Roles::AlbumArt), librarian::ETrackColumn(0));
    EXPECT_TRUE(LibrarianCollectionModel::convertFromLibrarianSorting(
        { { librarian::ETrackColumn(7), librarian::OrderAscending } }, true)
                    .isEmpty());
    auto playlist = collection(ids(2), librarian::TrackCollectionPlaylist);
    playlist->setOrdering({ { librarian::ETrackColumn(24), librarian::OrderAscending },
        { librarian::ETrackColumn(8), librarian::OrderAscending } });
    sorting.clear();
    model.setCollectionAndReportReordering(playlist);
    ASSERT_EQ(sorting.count(), 2);
    EXPECT_EQ(sorting.at(0).at(0).toString(), QStringLiteral("playOrder"));
    EXPECT_EQ(sorting.at(0).at(2).toInt(), 0);
    EXPECT_EQ(sorting.at(1).at(0).toString(), QStringLiteral("bpm"));
    EXPECT_EQ(sorting.at(1).at(2).toInt(), 1);
}

TEST_F(ModelLibrary, ARoleChangeCoversEveryRow)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.dataChangedForRole(int(Roles::Key));
    EXPECT_EQ(changed.count(), 0);
    model.setCollectionAndReportReordering(collection(ids(20)));
    changed.clear();
    model.dataChangedForRole(int(Roles::Key));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 19);
}

// --- the cache ---------------------------------------------------------------

class CacheTest : public ModelLibrary
{
protected:
    CollectionJobSettings settings(const QString& search, std::size_t tracks = 1)
    {
        CollectionJobSettings made;
        made.searchString = search;
        made.trackCollectionType = librarian::TrackCollectionCrate;
        made.databaseType = librarian::NormalDatabase;
        made.resultCollection = collection(ids(tracks));
        return made;
    }
};

TEST_F(CacheTest, TheLongestCachedBeginningOfTheSearchFits)
{
    TrackCollectionCache cache(1000000);
    CollectionJobSettings out;
    EXPECT_EQ(cache.getBestFit(settings("ab"), out), TrackCollectionCache::NoFit);
    cache.insert(settings("ab"));
    const struct {
        const char* search;
        TrackCollectionCache::Fit fit;
        const char* found;
    } cases[] = {
        { "abc", TrackCollectionCache::BaseFit, "ab" },
        { "ab", TrackCollectionCache::ExactFit, "ab" },
        { "a", TrackCollectionCache::NoFit, "" },
        { "xyz", TrackCollectionCache::NoFit, "" },
    };
    for (const auto& c : cases) {
        CollectionJobSettings found;
        EXPECT_EQ(cache.getBestFit(settings(c.search), found), c.fit) << c.search;
        EXPECT_EQ(found.searchString, QString::fromLatin1(c.found)) << c.search;
    }
    CollectionJobSettings ordered = settings("ab");
    ordered.ordering = { { librarian::ETrackColumn(1), librarian::OrderAscending } };
    EXPECT_EQ(cache.getBestFit(ordered, out), TrackCollectionCache::NoFit);
    cache.insert(settings(""));
    EXPECT_EQ(cache.getBestFit(settings("abd"), out), TrackCollectionCache::BaseFit);
    EXPECT_EQ(out.searchString, QStringLiteral("ab"));
    EXPECT_EQ(cache.getBestFit(settings("x"), out), TrackCollectionCache::BaseFit);
    EXPECT_EQ(out.searchString, QString());
}

TEST_F(CacheTest, AnInvalidatedCollectionIsDroppedByTheLookupThatFindsIt)
{
    TrackCollectionCache cache(1000000);
    const CollectionJobSettings entry = settings("ab");
    cache.insert(entry);
    cache.insert(settings("a"));
    entry.resultCollection->invalidate();
    CollectionJobSettings out;
    EXPECT_EQ(cache.getBestFit(settings("abc"), out), TrackCollectionCache::NoFit);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(CacheTest, EntriesCostTheirTracksPlus256)
{
    TrackCollectionCache cache(1000000);
    cache.insert(settings("fits", 999744));
    EXPECT_EQ(cache.totalCost(), 1000000u);
    EXPECT_EQ(cache.count(), 1);
    // Too large: not cached, and the equal entry is gone as well.
    cache.insert(settings("fits", 999745));
    EXPECT_EQ(cache.count(), 0);
    cache.insert(settings("other", 999745));
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(CacheTest, TheLeastRecentlyUsedEntryLeavesFirst)
{
    TrackCollectionCache cache(3 * (100 + 256));
    cache.insert(settings("a", 100));
    cache.insert(settings("b", 100));
    cache.insert(settings("c", 100));
    CollectionJobSettings out;
    EXPECT_EQ(cache.getBestFit(settings("a"), out), TrackCollectionCache::ExactFit);
    cache.insert(settings("d", 100));
    EXPECT_EQ(cache.getBestFit(settings("b"), out), TrackCollectionCache::NoFit);
    EXPECT_EQ(cache.getBestFit(settings("a"), out), TrackCollectionCache::ExactFit);
    EXPECT_EQ(cache.getBestFit(settings("c"), out), TrackCollectionCache::ExactFit);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
}

} // namespace
