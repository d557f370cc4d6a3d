#pragma once
// The library broadcasts between networked players, over the exchange's
// service "Broadcast": the node "Broadcast" whose string property "Send"
// takes the text of one broadcast to send (a JSON object with one member
// naming the event, e.g. { "engine.device.ejected": { "deviceName": "USB" } }),
// and the reader of the broadcasts peers send, handed to the subscribers of
// their event.
//
// Every broadcast leaves as compact JSON with sorted members, the same bytes
// to every connected peer that offers the service, queued to the exchange's
// thread (a send never waits for the network). Peers' packets are read on
// the controller's thread; subscribers are called there, on a copy of the
// subscription list taken under the lock, so a subscriber may send,
// subscribe or unsubscribe. Sending and subscribing work from any thread.

#include "network/exchange/host.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ulvoNetworkExchange
{
class HostEnumerator;
}

// One broadcast: its event and its body.
struct LibraryBroadcast {
    QString eventName;
    QJsonObject object;
};

class BroadcastController : public QObject, public StateNode
{
    Q_OBJECT

public:
    // A subscriber: the peer the broadcast came from and the event's body.
    using Callback = std::function<void(const ulvo::refptr<ulvoNetworkExchange::Host>&, const QJsonObject&)>;

    // Texts longer than this are refused unread (a packet of the exchange is
    // smaller anyway); the JSON reader bounds the nesting.
    // An envelope holds exactly one event.
    static constexpr int kMaximumMessageBytes = 64 * 1024;
    static constexpr char kSendPropertyName[] = "Send";

    // The exchange's service the broadcasts travel over: "Broadcast".
    static QString serviceName();

    // The node "Broadcast" under `parent` ("/Client/Broadcast"). With a null
    // network nothing is sent and nothing arrives.
    BroadcastController(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network, StateNode* parent,
        StateMap* map, QObject* qtParent = nullptr);
    ~BroadcastController() override;

    // Subscribes to an event; the id counts from 0 and is never reused.
    int connectToId(const QString& eventName, Callback callback);
    // Ends every subscription with that id (none: nothing happens).
    void disconnect(int id);

    // Sends { broadcastId: data } to every peer. Any thread.
    Q_INVOKABLE void sendBroadcast(const QString& broadcastId, const QJsonObject& data);
    // The bytes that go out for { broadcastId: data }.
    static QByteArray envelope(const QString& broadcastId, const QJsonObject& data);

    // The event of an envelope: exactly one member with a non-empty name
    // whose value is an object. False (and `body` untouched) otherwise.
    static bool parseBroadcast(const QJsonObject& envelope, QString& event, QJsonObject& body);
    // The broadcast of a text, bounded in size; none for a malformed one,
    // with the reason in `error` (the JSON reader's text, or empty when the
    // JSON is well formed but no broadcast).
    static std::optional<LibraryBroadcast> readBroadcast(const QByteArray& message, QString* error = nullptr);
    // What a writer chose (spacing, member order) as the bytes that go out;
    // empty for a text that is no broadcast.
    static QByteArray normalise(const QByteArray& message);

    // A peer's packet: handed to the subscribers of its event and signalled
    // (broadcastReceived); a malformed one is dropped with a warning. On the
    // controller's thread.
    void receiveBroadcast(const ulvo::refptr<ulvoNetworkExchange::Host>& host, const QByteArray& message);

    void stateChanged(Property* property) override;

signals:
    // Every broadcast received (after the subscribers): the peer's uuid in
    // brace form, the event and its body.
    void broadcastReceived(QString peerId, QString eventName, QJsonObject object);

public slots:
    void onHostAdded(const ulvo::refptr<ulvoNetworkExchange::Host>& host);
    void onHostRemoved(const ulvo::refptr<ulvoNetworkExchange::Host>& host);
    // Reads the packets waiting at a peer's service.
    void onReadyRead(const ulvo::refptr<ulvoNetworkExchange::Service>& service);

private:
    struct Subscription {
        int id;
        std::shared_ptr<const Callback> callback;
    };
    // The peers' warnings are logged at most this often in full (the rest
    // are counted and told once a second) so a peer cannot flood the log.
    bool admitWarning();

    mutable std::mutex m_mutex; // guards m_hosts, m_subscriptions and m_nextId
    std::vector<ulvo::refptr<ulvoNetworkExchange::Host>> m_hosts;
    std::map<QString, std::vector<Subscription>> m_subscriptions;
    int m_nextId = 0;
    // The reading connection of each listed host's service, and the service,
    // held until that connection is cut: a service goes on the exchange's
    // side, and cutting a connection reads its sender (controller's thread).
    struct Reader {
        QMetaObject::Connection connection;
        ulvo::refptr<ulvoNetworkExchange::Service> service;
    };
    // Cuts a reader's connection, then lets go of its service.
    static void cut(Reader& reader);
    std::map<const ulvoNetworkExchange::Host*, Reader> m_readers;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_enumerator;
    ulvo::refptr<Property> m_send;
    // Peer warnings in the current second and when it began (controller's thread).
    qint64 m_warningSecond = -1;
    int m_warningsThisSecond = 0;
    int m_warningsSuppressed = 0;
};
