// Reading a deck-set state file (".jclipset", ".jdrumset") into a track record.
#include "libjobs/adding/addtracksjob.h"

#include "libjobs/libjobslogging.h"

#include "library/libraryaccess/trackfilereader.h"
#include "library/librarycontrol/librariancollectionmodel.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>

namespace
{

// State files larger than this are not read as sets.
constexpr std::int64_t kMaximumStateFileSize = 16 * 1024 * 1024;

constexpr int kClipSetTrackType = 3;
constexpr int kDrumSetTrackType = 2;

bool endsWith(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// 00:00 local time on the date.
long long localMidnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

// The whole file, or nothing when it cannot be read or is too large to be a set.
std::optional<QByteArray> readStateFile(ulvoFile& file, const std::string& path)
{
    const std::int64_t length = file.length();
    if (length < 0 || length > kMaximumStateFileSize) {
        qCWarning(log_libjobs) << "Deck set state file not read (larger than 16 MiB):" << QString::fromStdString(path);
        return std::nullopt;
    }
    QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
    const std::int64_t read = length > 0 ? file.readAt(bytes.data(), length, 0) : 0;
    bytes.truncate(static_cast<int>(std::max<std::int64_t>(read, 0)));
    return bytes;
}

QJsonObject objectAt(const QJsonObject& parent, const char* key)
{
    return parent.value(QLatin1String(key)).toObject();
}

} // namespace

bool AddTracksJob::fillTrackFromDeckSetJson(
    librarian::Librarian& librarian, librarian::Track& track, const std::string& path)
{
    const bool clipSet = endsWith(path, ".jclipset");
    const std::shared_ptr<ulvoFileFactory> files = librarian.getFileFactory();
    ulvo::refptr<ulvoFile> file = files ? files->createFile(path, false) : ulvo::refptr<ulvoFile>();
    if (!file || !file->open(ulvoFile::in | ulvoFile::binary))
        return false;

    track._path.setValue(path);
    track._id.setNull();
    track._filename.setValue(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    const long long created = TrackFileReader::dateCreated(path);
    track._dateCreated.setValue(localMidnight(QDateTime::fromSecsSinceEpoch(created).date()));
    track._dateImported.setValue(localMidnight(QDateTime::currentDateTimeUtc().date()));

    const std::optional<QByteArray> bytes = readStateFile(*file, path);
    file->close();
    if (!bytes)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const QJsonObject root = document.object();
    if (root.isEmpty())
        return false;
    const QJsonObject data = objectAt(root, "data");
    if (data.isEmpty())
        return false;
    const QJsonObject deck = objectAt(data, clipSet ? "Sampler" : "ZIR");
    track._trackType.setValue(clipSet ? kClipSetTrackType : kDrumSetTrackType);
    track._fileExtension.setValue(clipSet ? LibrarianCollectionModel::kTrackTypeRoleClipSetAsString
                                          : LibrarianCollectionModel::kTrackTypeRoleDrumSetAsString);
    if (deck.isEmpty())
        return false;
    const QJsonObject children = objectAt(deck, "children");
    if (children.isEmpty())
        return false;
    if (const QJsonObject tempo = objectAt(children, "BaseTempo"); !tempo.isEmpty())
        track._bpmAnalyzed.setValue(tempo.value(QLatin1String("value")).toDouble(0.0));
    if (const QJsonObject artist = objectAt(children, "SetArtist"); !artist.isEmpty())
        track._artist.setValue(artist.value(QLatin1String("string")).toString().toStdString());
    if (const QJsonObject title = objectAt(children, "SetName"); !title.isEmpty())
        track._title.setValue(title.value(QLatin1String("string")).toString().toStdString());
    return true;
}
