#include "library/librarycontrol/remotelibrariannotifier.h"

#include "library/librarycontrol/remotelibrarianobserver.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "network/player/broadcastcontroller.h"

namespace
{

QString text(const std::string& value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

// The list's path as it travels, empty when the stored text is no path.
std::vector<std::string> pathOf(const librarian::List& list)
{
    try {
        return list.getListPath();
    } catch (...) {
        return {};
    }
}

} // namespace

RemoteLibrarianNotifier::RemoteLibrarianNotifier(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::weakptr<BroadcastController> channel, std::shared_ptr<RemoteLibrarianObserver> observer)
    : m_librarian(std::move(librarian))
    , m_channel(std::move(channel))
    , m_observer(std::move(observer))
{
}

RemoteLibrarianNotifier::~RemoteLibrarianNotifier() = default;

void RemoteLibrarianNotifier::send(const QString& event, const QJsonObject& body) const
{
    if (const ulvo::refptr<BroadcastController> channel = m_channel.lock())
        channel->sendBroadcast(event, body);
}

void RemoteLibrarianNotifier::sendListContentBroadcast(
    BroadcastListInfo::NotificationType type, const BroadcastListInfo& info)
{
    if (info.isValid())
        send(BroadcastListInfo::eventName(type), info.toJson());
}

QJsonObject RemoteLibrarianNotifier::trackChangedBody(const librarian::Track& track)
{
    const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
    if (!database)
        return {};
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    QString uuid = text(connection->getUuid());
    long long id = track._id.getValue();
    // A reference names the track it stands for, in the library that holds it.
    if (track._isExternalTrack.getValue()) {
        uuid = text(track._uuidOfExternalDatabase.getValue());
        id = track._idTrackInExternalDatabase.getValue();
    }
    return LibraryBroadcastEvents::trackBody(uuid, id);
}

void RemoteLibrarianNotifier::notifyTrackChanged(long long universalId, bool flag)
{
    if (flag || !m_librarian)
        return;
    if (const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalId))
        notifyTrackChanged(*track, flag);
}

void RemoteLibrarianNotifier::notifyTrackChanged(const librarian::Track& track, bool flag)
{
    if (flag)
        return;
    const QJsonObject body = trackChangedBody(track);
    if (!body.isEmpty())
        send(QLatin1String(LibraryBroadcastEvents::kTrackChanged), body);
}

void RemoteLibrarianNotifier::notifyTrackUniversalIdChanged(long long, long long) { }

void RemoteLibrarianNotifier::notifyTracksRemoved(const std::vector<long long>&) { }

void RemoteLibrarianNotifier::notifyTrackMovedToLibrarian(long long, long long newUniversalId)
{
    std::string uuid;
    if (m_librarian)
        if (const std::shared_ptr<librarian::Database> database
            = m_librarian->getDatabaseForUniversalId(newUniversalId))
            if (const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
                = database->getDatabaseConnectionMetaData())
                uuid = connection->getUuid();
    notifyListTrackCountChanged({}, librarian::Crate, false, uuid);
}

void RemoteLibrarianNotifier::onListAdded(const librarian::List& list, bool flag)
{
    if (!flag)
        sendListContentBroadcast(BroadcastListInfo::Added, BroadcastListInfo(m_librarian, list.getUniqueId()));
}

void RemoteLibrarianNotifier::onListRemoved(const librarian::List& list, bool flag)
{
    if (flag)
        return;
    std::string uuid;
    if (const std::shared_ptr<librarian::Database> database = list.getDatabase())
        if (const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database->getDatabaseConnectionMetaData())
            uuid = connection->getUuid();
    sendListContentBroadcast(BroadcastListInfo::Removed, BroadcastListInfo(pathOf(list), list.getType(), uuid));
}

void RemoteLibrarianNotifier::onListTitleChanged(const librarian::List& list, bool flag)
{
    if (flag)
        return;
    const std::shared_ptr<librarian::Database> database = list.getDatabase();
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return;
    // The title event carries all three as strings.
    send(QLatin1String(LibraryBroadcastEvents::kListTitleChanged),
        QJsonObject { { QStringLiteral("databaseUuid"), text(connection->getUuid()) },
            { QStringLiteral("listId"), QString::number(list.getId()) },
            { QStringLiteral("listType"), QString::number(int(list.getType())) } });
}

void RemoteLibrarianNotifier::notifyListTrackCountChanged(long long uniqueListId, bool flag)
{
    if (!flag)
        sendListContentBroadcast(BroadcastListInfo::Changed, BroadcastListInfo(m_librarian, uniqueListId));
}

void RemoteLibrarianNotifier::notifyListTrackCountChanged(
    const std::vector<std::string>& listPath, librarian::EListType type, bool flag, const std::string& text)
{
    if (!flag)
        sendListContentBroadcast(BroadcastListInfo::Changed, BroadcastListInfo(listPath, type, text));
}

void RemoteLibrarianNotifier::notifyListTracksRearranged(long long uniqueListId, bool flag)
{
    if (!flag)
        sendListContentBroadcast(BroadcastListInfo::Reordered, BroadcastListInfo(m_librarian, uniqueListId));
}

void RemoteLibrarianNotifier::notifyListTracksAdded(long long, const std::vector<long long>&, int) { }

void RemoteLibrarianNotifier::notifyListOrderChanged(long long) { }
