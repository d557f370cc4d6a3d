// Row counts as a property, track changes as signals, dragged track ids.
#include "treemodeltestsupport.h"

#include "library/models/collectionmodeltrackchangeobserver.h"
#include "library/models/countobserver.h"
#include "library/models/databasecontrollerutils.h"

#include "librarian/facade/librarian.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace
{

QList<QStandardItem*> rows(int count)
{
    QList<QStandardItem*> items;
    for (int k = 0; k < count; ++k)
        items.append(new QStandardItem(QStringLiteral("row %1").arg(k)));
    return items;
}

} // namespace

TEST(CountObserver, FollowsRowsUnderItsIndexOnly)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("observed")));
    model.appendRow(new QStandardItem(QStringLiteral("other")));
    model.item(0)->appendColumn(rows(3));
    const QModelIndex observed = model.index(0, 0);

    CountObserver counter(&model, observed);
    EXPECT_EQ(counter.count(), 3);
    EXPECT_EQ(counter.property("count").toInt(), 3);
    QSignalSpy changes(&counter, &CountObserver::countChanged);

    model.item(1)->appendColumn(rows(2));
    EXPECT_EQ(counter.count(), 3);
    EXPECT_EQ(changes.count(), 0);

    model.item(0)->insertRows(1, 2);
    model.item(0)->removeRows(0, 1);
    EXPECT_EQ(counter.count(), 4);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 5);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 4);

    // The observed item goes with the reset: the stale index is not asked.
    model.clear();
    EXPECT_EQ(counter.count(), 0);
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 0);
}

TEST(CountObserver, ModelResetToNoRows)
{
    QStandardItemModel model;
    model.appendColumn(rows(3));
    CountObserver counter(&model, QModelIndex());
    EXPECT_EQ(counter.count(), 3);
    QSignalSpy changes(&counter, &CountObserver::countChanged);
    model.clear();
    EXPECT_EQ(counter.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 0);
}

TEST(CountObserver, TopLevelOfATreeModel)
{
    treemodeltest::FreshTreeModel model;
    CountObserver counter(&model, QModelIndex());
    EXPECT_EQ(counter.count(), 0);
    QSignalSpy changes(&counter, &CountObserver::countChanged);
    model.merge(treemodeltest::tree(QStringLiteral("A B(C)")));
    EXPECT_EQ(counter.count(), 2);
    model.merge(treemodeltest::tree(QStringLiteral("B(C D)")));
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(changes.count(), 2);
}

TEST(CollectionModelTrackChangeObserver, PassesOnTrackChangesOnly)
{
    CollectionModelTrackChangeObserver observer;
    std::vector<int64_t> ids;
    std::vector<long long> tracks;
    QObject::connect(
        &observer, &CollectionModelTrackChangeObserver::trackChangedById, [&](int64_t& id) { ids.push_back(id); });
    QObject::connect(&observer, &CollectionModelTrackChangeObserver::trackChanged,
        [&](const librarian::Track& track) { tracks.push_back(track.getUniversalId()); });

    librarian::TrackChangeObserverInterface& asObserver = observer;
    librarian::Track track;
    track.setUniversalId(77);
    asObserver.notifyTrackChanged(12, true);
    asObserver.notifyTrackChanged(track, false);
    asObserver.notifyTrackUniversalIdChanged(12, 13);
    asObserver.notifyTracksRemoved({ 12 });
    asObserver.notifyTrackMovedToLibrarian(12, 14);
    asObserver.notifyPerformanceDataChanged(12, true);

    EXPECT_EQ(ids, (std::vector<int64_t> { 12 }));
    EXPECT_EQ(tracks, (std::vector<long long> { 77 }));
}

TEST(CollectionModelTrackChangeObserver, HearsTheTracksALibrarySaves)
{
    using namespace librarian;
    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("Library"));
    const auto library
        = std::make_shared<Librarian>([](LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    ASSERT_TRUE(library->addDefaultDevice(folder.path().toStdString() + "/Library"));
    const auto observer = std::make_shared<CollectionModelTrackChangeObserver>();
    library->registerTrackChangeObserver(observer);
    std::vector<std::string> titles;
    std::vector<int64_t> ids;
    QObject::connect(observer.get(), &CollectionModelTrackChangeObserver::trackChanged,
        [&](const Track& track) { titles.push_back(track._title.getValue()); });
    QObject::connect(
        observer.get(), &CollectionModelTrackChangeObserver::trackChangedById, [&](int64_t& id) { ids.push_back(id); });

    const std::string path = folder.path().toStdString() + "/Music/a.mp3";
    Track added;
    added._path.setValue(path);
    added._filename.setValue("a.mp3");
    ASSERT_EQ(library->addTrack(added), Ok);
    const std::shared_ptr<Track> track = library->findTrackByPath(path);
    ASSERT_TRUE(track);
    titles.clear();
    ids.clear();

    track->_title.setValue("Renamed");
    ASSERT_EQ(track->update(true), Ok);
    EXPECT_EQ(titles, std::vector<std::string> { "Renamed" });
    library->notifyTrackChangeObserversTrackChanged(track->getUniversalId(), false);
    EXPECT_EQ(ids, std::vector<int64_t> { track->getUniversalId() });

    ASSERT_TRUE(library->removeTrack(track->getUniversalId()));
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(ids.size(), 1u);
}

TEST(DatabaseControllerUtils, DraggedTrackIdsAreDecimalNumbers)
{
    const struct {
        QStringList strings;
        QVector<int64_t> ids;
    } cases[] = {
        { { "12", "abc", "", "-4", "7" }, { 12, -4, 7 } },
        { {}, {} },
        { { "5", "5" }, { 5, 5 } },
        { { "9223372036854775807", "9223372036854775808", "0x10", "1.5" }, { 9223372036854775807LL } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DatabaseControllerUtils::universalIdsVectorFromMimeData(c.strings), c.ids)
            << c.strings.join(QLatin1Char(',')).toStdString();
}
