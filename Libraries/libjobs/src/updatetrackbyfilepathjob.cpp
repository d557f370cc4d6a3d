#include "libjobs/updatetrackbyfilepathjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/trackoperationbodies.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

UpdateTrackByFilePathJob::UpdateTrackByFilePathJob(
    const std::shared_ptr<librarian::Librarian>& librarian, QString path, double bpm, bool onlyWhenAnalyzed)
    : m_librarian(librarian)
    , m_path(std::move(path))
    , m_bpm(bpm)
    , m_onlyWhenAnalyzed(onlyWhenAnalyzed)
{
}

bool UpdateTrackByFilePathJob::isSameAs(const IdempotentJob* other) const
{
    const auto* update = dynamic_cast<const UpdateTrackByFilePathJob*>(other);
    // The very same tempo: a job for a slightly different one is new work.
    return update != nullptr && update->m_path == m_path && update->m_bpm == m_bpm
        && update->m_onlyWhenAnalyzed == m_onlyWhenAnalyzed;
}

bool UpdateTrackByFilePathJob::isSameTempo(double stored, double given)
{
    const double difference = std::fabs(stored - given);
    if (difference < std::numeric_limits<double>::epsilon())
        return true;
    return difference / std::max(std::fabs(stored), std::fabs(given)) <= 1e-5;
}

void UpdateTrackByFilePathJob::idempotentRun(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian) {
        setStatus(Status_Failed);
        return;
    }
    const std::shared_ptr<librarian::Track> track = librarian->findTrackByPath(m_path.toStdString());
    if (!track) {
        LibraryJobs::reportProgress(*this, self, 1.0f);
        return;
    }
    if (m_onlyWhenAnalyzed) {
        const std::shared_ptr<librarian::PerformanceData> record
            = librarian->getPerformanceDataByUniversalId(track->getUniversalId());
        if (!record || !record->_isAnalyzed.getValue()) {
            setStatus(Status_Failed);
            return;
        }
    }
    const double stored = track->_bpmAnalyzed.isNull() ? 0.0 : track->_bpmAnalyzed.getValue();
    if (track->_bpmAnalyzed.isNull() || !isSameTempo(stored, m_bpm))
        track->_bpmAnalyzed.setValue(m_bpm);
    // Saved as the window's other saves are: under their lock, over what
    // another save stored since the track was read.
    if (!ulvoLibraryAccess::_saveTrack(track, true) || !track->isValid()) {
        qCWarning(log_libjobs) << "Failed to update analyzed bpm of track:" << track->_path.getValue().c_str();
        setStatus(Status_Failed);
        return;
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
}
