#include "libjobs/fileexistsupdatejob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/pathutils.h"

#include <QElapsedTimer>

#include <string>
#include <utility>
#include <vector>

FileExistsUpdateJob::FileExistsUpdateJob(
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::TrackCollection> collection)
    : m_librarian(std::move(librarian))
    , m_collection(std::move(collection))
{
}

std::unique_ptr<FileExistsUpdateJob> FileExistsUpdateJob::ofLibraries(
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device)
{
    std::shared_ptr<librarian::TrackCollection> collection;
    if (librarian) {
        collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian,
            device ? librarian::TrackCollectionWholeDevice : librarian::TrackCollectionWholeDatabase, false);
        collection->setDevice(device);
    }
    auto job = std::make_unique<FileExistsUpdateJob>(std::move(librarian), std::move(collection));
    job->m_readLibraries = true;
    job->m_device = std::move(device);
    return job;
}

bool FileExistsUpdateJob::readLibraries()
{
    const std::vector<std::shared_ptr<librarian::Device>> devices
        = m_device ? std::vector<std::shared_ptr<librarian::Device>> { m_device } : m_librarian->getDevices();
    std::vector<std::string> folders;
    for (const std::shared_ptr<librarian::Device>& device : devices)
        if (const std::shared_ptr<librarian::TrackCollection> tracks
            = device->getAllTracks(librarian::NormalDatabase, folders))
            m_collection->addTracksFromTrackCollection(*tracks);
    if (folders.empty())
        return true;
    QStringList unread;
    for (const std::string& folder : folders)
        unread << QStringLiteral("The library at %1 could not be read").arg(QString::fromStdString(folder));
    // Never taken for a library with no track: its tracks keep their marks.
    setError(QStringLiteral("Missing files check"), unread.join(QStringLiteral("; ")));
    return false;
}

void FileExistsUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian || !m_collection) {
        setStatus(Status_Failed);
        return;
    }
    if (DrivesInUseInterface* drives = resourceLockInterface()) {
        if (const std::shared_ptr<librarian::Device> device = m_collection->getDevice())
            drives->jobUsingDrive(self, QString::fromStdString(device->getPath()));
        else if (m_collection->isWholeDatabase())
            drives->jobUsingAllDrives(self);
    }
    const bool allRead = !m_readLibraries || readLibraries();

    m_missingFiles.clear();
    m_becameAvailable.reserve(kStep);
    m_becameMissing.reserve(kStep);
    const std::atomic<bool>& abort = shouldAbort(self);
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    for (std::size_t i = 0; i < m_collection->size(); ++i) {
        const std::size_t size = m_collection->size();
        if (i % kStep == 0) {
            LibraryJobs::reportProgressMessage(*this, self, LibraryJobs::remainingMessage(size - i, "file", "files"));
            LibraryJobs::reportProgress(*this, self, static_cast<float>(i) / static_cast<float>(size));
        }
        if (abort)
            break;
        const std::shared_ptr<librarian::Track> track = m_collection->getTrackAt(i);
        // A track of a library let go meanwhile (its drive ejected) has nothing to check or mark.
        if (!track && !m_librarian->getDatabaseForUniversalId(m_collection->getUniversalIdAtPosition(i)))
            continue;
        if (!track) {
            qCWarning(log_vantor_missingfiles) << "Aborting missing files check as retrieving a track failed.";
            m_refused.add(size - i);
            break;
        }
        const std::string stored = track->getAbsoluteFilePath();
        const QString path = QString::fromStdString(stored);
        qCDebug(log_vantor_missingfiles) << "Checking track:" << path;
        // The stored spelling first; a library written on another system may
        // name the file in another Unicode form.
        const bool existsPhysically = !ulvoUtils::path::existingSpelling(stored).empty();
        const bool isNfs = ulvoNfs::isNetworkPath(path);
        // A row that stands for a track of another library (a drive's track
        // in a computer's list) is away when no library of its file's drive
        // is attached: the drive was let go (ejected, pulled).
        const bool driveAway
            = track->_isExternalTrack.getValue() && !isNfs && !m_librarian->getDatabaseForFilePath(stored);
        const bool exists = (isNfs || existsPhysically) && !driveAway;
        qCDebug(log_vantor_missingfiles).nospace()
            << "Exists: " << (exists ? "true" : "false") << " (exists physically: " << existsPhysically
            << ", isNfs: " << isNfs << ")";
        if (!exists)
            m_missingFiles.push_back(stored);
        if (exists != track->_isFileAvailable.getValue())
            (exists ? m_becameAvailable : m_becameMissing).push_back(track->getUniversalId());
        if (i % kStep == 0 && sinceWrite.elapsed() >= kWriteIntervalMs) {
            flush(self);
            sinceWrite.restart();
        }
    }
    flush(self);
    if (m_refused.end(*this, abort) == Status_Success && !allRead)
        setStatus(Status_Failed);
}

void FileExistsUpdateJob::flush(const ThreadWeaver::JobPointer& self)
{
    updateTracksAvailabilityWithValue(self, m_becameAvailable, true);
    m_becameAvailable.clear();
    updateTracksAvailabilityWithValue(self, m_becameMissing, false);
    m_becameMissing.clear();
}

void FileExistsUpdateJob::updateTracksAvailabilityWithValue(
    const ThreadWeaver::JobPointer& self, const std::vector<long long>& universalIds, bool available)
{
    if (universalIds.empty() || shouldAbort(self))
        return;
    if (m_librarian->updateTracksByUniversalIdsToAvailablibilityState(universalIds, available) != librarian::Ok) {
        qCWarning(log_vantor_missingfiles) << "Unable to update file availability";
        m_refused.add(universalIds.size());
    }
}
