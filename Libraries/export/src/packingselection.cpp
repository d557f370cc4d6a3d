// Turning a packing job's input into bundles, dropping the copies of other
// selected tracks, the files still to copy, and the look-ups of a track
// packed earlier.
#include "export/abstractpackingjob.h"

#include "libjobs/libjobslogging.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "recordsize.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/albumart.h"

#include "ulvo/checksums.h"
#include "ulvo/pathutils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>

namespace fs = std::filesystem;

namespace
{

// The database estimate of a track whose records cannot be measured.
constexpr std::int64_t kDefaultTrackDatabaseBytes = 150000;

AbstractPackingJob::TrackBundle newBundle(const QString& sourceFilePath, std::shared_ptr<librarian::Track> sourceTrack,
    std::shared_ptr<librarian::Track> destinationTrack, int position)
{
    AbstractPackingJob::TrackBundle bundle;
    bundle.sourceFilePath = sourceFilePath;
    bundle.sourceTrack = std::move(sourceTrack);
    bundle.destinationTrack = std::move(destinationTrack);
    bundle.position = position;
    return bundle;
}

float buildingProgress(std::size_t number, std::size_t count)
{
    return count ? static_cast<float>(number) / static_cast<float>(count) * 0.3f : 0.3f;
}

// Adds an index to the group of its key (groups in the order first met).
template <class Key>
void addToGroup(std::vector<std::pair<Key, std::vector<std::size_t>>>& groups, const Key& key, std::size_t index)
{
    const auto group = std::find_if(groups.begin(), groups.end(),
        [&](const std::pair<Key, std::vector<std::size_t>>& known) { return known.first == key; });
    if (group == groups.end())
        groups.emplace_back(key, std::vector<std::size_t> { index });
    else
        group->second.push_back(index);
}

} // namespace

bool AbstractPackingJob::prepareCopiedTracksFolder(const DatabasePointer& database)
{
    if (!database || database->getPathToDatabase().empty())
        return false;
    m_databasePath = QString::fromStdString(database->getPathToDatabase());
    m_copiedTracksFolder = m_databasePath + PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation;
    m_copiedTracksFolder.replace(QStringLiteral("//"), QStringLiteral("/"));
    return true;
}

void AbstractPackingJob::findTracksToPack(
    const LibrarianPointer& librarian, const QStringList& files, const DatabasePointer& database)
{
    m_bundles.reserve(static_cast<std::size_t>(files.size()));
    // In batches: each library answers a batch's paths in one statement
    // (nothing is written meanwhile, so each answers as it would alone).
    const auto count = static_cast<std::size_t>(files.size());
    for (std::size_t first = 0; first < count; first += kLookupBatch) {
        if (aborted())
            return;
        const std::size_t end = std::min(count, first + kLookupBatch);
        std::vector<std::string> paths;
        for (std::size_t i = first; i < end; ++i)
            paths.push_back(files[static_cast<int>(i)].toStdString());
        std::vector<TrackPointer> sources = librarian->findTracksByPathsInAllDatabases(paths);
        std::vector<QString> unknown;
        for (std::size_t k = 0; k < sources.size(); ++k)
            if (!sources[k])
                unknown.push_back(files[static_cast<int>(first + k)]);
        std::vector<TrackPointer> packed = findTracks(unknown, database);
        std::vector<TrackPointer> copies = findCopiedTracks(sources, database);
        auto nextPacked = packed.begin();
        for (std::size_t k = 0; k < sources.size(); ++k) {
            TrackPointer destination = sources[k] ? std::move(copies[k]) : std::move(*nextPacked++);
            const auto position = static_cast<int>(first + k) + 1;
            m_bundles.push_back(
                newBundle(files[static_cast<int>(first + k)], std::move(sources[k]), std::move(destination), position));
        }
        reportProgressOf(buildingProgress(end, count));
    }
}

void AbstractPackingJob::findTracksToPack(
    const LibrarianPointer& librarian, const QVector<qint64>& universalIds, const DatabasePointer& database)
{
    std::vector<TrackPointer> tracks;
    tracks.reserve(static_cast<std::size_t>(universalIds.size()));
    for (const qint64 id : universalIds) {
        if (aborted())
            return;
        if (TrackPointer track = librarian->getTrackByUniversalId(id))
            tracks.push_back(std::move(track));
    }
    // A track of a library on the destination drive is its own destination.
    std::vector<TrackPointer> elsewhere(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const DatabasePointer own = tracks[i]->getDatabase().lock();
        if (!own || !PackingHelper::isSameOrBelow(QString::fromStdString(own->getPathToDatabase()), m_driveMountPoint))
            elsewhere[i] = tracks[i];
    }
    std::vector<TrackPointer> copies = findCopiedTracks(elsewhere, database);
    m_bundles.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TrackPointer destination = elsewhere[i] ? std::move(copies[i]) : tracks[i];
        const QString path = QString::fromStdString(tracks[i]->getAbsoluteFilePath());
        m_bundles.push_back(newBundle(path, tracks[i], std::move(destination), static_cast<int>(i) + 1));
    }
    reportProgressOf(buildingProgress(tracks.size(), tracks.size()));
}

void AbstractPackingJob::findTracksToPack(const std::vector<TrackPointer>& tracks, const DatabasePointer& database)
{
    if (aborted())
        return;
    std::vector<TrackPointer> copies = findCopiedTracks(tracks, database);
    m_bundles.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i])
            m_bundles.push_back(newBundle(QString::fromStdString(tracks[i]->getAbsoluteFilePath()), tracks[i],
                std::move(copies[i]), static_cast<int>(i) + 1));
    reportProgressOf(buildingProgress(tracks.size(), tracks.size()));
}

void AbstractPackingJob::findTracksToPack(const std::vector<TrackWithPosition>& tracks, const DatabasePointer& database)
{
    if (aborted())
        return;
    std::vector<TrackPointer> sources;
    sources.reserve(tracks.size());
    for (const TrackWithPosition& track : tracks)
        sources.push_back(track.track);
    std::vector<TrackPointer> copies = findCopiedTracks(sources, database);
    m_bundles.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (sources[i])
            m_bundles.push_back(newBundle(QString::fromStdString(sources[i]->getAbsoluteFilePath()), sources[i],
                std::move(copies[i]), static_cast<int>(tracks[i].position)));
    reportProgressOf(buildingProgress(tracks.size(), tracks.size()));
}

void AbstractPackingJob::filterTracksToPack(const LibrarianPointer& librarian)
{
    // A source that is itself a copy names its origin (library and row);
    // each library is asked for its sources in one statement per 500.
    using Row = std::pair<const librarian::Database*, long long>;
    std::vector<std::optional<Row>> origins(m_bundles.size());
    std::map<Row, int> selected;
    std::vector<std::pair<DatabasePointer, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < m_bundles.size(); ++i) {
        const TrackPointer& source = m_bundles[i].sourceTrack;
        const DatabasePointer own = source ? source->getDatabase().lock() : nullptr;
        if (!own || source->_id.isNull())
            continue;
        ++selected[Row(own.get(), source->_id.getValue())];
        addToGroup(groups, own, i);
    }
    for (const auto& [own, members] : groups) {
        if (aborted())
            return;
        const auto connection = own->getDatabaseConnectionMetaData();
        std::vector<long long> ids;
        for (const std::size_t i : members)
            ids.push_back(m_bundles[i].sourceTrack->_id.getValue());
        std::vector<librarian::CopiedTrack> rows;
        if (!connection || librarian::CopiedTrack::findAllByTrackIds(ids, *connection, rows) != librarian::Ok)
            continue;
        std::unordered_map<long long, const librarian::CopiedTrack*> byTrack;
        for (const librarian::CopiedTrack& row : rows)
            byTrack.emplace(row._trackId.getValue(), &row);
        for (const std::size_t i : members) {
            const auto found = byTrack.find(m_bundles[i].sourceTrack->_id.getValue());
            if (found == byTrack.end() || found->second->_idOfTrackInSourceDatabase.isNull())
                continue;
            if (const DatabasePointer origin
                = librarian->getDatabaseByMetaDataDatabaseUuid(found->second->_uuidOfSourceDatabase.getValue()))
                origins[i] = Row(origin.get(), found->second->_idOfTrackInSourceDatabase.getValue());
        }
    }
    // In order: a copy goes when its origin is among the tracks still selected.
    std::vector<TrackBundle> kept;
    kept.reserve(m_bundles.size());
    for (std::size_t i = 0; i < m_bundles.size(); ++i) {
        if (aborted())
            return;
        if (origins[i] && selected.count(*origins[i]) != 0 && selected[*origins[i]] > 0) {
            const TrackPointer& source = m_bundles[i].sourceTrack;
            --selected[Row(source->getDatabase().lock().get(), source->_id.getValue())];
            continue;
        }
        kept.push_back(std::move(m_bundles[i]));
        reportProgressOf(0.05f + 0.05f * static_cast<float>(kept.size()) / static_cast<float>(m_bundles.size()));
    }
    m_bundles = std::move(kept);
}

QStringList AbstractPackingJob::gatherFilePathsOfBundles()
{
    QElapsedTimer timer;
    timer.start();
    QStringList paths;
    for (const TrackBundle& bundle : m_bundles) {
        if (aborted())
            break;
        if (bundle.destinationTrack)
            paths.append(QString::fromStdString(bundle.destinationTrack->getAbsoluteFilePath()));
        else if (bundle.sourceTrack)
            paths.append(QString::fromStdString(bundle.sourceTrack->getAbsoluteFilePath()));
    }
    if (log_vantor_database_packing().isInfoEnabled())
        qCInfo(log_vantor_database_packing)
            << QStringLiteral("Took %1 ms to gather %2 file paths from Tracks").arg(timer.elapsed()).arg(paths.size());
    return paths;
}

QStringList AbstractPackingJob::selectFilesToCopy(const QStringList& files)
{
    QElapsedTimer timer;
    timer.start();
    QStringList selected;
    for (const QString& path : files) {
        if (aborted())
            break;
        if (!m_existingFiles.copyOf(path).isEmpty() || PackingHelper::isSameOrBelow(path, m_driveMountPoint))
            continue;
        selected.append(path);
    }
    if (log_vantor_database_packing().isInfoEnabled())
        qCInfo(log_vantor_database_packing)
            << QStringLiteral("Found %1 files to copy. %2 where already there. Took %3 ms to check.")
                   .arg(selected.size())
                   .arg(files.size() - selected.size())
                   .arg(timer.elapsed());
    return selected;
}

std::int64_t AbstractPackingJob::bytesUsed(const TrackPointer& track) const
{
    const DatabasePointer database = track ? track->getDatabase().lock() : nullptr;
    if (!database)
        return kDefaultTrackDatabaseBytes;
    std::int64_t total = 0;
    std::int64_t size = 0;
    const long long id = track->_id.getValue();
    if (const auto performance = database->getDatabaseConnectionPerformanceData()) {
        if (const auto code = recordsize::sizeOfRow<librarian::PerformanceData>(
                id, librarian::PerformanceData::kColumnNameId, *performance, size);
            code == librarian::Ok)
            total += size;
        else
            qCWarning(log_vantor_database_packing)
                << "Unable to get size of Performance Data. errorCode:" << static_cast<int>(code);
    }
    if (const auto metaData = database->getDatabaseConnectionMetaData()) {
        if (const auto code
            = recordsize::sizeOfRow<librarian::Track>(id, librarian::Track::kColumnNameId, *metaData, size);
            code == librarian::Ok)
            total += size;
        else
            qCWarning(log_vantor_database_packing)
                << "Unable to get size of Meta Data. errorCode:" << static_cast<int>(code);
        if (const auto code = recordsize::sizeOfRow<librarian::AlbumArt>(
                track->_idAlbumArt.getValue(), librarian::AlbumArt::kColumnNameId, *metaData, size);
            code == librarian::Ok)
            total += size;
        else
            qCWarning(log_vantor_database_packing)
                << "Unable to get size of AlbumArt. errorCode:" << static_cast<int>(code);
    }
    return total > 0 ? total : kDefaultTrackDatabaseBytes;
}

std::vector<std::int64_t> AbstractPackingJob::bytesUsedOf(const std::vector<TrackPointer>& tracks) const
{
    std::vector<std::int64_t> used(tracks.size(), 0);
    // By library, in the order first met.
    std::vector<std::pair<DatabasePointer, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const DatabasePointer database = tracks[i] ? tracks[i]->getDatabase().lock() : nullptr;
        if (!database) {
            used[i] = kDefaultTrackDatabaseBytes;
            continue;
        }
        addToGroup(groups, database, i);
    }
    for (const auto& [database, members] : groups) {
        std::vector<long long> ids;
        std::vector<long long> arts;
        for (const std::size_t i : members) {
            ids.push_back(tracks[i]->_id.getValue());
            arts.push_back(tracks[i]->_idAlbumArt.getValue());
        }
        std::unordered_map<long long, std::int64_t> performance;
        std::unordered_map<long long, std::int64_t> metaData;
        std::unordered_map<long long, std::int64_t> albumArt;
        const auto performanceConnection = database->getDatabaseConnectionPerformanceData();
        const auto metaDataConnection = database->getDatabaseConnectionMetaData();
        const bool measured = performanceConnection && metaDataConnection
            && recordsize::sizesOfRows<librarian::PerformanceData>(
                   ids, librarian::PerformanceData::kColumnNameId, *performanceConnection, performance)
                == librarian::Ok
            && recordsize::sizesOfRows<librarian::Track>(
                   ids, librarian::Track::kColumnNameId, *metaDataConnection, metaData)
                == librarian::Ok
            && recordsize::sizesOfRows<librarian::AlbumArt>(
                   arts, librarian::AlbumArt::kColumnNameId, *metaDataConnection, albumArt)
                == librarian::Ok;
        for (std::size_t k = 0; k < members.size(); ++k) {
            const std::size_t i = members[k];
            if (!measured) {
                // Track by track, each failure named.
                used[i] = bytesUsed(tracks[i]);
                continue;
            }
            const auto sizeOf = [](const std::unordered_map<long long, std::int64_t>& sizes, long long key) {
                const auto found = sizes.find(key);
                return found == sizes.end() ? std::int64_t(0) : found->second;
            };
            const std::int64_t total
                = sizeOf(performance, ids[k]) + sizeOf(metaData, ids[k]) + sizeOf(albumArt, arts[k]);
            used[i] = total > 0 ? total : kDefaultTrackDatabaseBytes;
        }
    }
    return used;
}

AbstractPackingJob::TrackPointer AbstractPackingJob::findCopiedTrack(
    const TrackPointer& source, const DatabasePointer& destination) const
{
    return findCopiedTracks({ source }, destination).front();
}

std::vector<AbstractPackingJob::TrackPointer> AbstractPackingJob::findCopiedTracks(
    const std::vector<TrackPointer>& sources, const DatabasePointer& destination) const
{
    std::vector<TrackPointer> found(sources.size());
    const auto destinationConnection = destination ? destination->getDatabaseConnectionMetaData() : nullptr;
    if (!destinationConnection)
        return found;
    // By the sources' libraries (their uuids), in the order first met.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const DatabasePointer own = sources[i] ? sources[i]->getDatabase().lock() : nullptr;
        const auto connection = own ? own->getDatabaseConnectionMetaData() : nullptr;
        if (!connection)
            continue;
        const std::string uuid = connection->getUuid();
        addToGroup(groups, uuid, i);
    }
    for (const auto& [uuid, members] : groups) {
        std::vector<long long> ids;
        for (const std::size_t i : members)
            ids.push_back(sources[i]->_id.getValue());
        std::vector<librarian::CopiedTrack> rows;
        if (librarian::CopiedTrack::findAllBySources(ids, uuid, *destinationConnection, rows) != librarian::Ok) {
            m_copiesUnread = true;
            continue;
        }
        std::unordered_map<long long, long long> copyOf;
        for (const librarian::CopiedTrack& row : rows)
            copyOf.emplace(row._idOfTrackInSourceDatabase.getValue(), row._trackId.getValue());
        for (const std::size_t i : members)
            if (const auto copy = copyOf.find(sources[i]->_id.getValue()); copy != copyOf.end())
                found[i] = destination->getTrackByUniversalId(destination->convertIdToUniversalId(copy->second));
    }
    return found;
}

AbstractPackingJob::TrackPointer AbstractPackingJob::findTrack(
    const TrackPointer& source, const DatabasePointer& destination)
{
    if (TrackPointer copy = findCopiedTrack(source, destination))
        return copy;
    return source ? findTrack(QString::fromStdString(source->getAbsoluteFilePath()), destination) : nullptr;
}

AbstractPackingJob::TrackPointer AbstractPackingJob::findTrack(const QString& path, const DatabasePointer& destination)
{
    return findTracks({ path }, destination).front();
}

std::vector<AbstractPackingJob::TrackPointer> AbstractPackingJob::findTracks(
    const std::vector<QString>& paths, const DatabasePointer& destination)
{
    std::vector<TrackPointer> found(paths.size());
    if (!destination || paths.empty())
        return found;
    std::vector<std::string> asked;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].isEmpty()) {
            asked.push_back(paths[i].toStdString());
            at.push_back(i);
        }
    std::vector<TrackPointer> byPath = destination->findTracksByPaths(asked);
    // Not known by its path: a file of the same name and size.
    std::vector<std::string> names;
    std::vector<std::pair<std::size_t, qint64>> named;
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (byPath[k]) {
            found[at[k]] = std::move(byPath[k]);
            continue;
        }
        const QFileInfo file(paths[at[k]]);
        const qint64 size = file.size(); // 0 for a missing file
        if (size <= 0 || file.fileName().isEmpty())
            continue;
        names.push_back(file.fileName().toStdString());
        named.emplace_back(at[k], size);
    }
    if (names.empty())
        return found;
    const std::vector<std::vector<TrackPointer>> candidates = destination->findAllTracksByFilenames(names);
    for (std::size_t k = 0; k < named.size(); ++k) {
        if (aborted())
            break;
        found[named[k].first] = sameFileAmong(candidates[k], named[k].second, paths[named[k].first]);
    }
    return found;
}

AbstractPackingJob::TrackPointer AbstractPackingJob::sameFileAmong(
    const std::vector<TrackPointer>& candidates, qint64 size, const QString& sourcePath)
{
    // A file of the same name and size is the same file only when its
    // content is too: the source's checksum is taken once, when needed.
    ulvoUtils::Crc32 sourceSum;
    for (const TrackPointer& candidate : candidates) {
        if (aborted())
            return nullptr;
        QFile file(QString::fromStdString(candidate->getAbsoluteFilePath()));
        if (!QFileInfo(file).isFile() || file.size() != size)
            continue;
        if (sourcePath.isEmpty())
            return candidate;
        if (sourceSum.isNull()) {
            QFile source(sourcePath);
            sourceSum = ulvoUtils::Crc32(source);
        }
        if (sourceSum.hasValue() && ulvoUtils::Crc32(file) == sourceSum)
            return candidate;
    }
    return nullptr;
}
