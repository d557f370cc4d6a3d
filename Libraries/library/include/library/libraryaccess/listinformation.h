#pragma once
// The answers of the list operations to the list controllers: where tracks
// went in a playlist, and which list a rename or move touched.

#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

// Tracks added to a playlist: the playlist's unique id, the position given
// to the addition (-1: at the end) and the number of track ids given.
class PlaylistInformation
{
public:
    PlaylistInformation() = default;
    explicit PlaylistInformation(std::int64_t playlistId)
        : m_playlistId(playlistId)
    {
    }
    PlaylistInformation(std::int64_t playlistId, int position, int count)
        : m_playlistId(playlistId)
        , m_position(position)
        , m_count(count)
    {
    }

    // Whether it names a list (a failed addition names none).
    bool isValid() const { return m_playlistId != -1; }
    std::int64_t getPlaylistId() const { return m_playlistId; }
    int getPosition() const { return m_position; }
    int getInsertIndex() const { return m_position; }
    int getCount() const { return m_count; }
    int getNumberOfTracks() const { return m_count; }

    bool operator==(const PlaylistInformation& other) const
    {
        return m_playlistId == other.m_playlistId && m_position == other.m_position && m_count == other.m_count;
    }
    bool operator!=(const PlaylistInformation& other) const { return !(*this == other); }

private:
    std::int64_t m_playlistId = -1; // the library's invalid list id
    int m_position = -1;
    int m_count = 0;
};

// A list named by its source (a device path, the merged tree's marker or
// empty), its path of titles and its title; invalid when the operation failed.
class ListInformation
{
public:
    ListInformation() = default;
    ListInformation(QString source, QStringList path, bool valid)
        : m_valid(valid)
        , m_source(std::move(source))
        , m_path(std::move(path))
    {
    }
    ListInformation(QString source, QStringList path, QString title, bool valid)
        : m_valid(valid)
        , m_source(std::move(source))
        , m_path(std::move(path))
        , m_title(std::move(title))
    {
    }

    bool isValid() const { return m_valid; }
    const QString& getSource() const { return m_source; }
    const QStringList& getPath() const { return m_path; }
    const QString& getTitle() const { return m_title; }

    bool operator==(const ListInformation& other) const
    {
        return m_valid == other.m_valid && m_source == other.m_source && m_path == other.m_path
            && m_title == other.m_title;
    }
    bool operator!=(const ListInformation& other) const { return !(*this == other); }

private:
    bool m_valid = false;
    QString m_source;
    QStringList m_path;
    QString m_title;
};

// A playlist renamed: its unique id and new title; invalid when the rename failed.
struct PlaylistRenamingInformation {
    PlaylistRenamingInformation() = default;
    PlaylistRenamingInformation(std::int64_t id, QString title, bool isValid)
        : playlistId(id)
        , newTitle(std::move(title))
        , valid(isValid)
    {
    }
    // The stored flag: a real id does not make a failed rename valid.
    bool isValid() const { return valid; }
    std::int64_t getPlaylistId() const { return playlistId; }
    const QString& getNewTitle() const { return newTitle; }

    std::int64_t playlistId = -1; // the library's invalid list id
    QString newTitle;
    bool valid = false;
};

Q_DECLARE_METATYPE(PlaylistInformation)
Q_DECLARE_METATYPE(ListInformation)
Q_DECLARE_METATYPE(PlaylistRenamingInformation)
