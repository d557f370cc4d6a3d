#include "trackanalysis.h"

#include "analysedtrackdata.h"

#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/loudness/stopanalysisflag.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QObject>

AnalysedTrack analyseTrack(const QString& path, int overviewPoints)
{
    AnalysedTrack result;
    auto formats = std::make_shared<ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false));
    result.trackData = ulvo::refptr<FileTrackData>(new AnalysedFileTrackData(path, formats));
    FileTrackData* trackData = result.trackData.get();
    BeatDetectionRunner runner(formats, std::make_shared<StopAnalysisFlag>());
    QObject::connect(&runner, &BeatDetectionRunner::overviewWaveChunkProcessed, [trackData](const QByteArray& c) {
        if (trackData->overviewWaveform()->appendFromByteArray(c))
            emit trackData->overviewWaveUpdated(c);
    });
    QObject::connect(&runner, &BeatDetectionRunner::highResolutionWaveChunkProcessed, [trackData](const QByteArray& c) {
        if (trackData->highResWaveform()->appendFromByteArray(c))
            emit trackData->highResolutionWaveUpdated(c);
    });
    QObject::connect(&runner, &BeatDetectionRunner::beatDataChunkProcessed, [&](const QByteArray& c) {
        try {
            trackData->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(c)), false);
        } catch (const BeatGridFormatError&) {
            result.error = QStringLiteral("the analyser's beat grid could not be read");
        }
    });
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double bpm) {
        result.finished = true;
        result.bpm = bpm;
    });
    runner.process(path, AnalysisPreferences(), overviewPoints);
    if (!result.finished && result.error.isEmpty())
        result.error
            = runner.errorText().isEmpty() ? QStringLiteral("the analysis did not finish") : runner.errorText();
    if (result.finished)
        emit trackData->detectionFinished(result.bpm);
    return result;
}
