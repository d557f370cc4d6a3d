#include "library/models/abstractcollectionmodel.h"

namespace
{

QHash<int, QByteArray> makeRoleNames()
{
    using R = AbstractCollectionModel::Roles;
    const std::pair<R, const char*> names[] = {
        { R::Song, "song" },
        { R::Artist, "artist" },
        { R::Album, "album" },
        { R::Length, "length" },
        { R::Key, "key" },
        { R::Rating, "rating" },
        { R::Comment, "comment" },
        { R::Bpm, "bpm" },
        { R::BpmAnalyzed, "analyzed" },
        { R::TrackNumber, "track" },
        { R::Genre, "genre" },
        { R::Year, "year" },
        { R::Label, "label" },
        { R::Composer, "composer" },
        { R::Remixer, "remixer" },
        { R::AlbumArt, "albumArt" },
        { R::TrackId, "trackId" },
        { R::Filename, "filename" },
        { R::Directory, "directory" },
        { R::TrackType, "trackType" },
        { R::PlayedThisSession, "playedThisSession" },
        { R::PlayedLastSession, "playedLastSession" },
        { R::TimeLastPlayed, "timeLastPlayed" },
        { R::DateCreated, "dateCreated" },
        { R::DateImported, "dateImported" },
        { R::PlayOrder, "playOrder" },
        { R::AbsolutePath, "absolutePath" },
        { R::FileMissing, "fileMissing" },
        { R::Played, "played" },
        { R::Packed, "packed" },
        { R::HasMetaDataOfPackedTrackChanged, "hasMetaDataOfPackedTrackChanged" },
        { R::HasPerformanceDataOfPackedTrackChanged, "hasPerformanceDataOfPackedTrackChanged" },
        { R::Drive, "drive" },
        { R::IsZvx7000Compatible, "isZvx7000Compatible" },
        { R::FileBytes, "fileBytes" },
    };
    QHash<int, QByteArray> hash;
    for (const auto& entry : names)
        hash.insert(int(entry.first), QByteArray(entry.second));
    return hash;
}

} // namespace

const QHash<int, QByteArray> AbstractCollectionModel::kRoleNames = makeRoleNames();

AbstractCollectionModel::AbstractCollectionModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

int AbstractCollectionModel::keyForRole(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    for (auto it = kRoleNames.cbegin(); it != kRoleNames.cend(); ++it) {
        if (it.value() == utf8)
            return it.key();
    }
    return 0;
}

QModelIndex AbstractCollectionModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex AbstractCollectionModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int AbstractCollectionModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags AbstractCollectionModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> AbstractCollectionModel::roleNames() const
{
    return kRoleNames;
}
