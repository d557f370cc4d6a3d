#include "network/player/broadcastcontroller.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_broadcast)

BroadcastController::BroadcastController(StateNode* parent, StateMap* map, QObject* qtParent)
    : QObject(qtParent)
    , StateNode(parent, "Broadcast", map, parent != nullptr)
{
    // Always sent: the same broadcast twice goes out twice.
    m_send = registerProperty(kSendPropertyName, StringTranslator::createInitialState(std::string(), true), Observe);
}

BroadcastController::~BroadcastController()
{
    if (m_send)
        m_send->removeObserver(this);
}

void BroadcastController::setSender(std::shared_ptr<BroadcastSender> sender)
{
    const std::lock_guard<std::mutex> lock(m_senderMutex);
    m_sender = std::move(sender);
}

void BroadcastController::sendBroadcast(const QString& eventName, const QJsonObject& object)
{
    deliver(QJsonDocument(QJsonObject { { eventName, object } }).toJson(QJsonDocument::Compact));
}

void BroadcastController::stateChanged(Property* property)
{
    if (property != m_send.get() || property->stateType() != StringTranslator::kStateType)
        return;
    const QString text = StringTranslator::stringFromState(property->state());
    if (!text.isEmpty())
        deliver(text.toUtf8());
}

void BroadcastController::deliver(const QByteArray& message)
{
    std::shared_ptr<BroadcastSender> sender;
    {
        const std::lock_guard<std::mutex> lock(m_senderMutex);
        sender = m_sender;
    }
    if (sender)
        sender->sendLibraryBroadcast(message);
}

std::vector<LibraryBroadcast> BroadcastController::parseBroadcast(const QByteArray& message)
{
    std::vector<LibraryBroadcast> events;
    if (message.size() > kMaximumMessageBytes)
        return events;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return events;
    const QJsonObject root = document.object();
    for (auto it = root.constBegin(); it != root.constEnd() && events.size() < std::size_t(kMaximumEvents); ++it)
        if (it.value().isObject())
            events.push_back({ it.key(), it.value().toObject() });
    return events;
}

void BroadcastController::receiveBroadcast(const QString& connectionId, const QByteArray& message, bool knownPeer)
{
    const std::vector<LibraryBroadcast> events = parseBroadcast(message);
    if (events.empty()) {
        // A peer repeating junk is told of once, not once a message.
        if (m_malformedDropped.fetch_add(1, std::memory_order_relaxed) == 0)
            qCWarning(log_vantor_broadcast) << "Dropped a malformed library broadcast of" << message.size()
                                            << "bytes from" << connectionId << "(later ones are dropped silently)";
        return;
    }
    for (const LibraryBroadcast& event : events)
        emit broadcastReceived(connectionId, event.eventName, event.object, knownPeer);
}
