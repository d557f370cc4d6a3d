#include "libjobs/imports/importtracksjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <utility>

namespace
{

const char* const kRunSignature = "virtual void ImportTracksJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *)";

} // namespace

static_assert(
    ImportTracksJob::kNumberOfTracksToAddAtOnceToDatabase == LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase);
static_assert(ImportTracksJob::kMaximumNumberOfMillisecondsWithoutDatabaseUpdate
    == LibraryJobs::kMaximumTimeWithoutDatabaseUpdate.count());

std::mutex ImportTracksJob::importTracksMutex;

ImportTracksJob::ImportTracksJob(QVector<qint64> universalIds, std::shared_ptr<librarian::Librarian> librarian)
    : m_universalIds(std::move(universalIds))
    , m_librarian(std::move(librarian))
{
}

void ImportTracksJob::setListPathToAppendTracksTo(std::vector<std::string> listPath)
{
    m_listPath = std::move(listPath);
}

void ImportTracksJob::setListType(int type)
{
    m_listType = type;
}

void ImportTracksJob::setDevicePathOfList(const QString& path)
{
    m_devicePathOfList = path.toStdString();
}

void ImportTracksJob::setListPosition(int position)
{
    m_listPosition = position;
}

void ImportTracksJob::setMaximumTimeWithoutDatabaseUpdate(std::chrono::milliseconds interval)
{
    m_maximumTimeWithoutUpdate = interval;
}

QVector<qint64> ImportTracksJob::universalIdsOfImportedTracks() const
{
    const std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_importedUniversalIds;
}

namespace
{

// The tracks of one batch in item order: those the library holds already,
// and those still to be moved into it, which are moved together (one
// transaction per library) when the batch is written.
class ImportBatch
{
public:
    ImportBatch(librarian::Librarian& library, RefusedItems& refused)
        : m_library(library)
        , m_refused(refused)
    {
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Looks the id up: its file's library track goes into the batch, else
    // the track (or the track it references) is noted for moving. Nothing
    // after logging why.
    void add(qint64 universalId, DriveUse& drives)
    {
        const std::shared_ptr<librarian::Track> track = m_library.getTrackByUniversalId(universalId);
        if (!track) {
            qCWarning(log_libjobs) << kRunSignature << "Unable to move track to database - universal id:" << universalId
                                   << ". Unable to find track";
            return;
        }
        const std::string path = track->getAbsoluteFilePath();
        drives.useDriveOf(path);
        if (std::shared_ptr<librarian::Track> held = m_library.findTrackByPath(path)) {
            m_entries.push_back({ universalId, std::move(held) });
            return;
        }
        std::shared_ptr<librarian::Track> source = track;
        if (track->_isExternalTrack.getValue()) {
            source = track->getReferencedTrack(m_library);
            if (!source) {
                qCWarning(log_libjobs) << kRunSignature
                                       << "Unable to find referenced track. Track origin universal id:" << universalId;
                return;
            }
        }
        m_toMove.push_back(m_entries.size());
        m_entries.push_back({ universalId, std::move(source) });
    }

    // Moves what is still to be moved; the library tracks in item order.
    std::vector<std::shared_ptr<librarian::Track>> importedTracks()
    {
        if (!m_toMove.empty()) {
            std::vector<std::shared_ptr<librarian::Track>> sources;
            sources.reserve(m_toMove.size());
            for (const std::size_t index : m_toMove)
                sources.push_back(m_entries[index].track);
            std::vector<librarian::Track> moved;
            std::vector<librarian::EErrorCode> results;
            // Each track's own result below says how its move went.
            static_cast<void>(
                m_library.moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(sources, moved, &results));
            for (std::size_t i = 0; i < m_toMove.size(); ++i) {
                Entry& entry = m_entries[m_toMove[i]];
                if (results[i] == librarian::Ok) {
                    entry.track = std::make_shared<librarian::Track>(std::move(moved[i]));
                    continue;
                }
                qCWarning(log_libjobs) << kRunSignature
                                       << "Unable to move track to database - universal id:" << entry.universalId
                                       << " errorCode:" << static_cast<int>(results[i]);
                m_refused.add();
                entry.track.reset();
            }
            m_toMove.clear();
        }
        std::vector<std::shared_ptr<librarian::Track>> tracks;
        tracks.reserve(m_entries.size());
        for (Entry& entry : m_entries)
            if (entry.track)
                tracks.push_back(std::move(entry.track));
        m_entries.clear();
        return tracks;
    }

private:
    struct Entry {
        qint64 universalId;
        std::shared_ptr<librarian::Track> track;
    };
    librarian::Librarian& m_library;
    RefusedItems& m_refused;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_toMove;
};

} // namespace

void ImportTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian)
        return;
    librarian::Librarian& library = *m_librarian;
    const std::atomic<bool>& abort = shouldAbort(self);
    DriveUse drives(*this, self);
    if ((m_listType == librarian::Playlist || m_listType == librarian::PrepareList) && !m_devicePathOfList.empty())
        drives.useDriveOf(m_devicePathOfList);

    const std::size_t count = static_cast<std::size_t>(m_universalIds.size());
    RefusedItems refused(QStringLiteral("Importing tracks"), QStringLiteral("The library refused %1 writes"));
    refused.nameLibrariesInUse(m_librarian);
    ImportBatch batch(library, refused);
    BatchWriteSchedule schedule(m_maximumTimeWithoutUpdate);
    QStringList offDrive;
    // A playlist takes a track as often as it is given: one left half
    // written by a killed run would be added again by the next. Its
    // entries are written together once every track was moved, so a run
    // leaves it as it was or whole.
    const bool playlistAtEnd = m_listType == librarian::Playlist || m_listType == librarian::PrepareList;
    std::vector<std::shared_ptr<librarian::Track>> forPlaylist;
    reportProgress(self, 0.0f);

    for (std::size_t i = 0; i < count; ++i) {
        if (abort) {
            setStatus(Status_Aborted);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(importTracksMutex);
            batch.add(m_universalIds[int(i)], drives);
        }
        if (schedule.isDue(batch.size(), i + 1 == count)) {
            if (abort) {
                setStatus(Status_Aborted);
                return;
            }
            std::vector<std::shared_ptr<librarian::Track>> tracks;
            {
                const std::lock_guard<std::mutex> lock(importTracksMutex);
                tracks = batch.importedTracks();
            }
            {
                const std::lock_guard<std::mutex> results(m_resultMutex);
                for (const std::shared_ptr<librarian::Track>& track : tracks)
                    m_importedUniversalIds.append(track->getUniversalId());
            }
            if (playlistAtEnd)
                forPlaylist.insert(forPlaylist.end(), tracks.begin(), tracks.end());
            else if (!writeToList(library, tracks, offDrive))
                refused.add();
            if (abort) {
                setStatus(Status_Aborted);
                return;
            }
            schedule.restart();
        }
        reportProgress(self, static_cast<float>(i + 1) / static_cast<float>(count));
        reportProgressMessage(self, LibraryJobs::remainingMessage(count - i));
    }
    if (playlistAtEnd && !writeToList(library, forPlaylist, offDrive))
        refused.add();
    reportProgress(self, 1.0f);
    if (!offDrive.isEmpty()) {
        const QString message = QStringLiteral("%1 on %2 takes only files on that drive; not added: %3")
                                    .arg(listName(), QString::fromStdString(m_devicePathOfList), offDrive.join(", "));
        qCWarning(log_libjobs).noquote() << message;
        setError(QStringLiteral("Importing tracks"), message);
        setStatus(Status_Failed);
        return;
    }
    refused.end(*this, false);
}

QString ImportTracksJob::listName() const
{
    QStringList path;
    for (const std::string& title : m_listPath)
        path.append(QString::fromStdString(title));
    return (m_listType == librarian::Playlist             ? QStringLiteral("playlist ")
                   : m_listType == librarian::PrepareList ? QStringLiteral("prepare list ")
                                                          : QStringLiteral("crate "))
        + path.join('/');
}

bool ImportTracksJob::writeToList(
    librarian::Librarian& library, const std::vector<std::shared_ptr<librarian::Track>>& tracks, QStringList& offDrive)
{
    if (tracks.empty())
        return true;
    librarian::EErrorCode result = librarian::Ok;
    if (m_listType == librarian::Playlist || m_listType == librarian::PrepareList) {
        if (const std::shared_ptr<librarian::Device> device = library.getDeviceByPath(m_devicePathOfList)) {
            const std::shared_ptr<librarian::Database> drive = device->getDatabase(librarian::NormalDatabase);
            std::vector<std::shared_ptr<librarian::Track>> onDrive;
            for (const std::shared_ptr<librarian::Track>& track : tracks) {
                if (!drive || drive->holdsPathOnItsDrive(track->getAbsoluteFilePath()))
                    onDrive.push_back(track);
                else
                    offDrive.append(QString::fromStdString(track->getAbsoluteFilePath()));
            }
            const auto playlist = std::make_shared<librarian::List>();
            result = library.getListByListPath(device, static_cast<librarian::EListType>(m_listType), m_listPath,
                librarian::NormalDatabase, *playlist);
            if (result == librarian::Ok && !onDrive.empty())
                result = playlist->addTracks(onDrive, m_listPosition, true, true);
        }
    } else if (m_listType != 0 && !m_devicePathOfList.empty()) {
        // The crate of the library the list was dropped on, not those of
        // the tracks' own libraries.
        const std::shared_ptr<librarian::Device> device = library.getDeviceByPath(m_devicePathOfList);
        result = device ? library.addTracksToCrateWithListPathOfDevice(
                     device, tracks, m_listPath, librarian::NormalDatabase, librarian::List::kIndexBehindLastEntry)
                        : librarian::NoDeviceGiven;
    } else if (m_listType != 0) {
        result = library.addTracksToCrateWithListPath(
            tracks, m_listPath, librarian::NormalDatabase, librarian::List::kIndexBehindLastEntry);
    }
    if (result == librarian::Ok)
        return true;
    qCWarning(log_libjobs).noquote() << kRunSignature << "Error on adding tracks to" << listName() << "- error code"
                                     << static_cast<int>(result);
    return false;
}
