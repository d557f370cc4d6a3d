#pragma once
// A WAV file analysed in this process by the analyser's own runner, with its
// waveforms, beat grid and tempo held by an in-memory track data. The chunks
// reach the track data on the calling thread, with the signals the waveform
// views listen to, as they would from the analyser program.

#include "library/track/filetrackdata.h"

#include "ulvo/refcounted.h"

#include <QString>

struct AnalysedTrack {
    ulvo::refptr<FileTrackData> trackData;
    double bpm = 0.0;
    bool finished = false;
    QString error;
};

AnalysedTrack analyseTrack(const QString& path, int overviewPoints);
