// The track list of the library browser over a library of 2 000 tagged mp3
// files made by ffmpeg and added with tools/libjobs: the library browser's
// tree as the program makes it, with a real job controller and the library
// jobs, collection jobs and the cache, edits read back from the library file
// and the tags, and browsertool's track-list commands.

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"
#include "client/VantorLibrarianChildren.h"

#include "preferences/PreferencesControl.h"

#include "libjobs/browser/librarybrowserjobs.h"
#include "libjobs/collection/collectionjob.h"
#include "libjobs/metadataupdatejob.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"
#include "ulvo/timeservice.h"
#include "ulvo/wallclocktimeservice.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

using browsertest::run;
using browsertest::Tree;

constexpr int kTracks = 2000;
constexpr int kCrateTracks = 300;
constexpr int kPlaylistTracks = 200;

// Tagged mp3 files "Music/tN.mp3" for N from `first` to `last` in the
// folder: "Title N", tempo 100 + N % 50, key Am and one of three artists;
// one ffmpeg writes 250 copies of one encoded tone.
QString artistOf(int n)
{
    // Words no other column (a path, a number) can hold.
    return n % 2 == 0 ? "Qxzephyr" : n % 4 == 1 ? "Qxzest" : "Qxquark";
}

void makeTracks(const testsupport::TempFolder& folder, int first, int last)
{
    QDir().mkpath(folder.file(QStringLiteral("Music")));
    const QString base = folder.file(QStringLiteral("base.mp3"));
    run(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=22050:duration=0.3", "-c:a", "libmp3lame", "-b:a", "32k", base });
    for (int from = first; from <= last; from += 250) {
        QStringList arguments { "-hide_banner", "-loglevel", "error", "-y", "-i", base };
        for (int n = from; n < from + 250 && n <= last; ++n)
            arguments << "-map"
                      << "0"
                      << "-c"
                      << "copy"
                      << "-metadata" << QStringLiteral("title=Title %1").arg(n) << "-metadata"
                      << QStringLiteral("TBPM=%1").arg(100 + n % 50) << "-metadata"
                      << "TKEY=Am"
                      << "-metadata" << QStringLiteral("artist=%1").arg(artistOf(n))
                      << folder.file(QStringLiteral("Music/t%1.mp3").arg(n));
        run(QStringLiteral("ffmpeg"), arguments);
    }
}

// The library shared by the tests: 2 000 tracks, "Title N" with tempo 100 +
// N % 50, key Am and an artist of three, tracks 1 to 300 in the crate House/Deep, 1 to 200 in the
// playlist Set.
class SharedLibrary
{
public:
    static SharedLibrary& get()
    {
        static SharedLibrary library;
        return library;
    }
    QString path() const { return folder.file(QStringLiteral("Library")); }
    QString roots() const { return folder.file(QStringLiteral("roots")); }
    QString music(int n) const { return folder.file(QStringLiteral("Music/t%1.mp3").arg(n)); }

private:
    SharedLibrary()
    {
        makeTracks(folder, 1, kTracks);
        QDir().mkpath(roots());
        const QStringList common { "--library", path(), "--device-roots", roots() };
        run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common
                + QStringList { "add", "--folder", folder.file(QStringLiteral("Music")) });
        QStringList crate = common + QStringList { "add", "--crate", "House/Deep" };
        for (int n = 1; n <= kCrateTracks; ++n)
            crate << music(n);
        run(testsupport::besideProgram(LIBJOBS_PATH), crate);
        QStringList playlist = common + QStringList { "add", "--playlist", "Set" };
        for (int n = 1; n <= kPlaylistTracks; ++n)
            playlist << music(n);
        run(testsupport::besideProgram(LIBJOBS_PATH), playlist);
    }

    testsupport::TempFolder folder;
};

class CollectionBrowserTest : public ::testing::Test
{
protected:
    CollectionBrowserTest()
        : library(SharedLibrary::get())
    {
    }
    SharedLibrary& library;
};

TEST_F(CollectionBrowserTest, TheTableFollowsCratesPlaylistsSearchesAndSwaps)
{
    Tree tree(library.path(), library.roots());
    QAbstractItemModelTester tester(tree.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const struct {
        const char* what;
        std::function<void()> show;
        int rows;
    } steps[] = {
        { "all", [&] { tree.show(Tree::crate()); }, kTracks },
        { "crate",
            [&] {
                tree.show(Tree::crate({ "House", "Deep" }));
            },
            kCrateTracks },
        { "playlist", [&] { tree.show(tree.playlist("Set")); }, kPlaylistTracks },
        { "all again", [&] { tree.show(Tree::crate()); }, kTracks },
        { "search", [&] { tree.search(QStringLiteral("Qxze")); }, 1500 },
        { "narrower search", [&] { tree.search(QStringLiteral("Qxzep")); }, 1000 },
        { "search cleared", [&] { tree.search(QString()); }, kTracks },
        { "empty", [&] { tree.collection->setEmptyCollection(librarian::TrackCollectionCrate); }, 0 },
        { "crate again",
            [&] {
                tree.show(Tree::crate({ "House", "Deep" }));
            },
            kCrateTracks },
    };
    for (const auto& step : steps) {
        step.show();
        EXPECT_EQ(tree.model->rowCount(), step.rows) << step.what;
        EXPECT_FALSE(tree.flag("/Client/Librarian/Collection/Updating")) << step.what;
        EXPECT_FALSE(tree.flag("/Client/Librarian/Collection/Searching")) << step.what;
    }
    EXPECT_EQ(tree.model->data(tree.model->index(0, 0), int(AbstractCollectionModel::Roles::Key)).toString(), "Am");
}

TEST_F(CollectionBrowserTest, TheCacheAnswersTheSameCrateAndNarrowsALongerSearch)
{
    Tree tree(library.path(), library.roots());
    tree.show(Tree::crate({ "House", "Deep" }));
    const int afterFirst = tree.started;
    EXPECT_EQ(afterFirst, 1);
    tree.show(Tree::crate({ "House", "Deep" }));
    EXPECT_EQ(tree.started, afterFirst) << "the same crate twice starts one job";
    EXPECT_EQ(tree.model->rowCount(), kCrateTracks);

    tree.search(QStringLiteral("Qxze"));
    EXPECT_EQ(tree.model->rowCount(), 150 + 75);
    tree.search(QStringLiteral("Qxzep"));
    // The shorter search was the base: the job narrowed its result.
    ASSERT_NE(tree.collection->lastCollectionSettings().baseCollection, nullptr);
    EXPECT_EQ(tree.collection->lastCollectionSettings().baseCollection->getSearchStringsWithSearchColumns().first,
        (std::vector<std::string> { "Qxze" }));
    EXPECT_EQ(tree.model->rowCount(), 150);
}

TEST_F(CollectionBrowserTest, InvalidSettingsAreRefusedWithAWarning)
{
    Tree tree(library.path(), library.roots());
    testsupport::LogCapture log;
    tree.collection->startNewCollectionJob(CollectionJobSettings());
    EXPECT_TRUE(log.contains("ulvo.vantor.database.collector: Invalid CollectionJob::Settings object"));
    EXPECT_EQ(tree.started, 0);
}

TEST_F(CollectionBrowserTest, InvalidationsFromAWorkerGiveOneRestart25MsLater)
{
    Tree tree(library.path(), library.roots());
    ASSERT_TRUE(tree.map->findProperty("/GUI/ShowBrowseView"));
    tree.show(Tree::crate({ "House", "Deep" }));
    tree.show(Tree::crate({ "House", "Deep" }));
    const int before = tree.started;
    const auto displayed = tree.collection->getDisplayedCollection();
    QElapsedTimer sent;
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            tree.collection->onTrackCollectionInvalidated(displayed);
    });
    worker.join();
    sent.start();
    qint64 restartedAfter = -1;
    QObject::connect(tree.jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer) {
        if (restartedAfter < 0)
            restartedAfter = sent.elapsed();
    });
    // The cache was cleared, so the restart is a job; one for all ten.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return tree.started >= before + 1; }));
    testsupport::pumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, before + 1);
    EXPECT_GE(restartedAfter, 20);
    EXPECT_EQ(tree.collection->deferredInvalidations(), 0);
    EXPECT_EQ(tree.model->rowCount(), kCrateTracks);
}

TEST_F(CollectionBrowserTest, AHiddenEmbeddedListIsRefreshedOnlyWhenShown)
{
    Tree tree(library.path(), library.roots(), nullptr, true, false);
    tree.show(Tree::crate({ "House", "Deep" }));
    const int before = tree.started;
    const auto displayed = tree.collection->getDisplayedCollection();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            tree.collection->onTrackCollectionInvalidated(displayed);
    });
    worker.join();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, before);
    const ulvo::refptr<Property> view = tree.map->findProperty("/GUI/ShowBrowseView");
    qobject_cast<TwoStateTranslator*>(view->translator().get())->toggle(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tree.started, before + 1);
    EXPECT_EQ(tree.collection->deferredInvalidations(), 0);
}

TEST_F(CollectionBrowserTest, ACompleteCollectionQueuesTheFileCheckUnlessAnImportRuns)
{
    Tree tree(library.path(), library.roots(), "KS05");
    QStringList titles;
    QObject::connect(tree.jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer job) {
        if (dynamic_cast<CollectionJob*>(JobController::getBaseJob(job.data())))
            titles << QStringLiteral("collection");
        else
            titles << QStringLiteral("other");
    });
    tree.show(Tree::crate({ "House", "Deep" }));
    // The file check is queued once the list is complete, so it can start after the list's job is done.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return titles.size() >= 2; }));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(titles, (QStringList { "collection", "other" }));
    EXPECT_FALSE(tree.collection->hasFileExistsJob());
    titles.clear();
    tree.librarian->setImportRunning(true);
    tree.show(tree.playlist("Set"));
    // Long enough for a wrongly queued check to start.
    testsupport::pumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(titles, (QStringList { "collection" }));
    tree.librarian->setImportRunning(false);
}

TEST_F(CollectionBrowserTest, TheFileCheckOfACompleteListStartsOnceTheModelShowsIt)
{
    Tree tree(library.path(), library.roots(), "KS05");
    ASSERT_TRUE(tree.waitForJobs());
    QStringList titles;
    QObject::connect(tree.jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer job) {
        titles << (dynamic_cast<CollectionJob*>(JobController::getBaseJob(job.data())) ? QStringLiteral("collection")
                                                                                       : QStringLiteral("other"));
    });
    // A crate loaded and checked, then a playlist shown in its place.
    tree.show(Tree::crate({ "House", "Deep" }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return titles.size() >= 2; }));
    ASSERT_TRUE(tree.waitForJobs());
    const std::shared_ptr<librarian::TrackCollection> crate = tree.collection->currentCollection();
    ASSERT_TRUE(crate && crate->isComplete() && crate->size() > 0);
    tree.show(tree.playlist("Set"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return titles.size() >= 4; }));
    ASSERT_TRUE(tree.waitForJobs());
    titles.clear();
    // The crate's end of loading reaches the controller again before the
    // model, which hears of it on its own, has taken the crate back.
    tree.collection->onTrackCollectionComplete(crate);
    // The queued start runs, and a check it started would run to its end.
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_TRUE(titles.isEmpty()) << "a check before the crate is shown";
    tree.model->setCollectionAndReportReordering(crate);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !titles.isEmpty(); })) << "the shown list is never checked";
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(titles, (QStringList { "other" }));
}

TEST_F(CollectionBrowserTest, AnEmptyListAskedForOnAWorkerIsShownBeforeTheCallReturns)
{
    Tree tree(library.path(), library.roots());
    tree.show(Tree::crate({ "House", "Deep" }));
    std::atomic<bool> returned { false };
    std::thread worker([&] {
        tree.collection->setEmptyCollection(librarian::TrackCollectionPlaylist);
        returned = true;
    });
    while (!returned)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    ASSERT_NE(tree.collection->currentCollection(), nullptr);
    EXPECT_EQ(tree.collection->currentCollection()->getTrackCollectionType(), librarian::TrackCollectionPlaylist);
    EXPECT_EQ(tree.model->rowCount(), 0);
    EXPECT_TRUE(tree.collection->isCurrentCollectionPlaylistBased());
    // While the tree closes nobody waits for the main thread.
    tree.controller->prepareExit();
    QElapsedTimer timer;
    timer.start();
    std::thread late([&] { tree.collection->setEmptyCollection(librarian::TrackCollectionCrate); });
    late.join();
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(CollectionBrowserTest, FolderResultsAreNeverCached)
{
    Tree tree(library.path(), library.roots());
    auto listing = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *tree.librarian, librarian::TrackCollectionFilesystem, false);
    std::vector<long long> ids;
    for (int n = 1; n <= 20; ++n)
        ids.push_back(tree.librarian->findTrackByPath(library.music(n).toStdString())->getUniversalId());
    ASSERT_EQ(listing->setData(std::move(ids), librarian::DatabaseInterruptor()), librarian::Ok);
    CollectionJobSettings folder;
    folder.trackCollectionType = librarian::TrackCollectionFilesystem;
    folder.databaseType = librarian::NormalDatabase;
    folder.baseCollection = listing;
    folder.ordering = { { librarian::ETrackColumn(0), librarian::OrderDescending } };
    tree.show(folder);
    EXPECT_EQ(tree.model->rowCount(), 20);
    EXPECT_EQ(tree.collection->cache().count(), 0);
    EXPECT_EQ(
        tree.model->data(tree.model->index(0, 0), int(AbstractCollectionModel::Roles::Song)).toString(), "Title 9");
}

TEST_F(CollectionBrowserTest, AFailedJobShowsAnEmptyListOfItsKind)
{
    Tree tree(library.path(), library.roots());
    // Lists that are gone: the job's read fails.
    const auto missing = [](int kind, librarian::EListType type) {
        CollectionJobSettings settings;
        settings.trackCollectionType = static_cast<librarian::ETrackCollectionType>(kind);
        settings.listType = type;
        settings.databaseType = librarian::NormalDatabase;
        settings.listId = 987654321;
        return settings;
    };
    const struct {
        const char* what;
        CollectionJobSettings settings;
        int kind;
    } cases[] = {
        { "missing playlist", missing(librarian::TrackCollectionPlaylist, librarian::Playlist),
            librarian::TrackCollectionPlaylist },
        { "missing history list", missing(librarian::TrackCollectionHistoryList, librarian::HistoryList),
            librarian::TrackCollectionHistoryList },
    };
    for (const auto& failing : cases) {
        tree.show(Tree::crate({ "House", "Deep" }));
        ASSERT_EQ(tree.model->rowCount(), kCrateTracks) << failing.what;
        const int cached = tree.collection->cache().count();
        int failed = 0;
        const QMetaObject::Connection counting
            = QObject::connect(tree.jobs.get(), &JobController::jobFailed, [&](ThreadWeaver::JobPointer job) {
                  const Job* inner = JobController::getJobPtr(job.data());
                  failed += inner && inner->status() == ThreadWeaver::JobInterface::Status_Failed ? 1 : 0;
              });
        tree.show(failing.settings);
        QObject::disconnect(counting);
        EXPECT_EQ(failed, 1) << failing.what;
        const auto shown = tree.collection->currentCollection();
        ASSERT_NE(shown, nullptr) << failing.what;
        EXPECT_EQ(shown->getTrackCollectionType() & failing.kind, failing.kind) << failing.what;
        EXPECT_TRUE(shown->isComplete()) << failing.what;
        EXPECT_EQ(tree.model->rowCount(), 0) << failing.what;
        EXPECT_FALSE(tree.collection->hasCollectionJob()) << failing.what;
        EXPECT_FALSE(tree.flag("/Client/Librarian/Collection/Updating")) << failing.what;
        EXPECT_EQ(tree.collection->cache().count(), cached) << failing.what << ": a failed result is not cached";
    }
}

TEST_F(CollectionBrowserTest, AJobThatIsNoLongerCurrentLeavesTheShownList)
{
    Tree tree(library.path(), library.roots());
    tree.show(Tree::crate({ "House", "Deep" }));
    const auto cached = tree.collection->currentCollection();
    tree.show(tree.playlist("Set"));
    // A request whose job would fail, then at once one the cache answers:
    // the list waits for no job any more, so the first one cannot empty it.
    CollectionJobSettings gone = tree.playlist("Set");
    gone.listId = 987654321;
    tree.collection->startNewCollectionJob(gone);
    ASSERT_TRUE(tree.collection->hasCollectionJob());
    tree.collection->startNewCollectionJob(Tree::crate({ "House", "Deep" }));
    EXPECT_FALSE(tree.collection->hasCollectionJob());
    EXPECT_TRUE(tree.waitForJobs());
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tree.collection->currentCollection(), cached);
    EXPECT_EQ(tree.model->rowCount(), kCrateTracks);
    EXPECT_FALSE(tree.flag("/Client/Librarian/Collection/Updating"));
}

TEST_F(CollectionBrowserTest, ReleasingADriveAbortsTheJobReadingItsLibrary)
{
    testsupport::TempFolder drives;
    ulvoUtils::path::setAdditionalDeviceRoots({ drives.path() });
    const struct Restore {
        ~Restore() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
    } restore;
    Tree tree(library.path(), library.roots());
    std::shared_ptr<librarian::Device> drive[2];
    for (int i = 0; i < 2; ++i) {
        const QString root = drives.file(QStringLiteral("USB%1").arg(i + 1));
        ASSERT_TRUE(QDir().mkpath(root));
        drive[i] = tree.librarian->findOrCreateDeviceForPath(root.toStdString(), true);
        ASSERT_NE(drive[i], nullptr);
    }
    CollectionJobSettings onDrive = Tree::crate();
    onDrive.device = drive[0];
    tree.collection->startNewCollectionJob(onDrive);
    ASSERT_TRUE(tree.collection->hasCollectionJob());
    EXPECT_TRUE(tree.controller->releaseDevice(QString::fromStdString(drive[1]->getPath())));
    EXPECT_TRUE(tree.collection->hasCollectionJob()) << "another drive's release leaves the job";
    EXPECT_EQ(tree.collection->lastCollectionSettings().device, drive[0]);
    EXPECT_TRUE(tree.controller->releaseDevice(QString::fromStdString(drive[0]->getPath())));
    EXPECT_FALSE(tree.collection->lastCollectionSettings().isValid());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !tree.collection->hasCollectionJob() && !tree.jobs->hasJobs(); }));
    EXPECT_EQ(tree.collection->cache().count(), 0) << "an aborted job caches nothing";
    tree.collection->setEmptyCollection(librarian::TrackCollectionCrate);
}

TEST_F(CollectionBrowserTest, AListViewCountsTheRows)
{
    Tree tree(library.path(), library.roots());
    tree.show(Tree::crate({ "House", "Deep" }));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("tracks"), tree.model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "ListView { width: 200; height: 400; model: tracks; delegate: Text { text: song } }\n",
        QUrl());
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("count").toInt(), kCrateTracks);
    tree.show(tree.playlist("Set"));
    EXPECT_EQ(view->property("count").toInt(), kPlaylistTracks);
    tree.collection->setEmptyCollection(librarian::TrackCollectionCrate);
    EXPECT_EQ(view->property("count").toInt(), 0);
}

// Edits go to a copy of a few files in a library of their own.
class CollectionEditTest : public ::testing::Test
{
protected:
    CollectionEditTest()
    {
        QDir().mkpath(folder.file(QStringLiteral("roots")));
        makeTracks(folder, 1, 3);
        run(testsupport::besideProgram(LIBJOBS_PATH),
            { "--create", "--library", folder.file(QStringLiteral("Library")), "--device-roots",
                folder.file(QStringLiteral("roots")), "add", "--folder", folder.file(QStringLiteral("Music")) });
    }
    QString file(int n) const { return folder.file(QStringLiteral("Music/t%1.mp3").arg(n)); }
    QString sql(const QString& query) const
    {
        return run(QStringLiteral("sqlite3"), { folder.file(QStringLiteral("Library/m.db")), query }).trimmed();
    }
    QString tag(int n, const char* name) const
    {
        return run(QStringLiteral("ffprobe"),
            { "-v", "error", "-show_entries", QStringLiteral("format_tags=%1").arg(QLatin1String(name)), "-of",
                "default=nw=1:nk=1", file(n) })
            .trimmed();
    }

    testsupport::TempFolder folder;
};

TEST_F(CollectionEditTest, AKeyInAnyNotationIsStoredAsItsIndexAndTaggedInTheCurrentOne)
{
    Tree tree(folder.file(QStringLiteral("Library")), folder.file(QStringLiteral("roots")));
    tree.keyMode = 4; // Camelot
    CollectionJobSettings all = Tree::crate();
    all.ordering = { { librarian::ETrackColumn(0), librarian::OrderAscending } };
    tree.show(all);
    ASSERT_EQ(tree.model->rowCount(), 3);
    const QModelIndex first = tree.model->index(0, 0);
    const qint64 id = tree.model->data(first, int(AbstractCollectionModel::Roles::TrackId)).toLongLong();
    const QString path = tree.model->data(first, int(AbstractCollectionModel::Roles::AbsolutePath)).toString();
    const int row = path.endsWith("t1.mp3") ? 1 : path.endsWith("t2.mp3") ? 2 : 3;
    EXPECT_TRUE(tree.model->setData(first, QStringLiteral("Gm"), int(AbstractCollectionModel::Roles::Key)));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tag(row, "TKEY"), "6A");
    EXPECT_TRUE(tree.model->setData(first, QStringLiteral("Am"), int(AbstractCollectionModel::Roles::Key)));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tag(row, "TKEY"), "8A");
    // Stored as the key's index: "Am" is 1.
    EXPECT_EQ(sql(QStringLiteral("SELECT value FROM MetaDataInteger WHERE type = 4 AND id = %1")
                      .arg(tree.librarian->getTrackByUniversalId(id)->_id.getValue())),
        "1");
    EXPECT_EQ(tree.model->data(first, int(AbstractCollectionModel::Roles::Key)).toString(), "8A");
    EXPECT_TRUE(tree.model->setData(first, QStringLiteral("New Title"), int(AbstractCollectionModel::Roles::Song)));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(tag(row, "title"), "New Title");
    EXPECT_EQ(tree.model->data(first, int(AbstractCollectionModel::Roles::Song)).toString(), "New Title");
    // Text that is no key is refused, as is a value the library does not
    // store: no update starts.
    int updates = 0;
    QObject::connect(tree.jobs.get(), &JobController::jobStarted, [&](ThreadWeaver::JobPointer job) {
        updates += dynamic_cast<MetaDataUpdateJob*>(JobController::getBaseJob(job.data())) ? 1 : 0;
    });
    EXPECT_FALSE(tree.model->setData(first, QStringLiteral("no key"), int(AbstractCollectionModel::Roles::Key)));
    EXPECT_FALSE(tree.model->setData(first, QStringLiteral("99"), int(AbstractCollectionModel::Roles::Bpm)));
    EXPECT_TRUE(tree.waitForJobs());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(tree.model->data(first, int(AbstractCollectionModel::Roles::Key)).toString(), "8A");
}

TEST_F(CollectionEditTest, TheStoredKeyIsItsIndex)
{
    {
        Tree tree(folder.file(QStringLiteral("Library")), folder.file(QStringLiteral("roots")));
        tree.keyMode = 4;
        tree.show(Tree::crate());
        ASSERT_EQ(tree.model->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(tree.model->setData(
                tree.model->index(row, 0), QStringLiteral("Em"), int(AbstractCollectionModel::Roles::Key)));
        EXPECT_TRUE(tree.waitForJobs());
    }
    // "Em" is key 3 in any notation; every track's key row holds it.
    EXPECT_EQ(sql("SELECT group_concat(value) FROM MetaDataInteger WHERE type = 4"), "3,3,3");
}

TEST_F(CollectionEditTest, BrowsertoolShowsRowsAndEdits)
{
    QProcess tool;
    tool.setProgram(testsupport::besideProgram(BROWSERTOOL_PATH));
    tool.setArguments({ "--library", folder.file(QStringLiteral("Library")), "--device-roots",
        folder.file(QStringLiteral("roots")), "session" });
    tool.start();
    tool.write("show all --order song:desc\n"
               "rows song bpm key\n"
               "show all --search Qxzep\n"
               "rows song\n"
               "edit 0 song Renamed\n"
               "edit 0 bpm 120\n"
               "wait 20000\n"
               "show all --order song:asc\n"
               "rows song\n"
               "show crate Nothing/Here\n"
               "rows\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
        "Title 3\t103\tAm\nTitle 2\t102\tAm\nTitle 1\t101\tAm\n"
        "Title 2\n"
        "true\nfalse\n"
        "Renamed\nTitle 1\nTitle 3\n");
}

} // namespace
