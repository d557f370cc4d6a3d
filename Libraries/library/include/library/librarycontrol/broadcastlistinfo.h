#pragma once
// The events of the library broadcasts between peers, and the identity of a
// list as list events carry it: the uuid of the library's metadata database,
// the list's row id there (a decimal text), its path and its type (a
// number), each left out when not known.

#include "librarian/listtype.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
class List;
} // namespace librarian

namespace LibraryBroadcastEvents
{
inline constexpr const char* kTrackChanged = "engine.track.changed";
inline constexpr const char* kPerformanceDataChanged = "engine.performanceData.changed";
inline constexpr const char* kDeviceEjected = "engine.device.ejected";
inline constexpr const char* kListAdded = "engine.list.added";
inline constexpr const char* kListChanged = "engine.list.changed";
inline constexpr const char* kListRemoved = "engine.list.removed";
inline constexpr const char* kListReordered = "engine.list.reordered";
inline constexpr const char* kListTitleChanged = "engine.list.title.changed";

// The body of a track or performance-data event: both members strings.
QJsonObject trackBody(const QString& databaseUuid, long long trackId);
} // namespace LibraryBroadcastEvents

class BroadcastListInfo
{
public:
    // Each selects the event of a list broadcast (eventName).
    enum NotificationType : int { Added = 0, Changed = 1, Removed = 2, Reordered = 3 };

    BroadcastListInfo() = default;
    // The identity of a stored list; not valid when the list, its library
    // or the library's metadata database cannot be found.
    BroadcastListInfo(const std::shared_ptr<librarian::Librarian>& librarian, long long uniqueListId);
    // A list known by its path; valid, without a row id.
    BroadcastListInfo(std::vector<std::string> path, librarian::EListType type, std::string databaseUuid);
    // A received body: list id and type as strings or numbers. Not valid
    // when either does not read as a decimal number.
    explicit BroadcastListInfo(const QJsonObject& body);

    // The body; an empty object when not valid.
    QJsonObject toJson() const;
    static QString eventName(NotificationType type);
    // A string as it is; a number in fixed notation without decimals
    // (12.7 gives "13"); anything else empty.
    static QString jsonIntValueToString(const QJsonValue& value);

    bool isValid() const noexcept { return m_valid; }
    const std::string& databaseUuid() const noexcept { return m_databaseUuid; }
    long long listId() const noexcept { return m_listId; }
    const std::vector<std::string>& path() const noexcept { return m_path; }
    librarian::EListType listType() const noexcept { return m_listType; }

private:
    std::string m_databaseUuid;
    long long m_listId = -1;
    std::vector<std::string> m_path;
    librarian::EListType m_listType = librarian::EListType(0);
    bool m_valid = false;
};
