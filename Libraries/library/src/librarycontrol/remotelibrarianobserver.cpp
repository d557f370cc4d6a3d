#include "library/librarycontrol/remotelibrarianobserver.h"

#include "library/librarycontrol/librariancontroller.h"

#include "network/player/broadcastcontroller.h"

RemoteLibrarianObserver::RemoteLibrarianObserver(ulvo::weakptr<LibrarianController> controller,
    const ulvo::refptr<BroadcastController>& broadcasts, PeerEjectionGate::Clock clock)
    : m_controller(std::move(controller))
    , m_gate(std::make_shared<PeerEjectionGate>(std::move(clock)))
{
    if (broadcasts)
        // Direct: handled on the receiving thread (the gate and
        // stopUsageOfDevice take any thread).
        m_connection = QObject::connect(
            broadcasts.get(), &BroadcastController::broadcastReceived, broadcasts.get(),
            [this](const QString& senderId, const QString& eventName, const QJsonObject& object, bool knownPeer) {
                onBroadcast(senderId, eventName, object, knownPeer);
            },
            Qt::DirectConnection);
}

RemoteLibrarianObserver::~RemoteLibrarianObserver()
{
    QObject::disconnect(m_connection);
}

void RemoteLibrarianObserver::onBroadcast(
    const QString& senderId, const QString& eventName, const QJsonObject& object, bool knownPeer)
{
    if (eventName != QLatin1String(kDeviceEjectedEvent))
        return;
    const QJsonValue name = object.value(QStringLiteral("deviceName"));
    if (!name.isString())
        return;
    // The gate counts it and names the peer's drive (braces taken off).
    if (const ulvo::refptr<LibrarianController> controller = m_controller.lock())
        controller->onPeerDeviceEjected(senderId, name.toString(), knownPeer);
}
