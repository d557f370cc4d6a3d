#include "library/librarycontrol/broadcastlistinfo.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <QJsonArray>

#include <cmath>

namespace LibraryBroadcastEvents
{

QJsonObject trackBody(const QString& databaseUuid, long long trackId)
{
    return QJsonObject { { QStringLiteral("databaseUuid"), databaseUuid },
        { QStringLiteral("trackId"), QString::number(trackId) } };
}

} // namespace LibraryBroadcastEvents

namespace
{

QString text(const std::string& value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

} // namespace

BroadcastListInfo::BroadcastListInfo(const std::shared_ptr<librarian::Librarian>& librarian, long long uniqueListId)
{
    if (!librarian)
        return;
    const std::shared_ptr<librarian::List> list = librarian->getListByUniqueListId(uniqueListId);
    if (!list)
        return;
    const std::shared_ptr<librarian::Database> database = list->getDatabase();
    if (!database)
        return;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionMetaData();
    if (!connection)
        return;
    m_valid = true;
    m_listId = list->getId();
    m_listType = list->getType();
    m_databaseUuid = connection->getUuid();
}

BroadcastListInfo::BroadcastListInfo(std::vector<std::string> path, librarian::EListType type, std::string databaseUuid)
    : m_databaseUuid(std::move(databaseUuid))
    , m_path(std::move(path))
    , m_listType(type)
    , m_valid(true)
{
}

BroadcastListInfo::BroadcastListInfo(const QJsonObject& body)
{
    const QJsonValue path = body.value(QStringLiteral("path"));
    if (path.isArray())
        for (const QJsonValue& element : path.toArray())
            m_path.push_back(element.toString().toStdString());
    m_databaseUuid = body.value(QStringLiteral("databaseUuid")).toString().toStdString();
    const QString listId = jsonIntValueToString(body.value(QStringLiteral("listId")));
    const QString listType = jsonIntValueToString(body.value(QStringLiteral("listType")));
    if (!listId.isEmpty()) {
        bool ok = false;
        const long long id = listId.toLongLong(&ok);
        if (!ok)
            return;
        m_listId = id;
    }
    if (!listType.isEmpty()) {
        bool ok = false;
        const int type = listType.toInt(&ok);
        if (!ok)
            return;
        m_listType = librarian::EListType(type);
    }
    m_valid = true;
}

QJsonObject BroadcastListInfo::toJson() const
{
    QJsonObject body;
    if (!m_valid)
        return body;
    body.insert(QStringLiteral("listType"), int(m_listType));
    if (m_listId != librarian::Librarian::kInvalidListId)
        body.insert(QStringLiteral("listId"), QString::number(m_listId));
    if (!m_databaseUuid.empty())
        body.insert(QStringLiteral("databaseUuid"), text(m_databaseUuid));
    if (!m_path.empty()) {
        QJsonArray path;
        for (const std::string& level : m_path)
            path.append(text(level));
        body.insert(QStringLiteral("path"), path);
    }
    return body;
}

QString BroadcastListInfo::eventName(NotificationType type)
{
    switch (type) {
    case Added:
        return QLatin1String(LibraryBroadcastEvents::kListAdded);
    case Changed:
        return QLatin1String(LibraryBroadcastEvents::kListChanged);
    case Removed:
        return QLatin1String(LibraryBroadcastEvents::kListRemoved);
    case Reordered:
        return QLatin1String(LibraryBroadcastEvents::kListReordered);
    }
    return QString();
}

QString BroadcastListInfo::jsonIntValueToString(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return QString::number(value.toDouble(), 'f', 0);
    return QString();
}
