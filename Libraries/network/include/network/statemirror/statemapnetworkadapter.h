#pragma once
// The state mirror: two peers of the network exchange look into each other's
// state trees over the service "StateMap". Each side serves chosen properties
// of its own tree to a peer that registered for them, and keeps mirrors of
// chosen properties of the peer:
//
//   /RemoteState/<uuid>/Register        write a peer path P: mirror P
//   /RemoteState/<uuid>/Unregister      write P: stop mirroring it
//   /RemoteState/<uuid>/RemoteProperties<P>
//                                       the mirror: the peer's state of P as
//                                       compact JSON; writing it asks the
//                                       peer to set P
//
// Peers reach only what the StateMirrorAccess allows; a state for a mirror
// this side never asked for, a path not allowed or missing, a state of
// another type or no JSON state at all is refused. Each peer has at most
// kMaxMirrors mirrors and kMaxServed served properties.
//
// The adapter and its links belong to the thread that made the adapter (the
// main thread); received messages are handled there.

#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"
#include "network/statemirror/adaptermessage.h"
#include "network/statemirror/statemirroraccess.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class QTimer;
class AdapterHost;

// Reports the changes of one served property to one peer, at most once per
// requested interval (changes in between fold into one report of the state
// current at its end).
class AdapterObserver : public Property::Observer, public ulvo::refcounted
{
public:
    AdapterObserver(const ulvo::refptr<AdapterHost>& link, Property* property, int interval);
    ~AdapterObserver() override;

    void deinit();
    // Stops observing and drops a report that is due later.
    void disconnect();

    void translatorChanged(Property*, Translator*) override { }
    void stateChanged(Property* property) override;

private:
    const ulvo::weakptr<AdapterHost> m_link;
    const int m_interval;
    std::mutex m_timing; // guards m_sinceSent
    QElapsedTimer m_sinceSent;
    QTimer* m_timer = nullptr;
    ulvo::refptr<Property> m_property;
};

// The link to one peer: its node under "/RemoteState", its mirrors and the
// properties served to it.
class AdapterHost : public QObject, public StateNode
{
    Q_OBJECT
public:
    static constexpr int kMaxMirrors = 256;
    static constexpr int kMaxServed = 256;
    // Packets handled in one turn of the event loop; the rest follow in the next.
    static constexpr int kPacketsPerTurn = 256;
    // Refusals logged per peer; later ones are counted only.
    static constexpr int kLoggedRefusals = 32;

    static ulvo::refptr<AdapterHost> create(StateNode* parent, const ulvo::refptr<StateMap>& stateMap,
        ulvo::refptr<ulvoNetworkExchange::Host> host, std::shared_ptr<const StateMirrorAccess> access);
    AdapterHost(StateNode* parent, const ulvo::refptr<StateMap>& stateMap, ulvo::refptr<ulvoNetworkExchange::Host> host,
        std::shared_ptr<const StateMirrorAccess> access);
    ~AdapterHost() override;

    void init();
    void deinit();

    // Attaches to the host's "StateMap" service (any thread).
    void connectToHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host);
    // Handles the messages of one received packet.
    void processPacket(const QByteArray& packet);

    void processStateChanged(const QString& path, const QString& value);
    void processSetState(const QString& path, const QString& value);
    void processRegister(const QString& path, int interval);
    void processUnregister(const QString& path);
    void processSetRefused(const QString& path);

    void sendRegister(const QString& path);
    void sendUnregister(const QString& path);
    void sendSetState(const QString& path, const QString& value);
    void sendStateChanged(ulvo::refptr<Property> property);
    void sendSetRefused(const QString& path);

    // The mirror of peer path `path`, made when missing; null when the peer
    // has kMaxMirrors mirrors already.
    ulvo::refptr<Property> preparePropertyForRemotePath(const QString& path);
    void unPreparePropertyForRemotePath(const QString& path);
    bool hasRemotePropertyRegistered(const QString& path) const;
    bool hasLocalPropertyRegistered(const QString& fullPath) const;
    int servedCount() const;
    // Whether the link is attached to the peer's "StateMap" service.
    bool hasService() const { return bool(currentService()); }

    ulvo::refptr<ulvoNetworkExchange::Host> host() const;
    // "/RemoteState/<uuid>/RemoteProperties" followed by `path`.
    QString mirrorPath(const QString& path) const;

    void translatorChanged(Property*, Translator*) override { }
    void stateChanged(Property* property) override;

private slots:
    void onReadyRead();
    void onServiceChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onServiceBroadcast(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void createInitialState(QString propertyPath);

private:
    ulvo::refptr<ulvoNetworkExchange::Service> currentService() const;
    void send(const AdapterMessage::Message& message);
    // Logs a refused request while the peer's logged refusals last.
    void refuse(const char* what, const QString& path);
    bool onOwnThread() const;

    ulvo::refptr<ulvoNetworkExchange::Host> m_host;
    const std::shared_ptr<const StateMirrorAccess> m_access;
    mutable std::mutex m_serviceLock; // guards m_service and m_host
    ulvo::refptr<ulvoNetworkExchange::Service> m_service;
    QMetaObject::Connection m_readyReadConnection;
    QList<QMetaObject::Connection> m_hostConnections;
    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_applyingRemote { false };
    ulvo::refptr<Property> m_registerProp;
    ulvo::refptr<Property> m_unregisterProp;
    mutable std::mutex m_mirrorLock; // guards m_mirrors and m_peerStates
    std::map<QString, ulvo::refptr<Property>> m_mirrors;
    // The last state the peer reported per mirror, what a refused set of the
    // mirror goes back to.
    std::map<QString, QString> m_peerStates;
    mutable std::mutex m_servedLock; // guards m_served
    std::map<QString, ulvo::refptr<AdapterObserver>> m_served;
    std::atomic<int> m_refusals { 0 };
    std::atomic<bool> m_readScheduled { false };
};

// One per process: follows the peers that serve "StateMap" and keeps a link
// for each under "/RemoteState".
class StateMapNetworkAdapter : public QObject, public StateNode
{
    Q_OBJECT
public:
    StateMapNetworkAdapter(ulvo::refptr<StateMap> stateMap, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network,
        std::shared_ptr<const StateMirrorAccess> access = std::make_shared<StateMirrorAccess>());
    ~StateMapNetworkAdapter() override;

    static QString serviceName();

    // The link of a peer; null when there is none.
    ulvo::refptr<AdapterHost> link(const QUuid& uuid) const { return m_hosts.value(uuid); }

private slots:
    void onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    ulvo::refptr<StateMap> m_stateMap;
    const std::shared_ptr<const StateMirrorAccess> m_access;
    ulvoNetworkExchange::HostEnumerator m_enumerator;
    QMap<QUuid, ulvo::refptr<AdapterHost>> m_hosts;
};
