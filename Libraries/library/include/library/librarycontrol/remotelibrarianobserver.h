#pragma once
// Applies the library broadcasts of peers here: each of the eight events
// becomes the librarian notification a local change would raise, with the
// remote flag set (so it is never broadcast back). Tracks loaded on a deck
// are told at once, other tracks in batches of the 10 seconds after the
// first of them; lists that must be looked up first go through the job
// "Notify Remote List Changed". A peer's "engine.device.ejected" stops the
// use of the peer's drive ("net://<peer uuid>/<deviceName>") and holds local
// releases back for 2000 ms (the ejection gate).
//
// Broadcasts are handled on the librarian controller's thread (received on
// another one, they are posted there); the controller, the channel and the
// job controller are held weakly. Lookups that fail end the handling
// silently.

#include "library/librarycontrol/broadcastlistinfo.h"
#include "library/librarycontrol/peerejectiongate.h"

#include "network/exchange/host.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace librarian
{
class Database;
class Librarian;
} // namespace librarian
class BroadcastController;
class JobController;
class LibrarianController;

// Collects the universal ids of remote track changes for one librarian
// notification and delivers them together, once per window, on a pool
// thread: a single-shot timer on the owner's thread, then one pool task.
class DelayedNotification
{
public:
    using Notify = void (librarian::Librarian::*)(long long, bool);
    static constexpr std::chrono::milliseconds kWindow { 10000 };

    // `context`: the owner whose thread runs the timers (it cancels them
    // when it goes).
    DelayedNotification(Notify notify, QObject* context);
    // Pending ids are dropped; a delivery already under way finishes.
    ~DelayedNotification();
    DelayedNotification(const DelayedNotification&) = delete;
    DelayedNotification& operator=(const DelayedNotification&) = delete;

    // Queues the id; the first one of a window starts it. The owner's thread.
    void notify(const std::shared_ptr<librarian::Librarian>& librarian, long long universalId);

private:
    struct Pending;
    static void deliver(const std::shared_ptr<Pending>& pending, Notify notify);

    const Notify m_notify;
    QObject* const m_context;
    std::shared_ptr<Pending> m_pending;
};

class RemoteLibrarianObserver : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kDeviceEjectedEvent = LibraryBroadcastEvents::kDeviceEjected;
    static constexpr const char* kNotifyJobTitle = "Notify Remote List Changed";

    // Subscribes to the eight events of `channel` (none without one).
    // `clock` stands in for the steady clock of the gate (tests).
    RemoteLibrarianObserver(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::weakptr<LibrarianController> controller, const ulvo::refptr<BroadcastController>& channel,
        ulvo::weakptr<JobController> jobController, PeerEjectionGate::Clock clock = {});
    // Ends the subscriptions; pending batched ids are never delivered.
    ~RemoteLibrarianObserver() override;

    // The gate the controller's releases ask (started when this was made).
    std::shared_ptr<PeerEjectionGate> ejectionGate() const { return m_gate; }

    // The handlers, on the controller's thread.
    using HostPointer = ulvo::refptr<ulvoNetworkExchange::Host>;
    void remoteTrackChanged(const HostPointer& host, const QJsonObject& body);
    void remotePerformanceDataChanged(const HostPointer& host, const QJsonObject& body);
    void remoteDeviceEjected(const HostPointer& host, const QJsonObject& body);
    void remoteListChanged(BroadcastListInfo::NotificationType type, const HostPointer& host, const QJsonObject& body);
    void remoteListTitleChanged(const HostPointer& host, const QJsonObject& body);

    // The open library whose metadata or performance-data database reports
    // `uuid`, or null.
    static std::shared_ptr<librarian::Database> libraryByUuid(
        const librarian::Librarian& librarian, const std::string& uuid);

private:
    using Handler = void (RemoteLibrarianObserver::*)(const HostPointer&, const QJsonObject&);
    void subscribe(BroadcastController& channel, const char* event, Handler handler);
    void trackEvent(const QJsonObject& body, DelayedNotification& batch, DelayedNotification::Notify notify);

    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<LibrarianController> m_controller;
    ulvo::weakptr<BroadcastController> m_channel;
    ulvo::weakptr<JobController> m_jobController;
    std::shared_ptr<PeerEjectionGate> m_gate;
    DelayedNotification m_trackBatch;
    DelayedNotification m_performanceDataBatch;
    std::vector<int> m_subscriptions;
    // Lets the posted handlers find out whether this observer still lives.
    std::shared_ptr<RemoteLibrarianObserver*> m_alive;
};
