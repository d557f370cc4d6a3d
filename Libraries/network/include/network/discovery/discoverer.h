#pragma once
// LAN discovery as the rest of the program sees it: the program's persistent
// network identity, a thread of its own ("Network Discovery Thread") that
// greets peers and listens for theirs, and the hosts found, reported as
// added and removed on the thread that owns the discoverer.

#include "network/discovery/host.h"
#include "network/discovery/receiver.h"

#include "ulvo/refcounted.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUuid>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ulvoDiscoverer
{

class HostController;
class Receiver;
class Sender;

class AbstractDiscoverer : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    ~AbstractDiscoverer() override = default;

    // May be called from any thread.
    virtual QList<ulvo::weakptr<Host>> getHosts() const = 0;
    virtual void start(quint16 maintenancePort) = 0;
    virtual void stop() = 0;
    // May be called from any thread.
    virtual QUuid getUuid() const = 0;

signals:
    void hostAdded(ulvo::refptr<ulvoDiscoverer::Host> host);
    void hostRemoved(ulvo::refptr<ulvoDiscoverer::Host> host);
};

class Discoverer;

class DiscovererThread : public QThread
{
    Q_OBJECT
public:
    explicit DiscovererThread(Discoverer* discoverer);
    ~DiscovererThread() override;

    // Blocks until init has finished.
    void waitForLife();
    // The host controller; empty while the thread does not run.
    std::shared_ptr<HostController> hostController() const;

public slots:
    // Builds controller, receiver and sender and greets (on the thread, at its start).
    void init();
    // Drops them again, without a farewell (on the thread, at its end).
    void deinit();

private:
    Discoverer* const m_discoverer;
    mutable std::mutex m_mutex;
    std::condition_variable m_lifeCondition;
    bool m_setUpDone = false;
    std::shared_ptr<HostController> m_hostController;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<Sender> m_sender;
};

class Discoverer : public AbstractDiscoverer
{
    Q_OBJECT
public:
    // The settings key of the persistent network uuid.
    static constexpr const char* kUuidSettingsValue = "NetworkUuid";

    // With `temporaryUuid` every run gets a new uuid and the settings store
    // is neither read nor written. Greetings go to `discoveryPort` and the
    // peers' are heard there.
    Discoverer(bool temporaryUuid, QString organizationName, QString applicationName, QString applicationVersion,
        QString productCode, quint16 discoveryPort = Receiver::kDefaultListenPort);
    // Stops, then stores the uuid.
    ~Discoverer() override;

    QList<ulvo::weakptr<Host>> getHosts() const override;
    // Runs the discovery thread; returns once the first greeting went out.
    // Starting a running discoverer ends the program.
    void start(quint16 maintenancePort) override;
    // Ends the discovery thread and waits for it.
    void stop() override;
    QUuid getUuid() const override { return m_uuid; }

    QString organizationName() const { return m_organizationName; }
    QString applicationName() const { return m_applicationName; }
    QString applicationVersion() const { return m_applicationVersion; }
    QString productCode() const { return m_productCode; }
    quint16 maintenancePort() const { return m_maintenancePort; }
    quint16 discoveryPort() const { return m_discoveryPort; }

private:
    QUuid loadUuid() const;
    void storeUuid() const;

    const bool m_temporaryUuid;
    const QString m_organizationName;
    const QString m_applicationName;
    const QString m_applicationVersion;
    const QString m_productCode;
    const quint16 m_discoveryPort;
    const QUuid m_uuid;
    quint16 m_maintenancePort = 0;
    std::unique_ptr<DiscovererThread> m_thread;
};

ulvo::refptr<AbstractDiscoverer> create(bool temporaryUuid, QString organizationName, QString applicationName,
    QString applicationVersion, QString productCode, quint16 discoveryPort = Receiver::kDefaultListenPort);

// Lets host references travel through queued connections; call once before
// any discoverer starts.
void registerMetaTypes();

} // namespace ulvoDiscoverer
