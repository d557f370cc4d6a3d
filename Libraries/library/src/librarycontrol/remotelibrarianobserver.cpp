#include "library/librarycontrol/remotelibrarianobserver.h"

#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)

namespace
{

// A member's text: its value when a string, else empty.
QString textOf(const QJsonObject& body, const char* name)
{
    return body.value(QLatin1String(name)).toString();
}

std::optional<long long> decimalId(const QString& text)
{
    bool ok = false;
    const long long id = text.toLongLong(&ok);
    return ok ? std::optional<long long>(id) : std::nullopt;
}

// Tells the observers of a list found for a peer's broadcast, on a job thread.
class NotifyRemoteListChangedJob : public Job
{
public:
    NotifyRemoteListChangedJob(std::weak_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::List> list,
        BroadcastListInfo::NotificationType type)
        : m_librarian(std::move(librarian))
        , m_list(std::move(list))
        , m_uniqueId(m_list->getUniqueId())
        , m_type(type)
    {
    }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*) override
    {
        const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
        if (!librarian) {
            setStatus(Status_Failed);
            return;
        }
        if (shouldAbort(self)) {
            setStatus(Status_Aborted);
            return;
        }
        switch (m_type) {
        case BroadcastListInfo::Added: {
            const std::shared_ptr<librarian::List> list = m_list;
            librarian->notifyListStructureObservers(
                [list](librarian::ListStructureObserver& observer) { observer.onListAdded(*list, true); }, 0);
            break;
        }
        case BroadcastListInfo::Changed:
            librarian->notifyListChangeObserversTrackNumberChanged(m_uniqueId, 0, true);
            break;
        case BroadcastListInfo::Reordered:
            librarian->notifyListChangeObserversTracksRearranged(m_uniqueId, true);
            break;
        case BroadcastListInfo::Removed:
            break;
        }
        setStatus(Status_Success);
    }

private:
    const std::weak_ptr<librarian::Librarian> m_librarian;
    const std::shared_ptr<librarian::List> m_list;
    const long long m_uniqueId;
    const BroadcastListInfo::NotificationType m_type;
};

} // namespace

// --- the batches ---------------------------------------------------------------

struct DelayedNotification::Pending {
    std::mutex mutex;
    bool stopped = false;
    std::vector<std::pair<std::shared_ptr<librarian::Librarian>, long long>> entries;
};

DelayedNotification::DelayedNotification(Notify notify, QObject* context)
    : m_notify(notify)
    , m_context(context)
    , m_pending(std::make_shared<Pending>())
{
}

DelayedNotification::~DelayedNotification()
{
    const std::lock_guard<std::mutex> lock(m_pending->mutex);
    m_pending->stopped = true;
    m_pending->entries.clear();
}

void DelayedNotification::notify(const std::shared_ptr<librarian::Librarian>& librarian, long long universalId)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_pending->mutex);
        first = m_pending->entries.empty();
        m_pending->entries.emplace_back(librarian, universalId);
    }
    if (!first)
        return;
    // The timer goes with the context; the pool task only with the last
    // reference to the shared entries.
    QTimer::singleShot(kWindow, m_context, [pending = m_pending, notify = m_notify] {
        QThreadPool::globalInstance()->start([pending, notify] { deliver(pending, notify); });
    });
}

void DelayedNotification::deliver(const std::shared_ptr<Pending>& pending, Notify notify)
{
    std::vector<std::pair<std::shared_ptr<librarian::Librarian>, long long>> entries;
    {
        const std::lock_guard<std::mutex> lock(pending->mutex);
        if (pending->stopped)
            return;
        entries.swap(pending->entries);
    }
    if (entries.empty())
        return;
    qCInfo(log_vantor_database) << "notify remote change of" << entries.size() << "tracks at once";
    for (const auto& [librarian, universalId] : entries)
        ((*librarian).*notify)(universalId, true);
}

// --- the observer ----------------------------------------------------------------

RemoteLibrarianObserver::RemoteLibrarianObserver(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::weakptr<LibrarianController> controller, const ulvo::refptr<BroadcastController>& channel,
    ulvo::weakptr<JobController> jobController, PeerEjectionGate::Clock clock)
    : m_librarian(std::move(librarian))
    , m_controller(std::move(controller))
    , m_channel(channel)
    , m_jobController(std::move(jobController))
    , m_gate(std::make_shared<PeerEjectionGate>(std::move(clock)))
    , m_trackBatch(&librarian::Librarian::notifyTrackChangeObserversTrackChanged, this)
    , m_performanceDataBatch(&librarian::Librarian::notifyPerformanceDataChangeObservers, this)
    , m_alive(std::make_shared<RemoteLibrarianObserver*>(this))
{
    if (!channel)
        return;
    using Events = BroadcastListInfo;
    subscribe(*channel, LibraryBroadcastEvents::kPerformanceDataChanged,
        &RemoteLibrarianObserver::remotePerformanceDataChanged);
    subscribe(*channel, LibraryBroadcastEvents::kTrackChanged, &RemoteLibrarianObserver::remoteTrackChanged);
    subscribe(*channel, LibraryBroadcastEvents::kDeviceEjected, &RemoteLibrarianObserver::remoteDeviceEjected);
    // The list events differ only in their notification type.
    const std::pair<const char*, Events::NotificationType> lists[] = {
        { LibraryBroadcastEvents::kListAdded, Events::Added },
        { LibraryBroadcastEvents::kListChanged, Events::Changed },
        { LibraryBroadcastEvents::kListRemoved, Events::Removed },
        { LibraryBroadcastEvents::kListReordered, Events::Reordered },
    };
    for (const auto& [event, type] : lists) {
        const Events::NotificationType notification = type;
        const std::weak_ptr<RemoteLibrarianObserver*> alive = m_alive;
        const ulvo::weakptr<LibrarianController> owner = m_controller;
        m_subscriptions.push_back(channel->connectToId(
            QLatin1String(event), [alive, owner, notification](const HostPointer& host, const QJsonObject& body) {
                const ulvo::refptr<LibrarianController> context = owner.lock();
                if (!context)
                    return;
                QMetaObject::invokeMethod(
                    context.get(),
                    [alive, notification, host, body] {
                        if (const std::shared_ptr<RemoteLibrarianObserver*> self = alive.lock())
                            (*self)->remoteListChanged(notification, host, body);
                    },
                    Qt::AutoConnection);
            }));
    }
    subscribe(*channel, LibraryBroadcastEvents::kListTitleChanged, &RemoteLibrarianObserver::remoteListTitleChanged);
}

RemoteLibrarianObserver::~RemoteLibrarianObserver()
{
    m_alive.reset();
    if (const ulvo::refptr<BroadcastController> channel = m_channel.lock())
        for (const int id : m_subscriptions)
            channel->disconnect(id);
}

void RemoteLibrarianObserver::subscribe(BroadcastController& channel, const char* event, Handler handler)
{
    const std::weak_ptr<RemoteLibrarianObserver*> alive = m_alive;
    const ulvo::weakptr<LibrarianController> owner = m_controller;
    // Posted to the controller's thread (at once when already there), with
    // the controller as context; nothing runs once this observer is gone.
    m_subscriptions.push_back(channel.connectToId(
        QLatin1String(event), [alive, owner, handler](const HostPointer& host, const QJsonObject& body) {
            const ulvo::refptr<LibrarianController> context = owner.lock();
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context.get(),
                [alive, handler, host, body] {
                    if (const std::shared_ptr<RemoteLibrarianObserver*> self = alive.lock())
                        ((**self).*handler)(host, body);
                },
                Qt::AutoConnection);
        }));
}

std::shared_ptr<librarian::Database> RemoteLibrarianObserver::libraryByUuid(
    const librarian::Librarian& librarian, const std::string& uuid)
{
    if (uuid.empty())
        return nullptr;
    if (std::shared_ptr<librarian::Database> database = librarian.getDatabaseByMetaDataDatabaseUuid(uuid))
        return database;
    // The performance-data event names the library by that database's uuid.
    for (const std::shared_ptr<librarian::Database>& database : librarian.getAllDatabases()) {
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database ? database->getDatabaseConnectionPerformanceData() : nullptr;
        if (connection && connection->getUuid() == uuid)
            return database;
    }
    return nullptr;
}

void RemoteLibrarianObserver::trackEvent(
    const QJsonObject& body, DelayedNotification& batch, DelayedNotification::Notify notify)
{
    const QString uuid = textOf(body, "databaseUuid");
    const std::optional<long long> id = decimalId(textOf(body, "trackId"));
    if (uuid.isEmpty() || !id || !m_librarian)
        return;
    const std::shared_ptr<librarian::Database> database = libraryByUuid(*m_librarian, uuid.toStdString());
    if (!database)
        return;
    const long long universalId = database->convertIdToUniversalId(*id);
    if (universalId == librarian::Librarian::kInvalidTrackId)
        return;
    std::array<qint64, 4> loaded {};
    loaded.fill(librarian::Librarian::kInvalidTrackId);
    if (const ulvo::refptr<LibrarianController> controller = m_controller.lock())
        loaded = controller->loadedTracksUniversalIds();
    // A track on a deck is shown now; the others wait for the batch.
    if (std::find(loaded.begin(), loaded.end(), universalId) != loaded.end())
        ((*m_librarian).*notify)(universalId, true);
    else
        batch.notify(m_librarian, universalId);
}

void RemoteLibrarianObserver::remoteTrackChanged(const HostPointer&, const QJsonObject& body)
{
    trackEvent(body, m_trackBatch, &librarian::Librarian::notifyTrackChangeObserversTrackChanged);
}

void RemoteLibrarianObserver::remotePerformanceDataChanged(const HostPointer&, const QJsonObject& body)
{
    trackEvent(body, m_performanceDataBatch, &librarian::Librarian::notifyPerformanceDataChangeObservers);
}

void RemoteLibrarianObserver::remoteDeviceEjected(const HostPointer& host, const QJsonObject& body)
{
    const QString name = textOf(body, "deviceName");
    if (name.isEmpty() || !host)
        return;
    // The drive is the peer's own, named by the connection the broadcast
    // came over, and its name one folder below the peer's root.
    const std::optional<QString> path
        = m_gate->notePeerEjection(host->getUuid().toString(QUuid::WithoutBraces), name, host->isConnected());
    if (!path) {
        qCWarning(log_vantor_database) << "Refused a peer's ejection of the drive" << name
                                       << "(no folder name, or the peer is not connected)";
        return;
    }
    qCInfo(log_vantor_database).noquote() << *path << "was ejected on the remote";
    if (const ulvo::refptr<LibrarianController> controller = m_controller.lock())
        controller->stopUsageOfDevice(*path);
}

void RemoteLibrarianObserver::remoteListChanged(
    BroadcastListInfo::NotificationType type, const HostPointer&, const QJsonObject& body)
{
    const BroadcastListInfo info(body);
    if (!info.isValid() || !m_librarian)
        return;
    if (type == BroadcastListInfo::Changed && !info.path().empty()) {
        m_librarian->notifyListChangeObserversTrackNumberChanged(info.path(), info.listType(), 0, true);
        return;
    }
    if (type == BroadcastListInfo::Removed) {
        // Told whether or not that library is open here.
        librarian::List removed;
        (void)removed.setPath(info.path());
        removed._type.setValue(int(info.listType()));
        if (const std::shared_ptr<librarian::Database> database = libraryByUuid(*m_librarian, info.databaseUuid()))
            removed.setDatabase(database);
        m_librarian->notifyListStructureObservers(
            [&removed](librarian::ListStructureObserver& observer) { observer.onListRemoved(removed, true); }, 0);
        return;
    }
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs)
        return;
    const std::shared_ptr<librarian::Database> database = libraryByUuid(*m_librarian, info.databaseUuid());
    if (!database)
        return;
    std::shared_ptr<librarian::List> list;
    if (info.listId() == librarian::Librarian::kInvalidListId) {
        const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceOfDatabase(*database);
        auto found = std::make_shared<librarian::List>();
        if (device
            && m_librarian->getListByListPathOfDevice(
                   device, info.listType(), info.path(), int(database->getDatabaseType()), *found)
                == librarian::Ok)
            list = std::move(found);
    } else {
        const long long uniqueId = database->convertIdToUniqueListId(info.listId(), info.listType());
        if (uniqueId != librarian::Librarian::kInvalidListId)
            list = m_librarian->getListByUniqueListId(uniqueId);
    }
    if (!list)
        return;
    jobs->enqueueJob(new NotifyRemoteListChangedJob(m_librarian, list, type), QLatin1String(kNotifyJobTitle),
        QString::fromLatin1(JobController::kIconDefault), false, false);
}

void RemoteLibrarianObserver::remoteListTitleChanged(const HostPointer&, const QJsonObject& body)
{
    const QString uuid = textOf(body, "databaseUuid");
    const std::optional<long long> listId = decimalId(textOf(body, "listId"));
    bool typeOk = false;
    const int listType = textOf(body, "listType").toInt(&typeOk);
    if (uuid.isEmpty() || !listId || !typeOk || !m_librarian)
        return;
    const std::shared_ptr<librarian::Database> database = libraryByUuid(*m_librarian, uuid.toStdString());
    if (!database)
        return;
    const long long uniqueId = database->convertIdToUniqueListId(*listId, librarian::EListType(listType));
    if (uniqueId == librarian::Librarian::kInvalidListId)
        return;
    const std::shared_ptr<librarian::List> list = m_librarian->getListByUniqueListId(uniqueId);
    if (!list)
        return;
    m_librarian->notifyListStructureObservers(
        [list](librarian::ListStructureObserver& observer) { observer.onListTitleChanged(*list, true); }, 0);
}
