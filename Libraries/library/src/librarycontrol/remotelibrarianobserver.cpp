#include "library/librarycontrol/remotelibrarianobserver.h"

#include "library/librarycontrol/librariancontroller.h"

#include "network/player/broadcastcontroller.h"

RemoteLibrarianObserver::RemoteLibrarianObserver(ulvo::weakptr<LibrarianController> controller,
    const ulvo::refptr<BroadcastController>& broadcasts, PeerEjectionGate::Clock clock)
    : m_controller(std::move(controller))
    , m_gate(std::make_shared<PeerEjectionGate>(std::move(clock)))
{
    const ulvo::refptr<LibrarianController> context = m_controller.lock();
    if (!broadcasts || !context)
        return;
    // Queued to the controller's thread, with the controller as context: the
    // receiving thread only posts, and nothing runs once the controller is
    // gone. The handler holds no reference to this observer.
    m_connection = QObject::connect(
        broadcasts.get(), &BroadcastController::broadcastReceived, context.get(),
        [controller = m_controller](const QString& peerId, const QString& eventName, const QJsonObject& object,
            bool knownPeer) { onBroadcast(controller, peerId, eventName, object, knownPeer); },
        Qt::QueuedConnection);
}

RemoteLibrarianObserver::~RemoteLibrarianObserver()
{
    QObject::disconnect(m_connection);
}

void RemoteLibrarianObserver::onBroadcast(const ulvo::weakptr<LibrarianController>& controller, const QString& peerId,
    const QString& eventName, const QJsonObject& object, bool knownPeer)
{
    if (eventName != QLatin1String(kDeviceEjectedEvent))
        return;
    const QJsonValue name = object.value(QStringLiteral("deviceName"));
    if (!name.isString())
        return;
    // The controller's gate counts it and names the peer's drive.
    if (const ulvo::refptr<LibrarianController> strong = controller.lock())
        strong->onPeerDeviceEjected(peerId, name.toString(), knownPeer);
}
