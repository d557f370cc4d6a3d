// The write side of the library track data: columns refreshed from memory,
// records saved on this thread or through jobs, analysis results written into
// the track record, and edits of cues, loops and the beat grid saved shortly
// after they happen.
//
// Not built yet: every body below is a placeholder that stores nothing; the
// saving is filled in next.
#include "trackdata/librarytrack/librariantrackdata.h"

bool LibrarianTrackData::savePerformanceData(bool asynchronously)
{
    (void)asynchronously;
    return false;
}

bool LibrarianTrackData::updatePerformanceData(bool asynchronously)
{
    (void)asynchronously;
    return false;
}

bool LibrarianTrackData::updatePerformanceData()
{
    return false;
}

void LibrarianTrackData::updateTrackData() { }

void LibrarianTrackData::updateIsAnalyzed() { }

void LibrarianTrackData::updateIsRendered() { }

void LibrarianTrackData::updateBeatGrid() { }

void LibrarianTrackData::updateWaveformData() { }

void LibrarianTrackData::updateCueData() { }

void LibrarianTrackData::updateLoopData() { }

bool LibrarianTrackData::isDiskSpaceForWaveformDataAvailable()
{
    return false;
}

void LibrarianTrackData::saveTrackInfo() { }

void LibrarianTrackData::verifyAnalyzedBpm() { }

void LibrarianTrackData::setBeatGrid(ulvo::refptr<BeatGrid> grid, bool save)
{
    (void)grid;
    (void)save;
}

void LibrarianTrackData::updateTrackAsPerformanceDataChangedIfPacked(bool save)
{
    (void)save;
}

void LibrarianTrackData::removeCuesAndLoops() { }

void LibrarianTrackData::onCueDataChanged() { }

void LibrarianTrackData::onMainCueDataChanged() { }

void LibrarianTrackData::onLoopDataChanged() { }

void LibrarianTrackData::updatePerformanceDataDelayed(LibrarianPerformanceDataPointer performanceData)
{
    (void)performanceData;
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::onUpdateTrackAsPerformanceDataChangedIfPackedFinished()
{
    registerReceivedLibrarianResponses();
}
