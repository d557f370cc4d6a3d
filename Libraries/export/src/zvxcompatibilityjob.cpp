#include "export/zvxcompatibilityjob.h"

#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/trackfilereader.h"
#include "library/libraryaccess/tracktags.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <mutex>

// The database category of the core's logging.
Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)

namespace ZvxCompatibility
{

Outcome checkDevice(librarian::Librarian& librarian, const librarian::Device& device, const std::atomic<bool>& abort,
    const Progress& progress)
{
    const std::shared_ptr<librarian::TrackCollection> tracks
        = device.readAllTracks(static_cast<librarian::EDatabaseType>(kCheckedDatabases));
    if (!tracks)
        return Outcome::Failed;
    const std::size_t count = tracks->size();
    const std::shared_ptr<ulvoFileFactory> files = librarian.getFileFactory();
    for (std::size_t i = 0; i < count; ++i) {
        if (abort.load(std::memory_order_relaxed))
            return Outcome::Aborted;
        std::shared_ptr<librarian::Track> track = tracks->getTrackAt(i);
        if (track && track->_isExternalTrack.getValue())
            track = track->getReferencedTrack(librarian);
        if (!track || track->_zvx7000Compatibility.isNull() || track->_zvx7000Compatibility.getValue() != kUnchecked)
            continue;
        if (files) {
            const TrackFileReader::Read<TrackFileReader::FullRead> read
                = TrackFileReader::readFull(*files, track->getAbsoluteFilePath(), false);
            if (read.tags) {
                // Only the mark, over the row as stored now, under the lock
                // of the window's saves: the record may be the window's live
                // one, older than its row and changed by those saves.
                const std::lock_guard<std::mutex> lock(ulvoLibraryAccess::trackSaveLock());
                TrackTags::markZvx7000Compatibility(*track, read.tags->tags);
                if (track->saveOnly({ &track->_zvx7000Compatibility }, true) != librarian::Ok)
                    qCWarning(log_vantor_database) << "Failed to save the compatibility of"
                                                   << QString::fromStdString(track->getAbsoluteFilePath());
            }
        }
        if (progress.step)
            progress.step(static_cast<float>(i) / static_cast<float>(count), static_cast<int>(count - i));
    }
    return Outcome::Done;
}

} // namespace ZvxCompatibility

ZvxCompatibilityJob::ZvxCompatibilityJob(
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device)
    : m_librarian(std::move(librarian))
    , m_device(std::move(device))
{
}

ZvxCompatibilityJob::~ZvxCompatibilityJob() = default;

void ZvxCompatibilityJob::requestAbort()
{
    Job::requestAbort();
}

void ZvxCompatibilityJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    setStatus(Status_Running);
    reportProgress(self, 0.0f);
    // Whether the device has tracks is the check's own read: one that fails
    // is never taken for none.
    if (!m_device || !m_librarian) {
        reportProgress(self, 1.0f);
        setStatus(Status_Success);
        return;
    }
    const QString path = QString::fromStdString(m_device->getPath());
    lockResource(self, path);
    ZvxCompatibility::Progress progress;
    progress.step = [&](float fraction, int remaining) {
        reportProgress(self, fraction);
        reportProgressMessage(self, QStringLiteral("%1 remaining").arg(remaining));
    };
    const ZvxCompatibility::Outcome outcome
        = ZvxCompatibility::checkDevice(*m_librarian, *m_device, shouldAbort(self), progress);
    releaseResource(self, path);
    if (outcome == ZvxCompatibility::Outcome::Aborted) {
        setStatus(Status_Aborted);
        return;
    }
    if (outcome == ZvxCompatibility::Outcome::Failed) {
        setError(QStringLiteral("ZVX7000 compatibility not checked"),
            QStringLiteral("The library on %1 could not be read.").arg(path));
        setStatus(Status_Failed);
        return;
    }
    reportProgress(self, 1.0f);
    setStatus(Status_Success);
}

void ZvxCompatibilityJob::lockResource(const ThreadWeaver::JobPointer& self, const QString& path)
{
    m_driveLocks.lock(resourceLockInterface(), self, path);
}

void ZvxCompatibilityJob::releaseResource(const ThreadWeaver::JobPointer& self, const QString& path)
{
    m_driveLocks.release(resourceLockInterface(), self, path);
}
