#pragma once
// Follows the library broadcasts of networked players for the librarian
// controller: a peer's "engine.device.ejected" holds local releases back for
// 2000 ms (the ejection gate) and stops the use of the peer's drive
// ("net://<peer id>/<deviceName>"). Broadcasts received on any thread are
// handled on the controller's thread; the controller is held weakly.

#include "library/librarycontrol/peerejectiongate.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QString>

#include <memory>

class BroadcastController;
class LibrarianController;

class RemoteLibrarianObserver
{
public:
    static constexpr const char* kDeviceEjectedEvent = "engine.device.ejected";

    // `clock` stands in for the steady clock of the gate (tests).
    RemoteLibrarianObserver(ulvo::weakptr<LibrarianController> controller,
        const ulvo::refptr<BroadcastController>& broadcasts, PeerEjectionGate::Clock clock = {});
    ~RemoteLibrarianObserver();
    RemoteLibrarianObserver(const RemoteLibrarianObserver&) = delete;
    RemoteLibrarianObserver& operator=(const RemoteLibrarianObserver&) = delete;

    // The gate the controller's releases ask (started when this was made).
    std::shared_ptr<PeerEjectionGate> ejectionGate() const { return m_gate; }

    // One broadcast of a peer (`peerId` the uuid of the connection it came
    // over, braces or not), on the controller's thread.
    static void onBroadcast(const ulvo::weakptr<LibrarianController>& controller, const QString& peerId,
        const QString& eventName, const QJsonObject& object, bool knownPeer);

private:
    ulvo::weakptr<LibrarianController> m_controller;
    std::shared_ptr<PeerEjectionGate> m_gate;
    QMetaObject::Connection m_connection;
};
