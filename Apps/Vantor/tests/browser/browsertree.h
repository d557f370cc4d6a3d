#pragma once
// The library browser's tree on a library as the client makes it, with a
// real job controller and the library jobs, for the browser's tests; and a
// helper that runs a program to its end.

#include "client/VantorLibrarianChildren.h"

#include "preferences/PreferencePaths.h"
#include "preferences/PreferencesControl.h"

#include "libjobs/browser/librarybrowserjobs.h"

#include "library/librarycontrol/collectionjobsettings.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace browsertest
{

inline QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(300000)) << program.toStdString();
    if (exitCode)
        *exitCode = process.exitCode();
    else
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

using IdleThreadTimeService = ulvo::WallClockTimeService;

// The browser's tree on a library as the client makes it, with a job
// controller and the library jobs.
class Tree
{
public:
    // `player`: the embedded configuration of a player; `visible`: whether
    // the browse view shows.
    // `before` registers what the engine and the interface would own;
    // `makeChildren` makes the program's children (the program's own without).
    using ChildrenMaker = std::function<std::unique_ptr<VantorLibrarianChildren>(
        StateMap*, ulvo::TimeService*, std::shared_ptr<librarian::Librarian>, ulvo::refptr<JobController>)>;
    explicit Tree(const QString& library, const QString& roots, const char* name = nullptr, bool player = false,
        bool visible = true, const std::function<void(StateMap&)>& before = {}, const ChildrenMaker& makeChildren = {})
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        if (name)
            map->registerProperty("/Configuration/Name", StringTranslator::createInitialState(name, false), true);
        // The browse view's visibility, which the interface keeps.
        if (player)
            map->registerProperty("/Configuration/Player", StringTranslator::createInitialState("True", false), true);
        map->registerProperty(
            "/GUI/ShowBrowseView", TwoStateTranslator::createInitialState(visible, true, "No", "Yes", false), true);
        if (before)
            before(*map);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), nullptr));
        client->addChildNode(preferences.get());
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        children = makeChildren ? makeChildren(map.get(), &timer, librarian, jobs)
                                : std::make_unique<VantorLibrarianChildren>(map.get(), &timer, librarian, jobs);
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.jobController = jobs;
        setup.defaultDevicePath = library.toStdString();
        setup.children = children.get();
        setup.browserJobs = std::make_shared<LibraryBrowserJobs>();
        setup.preferences = PreferencePaths::library(map.get());
        Q_UNUSED(roots)
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        map->updateObservers();
        collection = qobject_cast<LibrarianCollectionController*>(controller->collectionControllerObject());
        model = collection->collectionModel().get();
        librarian->setFunctionToGetKeyDisplayMode([this] { return keyMode.load(); });
        QObject::connect(jobs.get(), &JobController::jobStarted, [this](ThreadWeaver::JobPointer) { ++started; });
        // The list trees' first reads are done before a test begins.
        EXPECT_TRUE(waitForJobs());
        started = 0;
    }
    ~Tree()
    {
        waitForJobs();
        controller->prepareExit();
        LibrarianController* const held = controller.detach();
        held->releaseNow();
        QCoreApplication::processEvents();
    }

    static CollectionJobSettings crate(const QStringList& path = {})
    {
        CollectionJobSettings settings;
        settings.trackCollectionType = librarian::TrackCollectionCrate;
        settings.listType = librarian::Crate;
        settings.databaseType = librarian::NormalDatabase;
        settings.listPath = path;
        return settings;
    }
    CollectionJobSettings playlist(const std::string& title) const
    {
        librarian::List list;
        EXPECT_EQ(librarian->getListByListPath(librarian::Playlist, { title }, librarian::NormalDatabase, list),
            librarian::Ok);
        CollectionJobSettings settings;
        settings.trackCollectionType = librarian::TrackCollectionPlaylist;
        settings.listType = librarian::Playlist;
        settings.databaseType = librarian::NormalDatabase;
        settings.listId = list.getUniqueId();
        return settings;
    }

    // Until no job is left and the list shows its complete collection.
    bool waitForJobs(int limitMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const auto shown = collection->currentCollection();
            if (!jobs->hasJobs() && !collection->hasCollectionJob()
                && (!shown || (shown->isComplete() && model->pendingCollection() == nullptr)))
                return true;
            QThread::msleep(1);
        } while (timer.elapsed() < limitMs);
        return false;
    }
    void show(const CollectionJobSettings& settings)
    {
        collection->startNewCollectionJob(settings);
        EXPECT_TRUE(waitForJobs());
    }
    void search(const QString& text)
    {
        const ulvo::refptr<Property> search = map->findProperty("/Client/Librarian/Collection/Search");
        ASSERT_TRUE(search);
        qobject_cast<StringTranslator*>(search->translator().get())->setString(text);
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitForJobs());
    }
    bool flag(const char* path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        return property && TwoStateTranslator::getStateFromState(property->state());
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<PreferencesControl> preferences;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<JobController> jobs;
    IdleThreadTimeService timer;
    std::unique_ptr<VantorLibrarianChildren> children;
    ulvo::refptr<LibrarianController> controller;
    LibrarianCollectionController* collection = nullptr;
    LibrarianCollectionModel* model = nullptr;
    std::atomic<int> keyMode { 0 };
    int started = 0;
};

} // namespace browsertest
