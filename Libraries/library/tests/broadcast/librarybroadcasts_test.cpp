// The library broadcasts of a real librarian controller with a real
// librarian and job queue, over a real exchange: the changes made here reach
// a peer (the probe) as one event each, the changes a peer reported are
// never sent back, and the probe's events become the librarian's
// notifications with the remote flag set.

#include "library/librarycontrol/broadcastlistinfo.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/remotelibrariannotifier.h"
#include "library/librarycontrol/remotelibrarianobserver.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include "broadcastlink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>

namespace
{

using broadcasttest::BroadcastLink;

// What the librarian told its observers, one line a call with its remote flag.
class RecordingObserver : public librarian::TrackChangeObserverInterface,
                          public librarian::ListStructureObserver,
                          public librarian::ListChangeObserverInterface
{
public:
    void notifyTrackChanged(long long universalId, bool flag) override { add("track", universalId, flag); }
    void notifyPerformanceDataChanged(long long universalId, bool flag) override
    {
        add("performance", universalId, flag);
    }
    void onListAdded(const librarian::List& list, bool flag) override { add("added", list.getUniqueId(), flag); }
    void onListRemoved(const librarian::List& list, bool flag) override
    {
        add("removed " + list.getPath() + " " + std::to_string(int(list.getType())), 0, flag);
    }
    void onListTitleChanged(const librarian::List& list, bool flag) override { add("title", list.getUniqueId(), flag); }
    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override { add("count", uniqueListId, flag); }
    void notifyListTrackCountChanged(
        const std::vector<std::string>& path, librarian::EListType type, bool flag, const std::string&) override
    {
        add("count " + librarian::List::convertFromVectorListPathToStringListPath(path) + " "
                + std::to_string(int(type)),
            0, flag);
    }
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override
    {
        add("rearranged", uniqueListId, flag);
    }
    void notifyListTracksAdded(long long, const std::vector<long long>&, int) override { }
    void notifyListOrderChanged(long long) override { }

    QStringList calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    bool has(const QString& call) const { return calls().contains(call); }

private:
    void add(const std::string& what, long long id, bool flag)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.append(QString::fromStdString(what) + QLatin1Char(' ') + QString::number(id)
            + (flag ? QStringLiteral(" remote") : QStringLiteral(" local")));
    }
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

class LibraryBroadcastsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        link = std::make_unique<BroadcastLink>(client.get(), map.get());
        ASSERT_TRUE(link->ready);
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        QDir().mkpath(files.file(QStringLiteral("Library")));
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = files.file(QStringLiteral("Library")).toStdString();
        setup.broadcastController = link->channel;
        setup.jobController = jobs;
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        computer = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        ASSERT_TRUE(computer);
        uuid = QString::fromStdString(computer->getDatabaseConnectionMetaData()->getUuid());
        librarian->registerTrackChangeObserver(std::weak_ptr<librarian::TrackChangeObserverInterface>(recorder));
        librarian->registerListChangeObserver(recorder);
        librarian->registerListStructureObserver(recorder);
        (void)link->received(0);
    }
    void TearDown() override
    {
        if (controller)
            controller->prepareExit();
        controller = {};
        jobs = {};
        link.reset();
    }

    std::shared_ptr<librarian::Track> addTrack(const std::string& name)
    {
        librarian::Track track;
        track._path.setValue((files.file("Library") + "/").toStdString() + name);
        track._filename.setValue(name);
        track._title.setValue(name);
        EXPECT_EQ(librarian->addTrackToDatabase(track, computer), librarian::Ok);
        return librarian->getTrackByUniversalId(track.getUniversalId());
    }
    std::shared_ptr<librarian::List> addPlaylist(const std::string& title)
    {
        librarian::List list;
        EXPECT_EQ(librarian->createList(librarian::Playlist, computer, title, false, list), librarian::Ok);
        return librarian->getListByUniqueListId(list.getUniqueId());
    }
    void sendFromProbe(const char* event, const QJsonObject& body)
    {
        link->sendFromProbe(BroadcastController::envelope(QLatin1String(event), body));
    }

    testsupport::TempFolder files;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::WallClockTimeService timer;
    ulvo::refptr<RefcountedStateNode> client;
    std::unique_ptr<BroadcastLink> link;
    ulvo::refptr<JobController> jobs;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<LibrarianController> controller;
    std::shared_ptr<librarian::Database> computer;
    QString uuid;
    std::shared_ptr<RecordingObserver> recorder = std::make_shared<RecordingObserver>();
};

// Each change made here is one event, in the form the peers read; the same
// change reported by a peer sends nothing.
TEST_F(LibraryBroadcastsTest, LocalChangesAreAnnouncedAndRemoteOnesAreNot)
{
    const std::shared_ptr<librarian::List> list = addPlaylist("Warm up");
    ASSERT_TRUE(list);
    const QString id = QString::number(list->getId());
    EXPECT_EQ(link->received(1),
        QList<QByteArray> { QStringLiteral(R"({"engine.list.added":{"databaseUuid":"%1","listId":"%2","listType":1}})")
                                .arg(uuid, id)
                                .toUtf8() });
    const std::shared_ptr<librarian::Track> track = addTrack("a.mp3");
    ASSERT_TRUE(track);
    (void)link->received(0);
    const long long unique = list->getUniqueId();
    const long long universal = track->getUniversalId();

    struct Row {
        const char* what;
        std::function<void()> change;
        QString expected; // empty: nothing is sent
    };
    const QString identity = QStringLiteral(R"({"databaseUuid":"%1","listId":"%2","listType":1})").arg(uuid, id);
    const Row rows[] = {
        { "reordered", [&] { librarian->notifyListChangeObserversTracksRearranged(unique, false); },
            QStringLiteral(R"({"engine.list.reordered":%1})").arg(identity) },
        { "count", [&] { librarian->notifyListChangeObserversTrackNumberChanged(unique, 0, false); },
            QStringLiteral(R"({"engine.list.changed":%1})").arg(identity) },
        { "track", [&] { librarian->notifyTrackChangeObserversTrackChanged(universal, false); },
            QStringLiteral(R"({"engine.track.changed":{"databaseUuid":"%1","trackId":"%2"}})")
                .arg(uuid)
                .arg(track->_id.getValue()) },
        { "moved", [&] { librarian->notifyTrackChangeObserversTrackMovedToLibrarian(0, universal); },
            QStringLiteral(R"({"engine.list.changed":{"databaseUuid":"%1","listType":4}})").arg(uuid) },
        { "moved elsewhere", [&] { librarian->notifyTrackChangeObserversTrackMovedToLibrarian(0, 987654321); },
            QStringLiteral(R"({"engine.list.changed":{"listType":4}})") },
        { "crate path",
            [&] {
                librarian->notifyListChangeObserversTrackNumberChanged({ "A", "B" }, librarian::Crate, 0, false);
            },
            QStringLiteral(R"({"engine.list.changed":{"listType":4,"path":["A","B"]}})") },
        { "title", [&] { ASSERT_EQ(list->rename("Peak"), librarian::Ok); },
            QStringLiteral(R"({"engine.list.title.changed":{"databaseUuid":"%1","listId":"%2","listType":"1"}})")
                .arg(uuid, id) },
        { "remote reordered", [&] { librarian->notifyListChangeObserversTracksRearranged(unique, true); }, {} },
        { "remote count", [&] { librarian->notifyListChangeObserversTrackNumberChanged(unique, 0, true); }, {} },
        { "remote track", [&] { librarian->notifyTrackChangeObserversTrackChanged(universal, true); }, {} },
        { "tracks inserted", [&] { librarian->notifyListChangeObserversTracksInserted(unique, { universal }, 1); },
            {} },
        { "order", [&] { librarian->notifyListChangeObserversListOrderChanged(unique); }, {} },
        { "id changed", [&] { librarian->notifyTrackChangeObserversTrackUniversalIdChanged(universal, universal + 1); },
            {} },
        { "removed tracks", [&] { librarian->notifyTrackChangeObserversTracksRemoved({ universal }); }, {} },
        { "removed",
            [&] {
                ASSERT_EQ(librarian->removeListsByListPath(librarian::Playlist, { "Peak" }, librarian::NormalDatabase),
                    librarian::Ok);
            },
            QStringLiteral(R"({"engine.list.removed":{"databaseUuid":"%1","listType":1,"path":["Peak"]}})").arg(uuid) },
    };
    for (const Row& row : rows) {
        row.change();
        const QList<QByteArray> sent = link->received(row.expected.isEmpty() ? 0 : 1);
        EXPECT_EQ(sent, row.expected.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { row.expected.toUtf8() })
            << row.what;
    }
}

// A referencing track is announced as the track it stands for.
TEST_F(LibraryBroadcastsTest, AReferenceIsAnnouncedAsTheTrackItReferences)
{
    const std::shared_ptr<librarian::Track> track = addTrack("ref.mp3");
    ASSERT_TRUE(track);
    librarian::Track reference(*track);
    reference._isExternalTrack.setValue(true);
    reference._uuidOfExternalDatabase.setValue("9b1c2200-0000-4000-8000-0000000000ef");
    reference._idTrackInExternalDatabase.setValue(77);
    EXPECT_EQ(RemoteLibrarianNotifier::trackChangedBody(reference),
        LibraryBroadcastEvents::trackBody(QStringLiteral("9b1c2200-0000-4000-8000-0000000000ef"), 77));
    EXPECT_EQ(RemoteLibrarianNotifier::trackChangedBody(*track),
        LibraryBroadcastEvents::trackBody(uuid, track->_id.getValue()));
}

// A peer's list events become the librarian's notifications, flagged
// remote, at once or through the job; nothing is sent back.
TEST_F(LibraryBroadcastsTest, PeersListEventsAreAppliedAsRemoteNotifications)
{
    const std::shared_ptr<librarian::List> list = addPlaylist("Peak");
    ASSERT_TRUE(list);
    (void)link->received(0);
    const QString unique = QString::number(list->getUniqueId());
    const QString id = QString::number(list->getId());
    const QJsonObject identity { { "databaseUuid", uuid }, { "listId", id }, { "listType", 1 } };
    struct Row {
        const char* event;
        QJsonObject body;
        QString call; // empty: nothing
    };
    const Row rows[] = {
        { LibraryBroadcastEvents::kListAdded, identity, "added " + unique + " remote" },
        { LibraryBroadcastEvents::kListChanged, identity, "count " + unique + " remote" },
        { LibraryBroadcastEvents::kListReordered, identity, "rearranged " + unique + " remote" },
        // By path, without the list id (a number is read too).
        { LibraryBroadcastEvents::kListReordered,
            QJsonObject { { "databaseUuid", uuid }, { "listType", 1.0 }, { "path", QJsonArray { "Peak" } } },
            "rearranged " + unique + " remote" },
        { LibraryBroadcastEvents::kListChanged, QJsonObject { { "listType", 4 }, { "path", QJsonArray { "A", "B" } } },
            "count A;B; 4 0 remote" },
        { LibraryBroadcastEvents::kListRemoved,
            QJsonObject { { "databaseUuid", "not-open-here" }, { "listType", 4 }, { "path", QJsonArray { "Gone" } } },
            "removed Gone; 4 0 remote" },
        { LibraryBroadcastEvents::kListTitleChanged,
            QJsonObject { { "databaseUuid", uuid }, { "listId", id }, { "listType", "1" } },
            "title " + unique + " remote" },
        // Not applied: a library not open here, a list id of letters, a
        // title event's number, a list not there.
        { LibraryBroadcastEvents::kListAdded,
            QJsonObject {
                { "databaseUuid", "3f2a11aa-0000-4000-8000-00000000abcd" }, { "listId", id }, { "listType", 1 } },
            {} },
        { LibraryBroadcastEvents::kListAdded,
            QJsonObject { { "databaseUuid", uuid }, { "listId", "x" }, { "listType", 1 } }, {} },
        { LibraryBroadcastEvents::kListTitleChanged,
            QJsonObject { { "databaseUuid", uuid }, { "listId", id }, { "listType", 1 } }, {} },
        { LibraryBroadcastEvents::kListAdded,
            QJsonObject { { "databaseUuid", uuid }, { "listId", "9999" }, { "listType", 1 } }, {} },
    };
    for (const Row& row : rows) {
        const int before = recorder->calls().size();
        sendFromProbe(row.event, row.body);
        if (!row.call.isEmpty())
            EXPECT_TRUE(testsupport::pumpUntil(
                [&] { return recorder->calls().mid(before).contains(row.call); }, std::chrono::seconds(20)))
                << row.event << " " << recorder->calls().join(", ").toStdString();
        else
            testsupport::pumpFor(std::chrono::milliseconds(200));
        const QStringList calls = recorder->calls().mid(before);
        int remote = 0;
        for (const QString& call : calls)
            remote += call.endsWith(QLatin1String(" remote")) ? 1 : 0;
        EXPECT_EQ(remote, row.call.isEmpty() ? 0 : 1) << row.event << " " << calls.join(", ").toStdString();
    }
    // What a peer reported is never sent back: only the markers' own
    // track events left this program (none: they are no changes).
    for (const QByteArray& sent : link->received(0))
        EXPECT_FALSE(sent.startsWith("{\"engine.list")) << sent.constData();
}

// A peer's track changes: at once for a track on a deck, else in one batch
// 10 s after the first; a numeric id is ignored; the performance-data event
// is matched by the performance-data database's uuid too.
TEST_F(LibraryBroadcastsTest, PeersTrackChangesAreBatchedExceptLoadedTracks)
{
    const std::shared_ptr<librarian::Track> loaded = addTrack("loaded.mp3");
    std::vector<std::shared_ptr<librarian::Track>> others;
    for (const char* name : { "b.mp3", "c.mp3", "d.mp3" })
        others.push_back(addTrack(name));
    controller->setLoadedTrackUniversalId(1, loaded->getUniversalId());
    (void)link->received(4); // the additions' own announcements
    // The uuid as another program reads it from the library's file.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
        { QStringLiteral("-readonly"), QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"),
            files.file("Library") + "/m.db", QStringLiteral("SELECT uuid FROM Information") });
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    const QString fileUuid = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    ASSERT_EQ(fileUuid, uuid);
    const QString performanceUuid = QString::fromStdString(computer->getDatabaseConnectionPerformanceData()->getUuid());
    const auto track = [&](const std::shared_ptr<librarian::Track>& t) {
        return QStringLiteral("track %1 remote").arg(t->getUniversalId());
    };

    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.info=true"));
    const std::shared_ptr<void> restoreRules(nullptr, [](void*) { QLoggingCategory::setFilterRules(QString()); });
    QElapsedTimer clock;
    clock.start();
    for (const auto& other : others)
        sendFromProbe(
            LibraryBroadcastEvents::kTrackChanged, LibraryBroadcastEvents::trackBody(fileUuid, other->_id.getValue()));
    sendFromProbe(LibraryBroadcastEvents::kPerformanceDataChanged,
        LibraryBroadcastEvents::trackBody(performanceUuid, others[0]->_id.getValue()));
    sendFromProbe(LibraryBroadcastEvents::kTrackChanged,
        QJsonObject { { "databaseUuid", fileUuid }, { "trackId", double(others[1]->_id.getValue()) } });
    sendFromProbe(
        LibraryBroadcastEvents::kTrackChanged, LibraryBroadcastEvents::trackBody(fileUuid, loaded->_id.getValue()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder->has(track(loaded)); }, std::chrono::seconds(5)));
    EXPECT_LT(clock.elapsed(), 5000) << "a loaded track is told at once";
    EXPECT_FALSE(recorder->has(track(others[0])));

    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count("tracks at once") == 2; }, std::chrono::seconds(20)));
    // Not before the batch's 10 s (they start with the first change, after the
    // clock did), and within that one period: a loaded machine delays the
    // timer's delivery, never by a second period.
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 19000);
    EXPECT_EQ(log.count("notify remote change of 3 tracks at once"), 1) << log.captured().join('\n').toStdString();
    EXPECT_EQ(log.count("notify remote change of 1 tracks at once"), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder->has(track(others[2])); }));
    for (const auto& other : others)
        EXPECT_EQ(recorder->calls().count(track(other)), 1) << "numeric ids are ignored";
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return recorder->has(QStringLiteral("performance %1 remote").arg(others[0]->getUniversalId())); }));
    for (const QByteArray& sent : link->received(0))
        EXPECT_FALSE(sent.startsWith("{\"engine.track")) << "sent back: " << sent.constData();
}

// Gone observers hear nothing, and their pending batch is never delivered.
TEST_F(LibraryBroadcastsTest, AGoneObserverDeliversNothing)
{
    const std::shared_ptr<librarian::Track> other = addTrack("e.mp3");
    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.info=true"));
    const std::shared_ptr<void> restoreRules(nullptr, [](void*) { QLoggingCategory::setFilterRules(QString()); });
    {
        RemoteLibrarianObserver observer(
            librarian, ulvo::weakptr<LibrarianController>(controller.get()), link->channel, jobs);
        observer.remoteTrackChanged(link->probeHost(), LibraryBroadcastEvents::trackBody(uuid, other->_id.getValue()));
    }
    controller->prepareExit();
    controller = {};
    testsupport::pumpFor(std::chrono::milliseconds(300));
    sendFromProbe(
        LibraryBroadcastEvents::kTrackChanged, LibraryBroadcastEvents::trackBody(uuid, other->_id.getValue()));
    testsupport::pumpFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(log.contains("tracks at once"));
    EXPECT_FALSE(recorder->has(QStringLiteral("track %1 remote").arg(other->getUniversalId())));
}

TEST(BroadcastListInfo, ReadsIdentitiesAsTheyTravel)
{
    EXPECT_EQ(BroadcastListInfo::jsonIntValueToString(QJsonValue(12.7)), QStringLiteral("13"));
    EXPECT_EQ(BroadcastListInfo::jsonIntValueToString(QJsonValue(12)), QStringLiteral("12"));
    EXPECT_EQ(BroadcastListInfo::jsonIntValueToString(QJsonValue("x")), QStringLiteral("x"));
    EXPECT_EQ(BroadcastListInfo::jsonIntValueToString(QJsonValue(true)), QString());
    struct Row {
        const char* body;
        bool valid;
        long long listId;
        int listType;
    };
    const Row rows[] = {
        { "{}", true, -1, 0 },
        { R"({"listType":3})", true, -1, 3 },
        { R"({"listId":"12","listType":"4"})", true, 12, 4 },
        { R"({"listId":12.7,"listType":1})", true, 13, 1 },
        { R"({"listId":"abc","listType":1})", false, -1, 0 },
        { R"({"listType":"crate"})", false, -1, 0 },
    };
    for (const Row& row : rows) {
        const BroadcastListInfo info(QJsonDocument::fromJson(row.body).object());
        EXPECT_EQ(info.isValid(), row.valid) << row.body;
        if (row.valid) {
            EXPECT_EQ(info.listId(), row.listId) << row.body;
            EXPECT_EQ(int(info.listType()), row.listType) << row.body;
        }
    }
    EXPECT_EQ(BroadcastListInfo().toJson(), QJsonObject());
}

} // namespace
