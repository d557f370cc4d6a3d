#pragma once
// The library broadcasts between networked players: the node "Broadcast"
// whose string property "Send" takes the text of one broadcast to send (a
// JSON object naming the event, e.g. { "engine.device.ejected":
// { "deviceName": "USB" } }), and the reader of the broadcasts peers send.
// What carries the texts to the peers is handed in as a sender; without one
// nothing leaves this computer. Sending and receiving work from any thread.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// What carries a broadcast text to the peers (any thread).
class BroadcastSender
{
public:
    virtual ~BroadcastSender() = default;
    virtual void sendLibraryBroadcast(const QByteArray& message) = 0;
};

// One broadcast read from a peer's text: the event and its object.
struct LibraryBroadcast {
    QString eventName;
    QJsonObject object;
};

class BroadcastController : public QObject, public StateNode
{
    Q_OBJECT

public:
    // Texts longer than this are refused unread, and their events at most
    // kMaximumEvents per text are read.
    static constexpr int kMaximumMessageBytes = 64 * 1024;
    static constexpr int kMaximumEvents = 16;
    static constexpr char kSendPropertyName[] = "Send";

    // The node "Broadcast" under `parent` ("/Client/Broadcast").
    BroadcastController(StateNode* parent, StateMap* map, QObject* qtParent = nullptr);
    ~BroadcastController() override;

    void setSender(std::shared_ptr<BroadcastSender> sender);
    // Sends { eventName: object } as one broadcast.
    void sendBroadcast(const QString& eventName, const QJsonObject& object);
    // A peer's broadcast text arrived: each event of it is signalled
    // (broadcastReceived); a text that is too long, not a JSON object or
    // holds no event object is dropped with a warning. `connectionId` is the
    // transport's id of the connection the bytes came over (the peer's uuid
    // as the exchange authenticated it), never an id read from the text;
    // `knownPeer` whether the exchange knows that peer.
    void receiveBroadcast(const QString& connectionId, const QByteArray& message, bool knownPeer);
    // The events of a broadcast text (none for a malformed one).
    static std::vector<LibraryBroadcast> parseBroadcast(const QByteArray& message);

    void stateChanged(Property* property) override;

signals:
    // `peerId`: the connection id the text came over; `knownPeer` whether the
    // exchange knows that peer.
    void broadcastReceived(QString peerId, QString eventName, QJsonObject object, bool knownPeer);

private:
    std::atomic<unsigned> m_malformedDropped { 0 };
    void deliver(const QByteArray& message);

    ulvo::refptr<Property> m_send;
    mutable std::mutex m_senderMutex;
    std::shared_ptr<BroadcastSender> m_sender;
};
