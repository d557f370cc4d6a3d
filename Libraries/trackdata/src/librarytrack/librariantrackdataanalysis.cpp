// The library track data's analysis by the analyser processes and its
// rendering of a region of the track on a thread of its own.
//
// Not built yet: every body below is a placeholder that starts nothing; the
// analysis and rendering are filled in next.
#include "trackdata/librarytrack/librariantrackdata.h"

bool LibrarianTrackData::runBeatDetection(const AnalysisPreferences& preferences)
{
    (void)preferences;
    return false;
}

void LibrarianTrackData::abortBeatDetectionIfRunning() { }

int LibrarianTrackData::getKeyInfo(int& mode)
{
    return ITrackData::getKeyInfo(mode);
}

void LibrarianTrackData::connectToAnalysisJob(AnalysisJob* job)
{
    (void)job;
}

void LibrarianTrackData::onDetectionFinished() { }

void LibrarianTrackData::onDetectionStopped() { }

void LibrarianTrackData::onDetectionError() { }

void LibrarianTrackData::render(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end)
{
    (void)reader;
    (void)start;
    (void)end;
}

void LibrarianTrackData::connectToRenderingJob(TrackRenderingJob* job)
{
    (void)job;
}

void LibrarianTrackData::abortRenderingIfRunnging() { }

void LibrarianTrackData::onRenderingFinished() { }

void LibrarianTrackData::onRenderingError() { }

void LibrarianTrackData::onRenderingThreadDestroyed(QObject* thread)
{
    (void)thread;
}
