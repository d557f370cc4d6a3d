// The library track data's analysis by the analyser processes and its
// rendering of a region of the track on a thread of its own.
#include "library/librarytrack/librariantrackdata.h"

#include "library/analysislink/analysisjob.h"
#include "library/analysislink/analysismanager.h"
#include "library/librarytrack/trackrenderingjob.h"

#include "trackdata/analysis/analysispreferences.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/key.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>

bool LibrarianTrackData::runBeatDetection(const AnalysisPreferences& preferences)
{
    m_importKeys = preferences.importKeysFromSongs;
    if (m_analysisState != NotAnalyzed)
        return false;
    if (!preferences.skipFreeSpaceCheckForWaveforms && !isDiskSpaceForWaveformDataAvailable())
        return false;
    if (!m_analysisManager)
        return false;
    // Set before the job is handed over: it may end on this object's thread
    // before the call returns, and its end must not be overwritten.
    AnalysisState expected = NotAnalyzed;
    if (!m_analysisState.compare_exchange_strong(expected, Analysing))
        return false;
    m_failedForGood.store(false, std::memory_order_release);
    m_gridFromAnalysis = false;
    // Every signal connected before the job can run: the analysis may be
    // asked for from another thread than the manager's, and may end at once.
    const QPointer<AnalysisJob> job = m_analysisManager->analyze(
        path(), preferences, [this](AnalysisJob* created) { connectToAnalysisJob(created); });
    if (!job) {
        m_analysisState = NotAnalyzed;
        return false;
    }
    return true;
}

void LibrarianTrackData::abortBeatDetectionIfRunning()
{
    if (m_analysisState != Analysing || !m_analysisManager)
        return;
    m_analysisManager->stopAnalysis(path());
    m_analysisState = NotAnalyzed;
}

int LibrarianTrackData::getKeyInfo(int& mode)
{
    const int key = detectedKey();
    mode = Key::isMajor(key, Key::Alphabetical) ? 1 : 2;
    return Key::translateIndex(key, Key::Alphabetical, Key::Normalized);
}

void LibrarianTrackData::connectToAnalysisJob(AnalysisJob* job)
{
    if (!job)
        return;
    connect(job, &AnalysisJob::started, this, &ITrackData::detectionStarted);
    connect(job, &AnalysisJob::stopped, this, &ITrackData::detectionStopped);
    connect(job, &AnalysisJob::progress, this, &ITrackData::detectionProgress);
    connect(job, &AnalysisJob::finished, this, &ITrackData::detectionFinished);
    // It comes just before the error, from the job's thread: the flag is set
    // by the time the error is reported.
    connect(
        job, &AnalysisJob::fileRejected, this, [this]() { m_failedForGood.store(true, std::memory_order_release); });
    connect(job, &AnalysisJob::error, this, &ITrackData::detectionError);
    connect(job, &AnalysisJob::beatDataChunkReceived, this, &LibrarianTrackData::onNewBeatDataChunk);
    connect(job, &AnalysisJob::trackDataChunkReceived, this, &LibrarianTrackData::onNewTrackDataChunk);
    connect(job, &AnalysisJob::overviewWaveChunkReceived, this, &LibrarianTrackData::onNewOverviewWaveChunk);
    connect(
        job, &AnalysisJob::highResolutionWaveChunkReceived, this, &LibrarianTrackData::onNewHighResolutionWaveChunk);
}

void LibrarianTrackData::onDetectionFinished()
{
    // The analysis ends with its grid: valid with the tempo found, or not
    // valid for a track without a beat. Either way the track is analysed (a
    // grid that is not valid is not stored, and no tempo is) and is not
    // queued again; without a grid, or when the file went away meanwhile, it
    // is analysed again later.
    const bool fileThere = ulvoNfs::isNetworkPath(path()) || QFileInfo::exists(path());
    if (m_beatGrid && m_gridFromAnalysis && fileThere) {
        m_analysisState = Analyzed;
        if (m_beatGrid->isValid())
            verifyAnalyzedBpm();
    } else {
        m_analysisState = NotAnalyzed;
    }
    m_gridFromAnalysis = false;
    // The analysis's results are this object's own, even where they equal
    // what it read: stored over what a job may have stored meanwhile.
    for (const PerformanceDataViewBases::Part part :
        { PerformanceDataViewBases::TrackData, PerformanceDataViewBases::IsAnalyzed, PerformanceDataViewBases::BeatData,
            PerformanceDataViewBases::HighResolutionWaveForm, PerformanceDataViewBases::OverviewWaveForm })
        m_viewBases.forget(part);
    updatePerformanceData(true);
    saveTrackInfo();
}

void LibrarianTrackData::onDetectionStopped()
{
    m_analysisState = NotAnalyzed;
}

void LibrarianTrackData::onDetectionError()
{
    m_analysisState = NotAnalyzed;
}

void LibrarianTrackData::render(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end)
{
    startRendering(std::move(reader), start, end, false);
}

void LibrarianTrackData::renderIntoReservedFile(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end)
{
    startRendering(std::move(reader), start, end, true);
}

void LibrarianTrackData::startRendering(
    std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end, bool reserved)
{
    if (m_renderingState != NotRendered || !reader)
        return;
    m_renderingState = Rendering;
    // The thread and the job delete themselves when the job has finished.
    auto* thread = new QThread();
    m_renderThread = thread;
    auto* job = m_renderWriterFactory
        ? new TrackRenderingJob(m_renderWriterFactory(), std::move(reader), path(), start, end)
        : new TrackRenderingJob(fileFormats(), std::move(reader), path(), start, end);
    job->setDestinationReserved(reserved);
    job->moveToThread(thread);
    connect(thread, &QThread::started, job, &TrackRenderingJob::render);
    connect(job, &TrackRenderingJob::finished, thread, &QThread::quit);
    connect(job, &TrackRenderingJob::finished, job, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QObject::destroyed, this, &LibrarianTrackData::onRenderingThreadDestroyed);
    connectToRenderingJob(job);
    thread->setObjectName(QStringLiteral("Render Track"));
    thread->start(QThread::InheritPriority);
}

void LibrarianTrackData::connectToRenderingJob(TrackRenderingJob* job)
{
    if (!job)
        return;
    connect(job, &TrackRenderingJob::renderingStarted, this, &ITrackData::renderingStarted);
    connect(job, &TrackRenderingJob::renderingProgress, this, &ITrackData::renderingProgress);
    connect(job, &TrackRenderingJob::renderingFinished, this, &LibrarianTrackData::onRenderingFinished);
    connect(job, &TrackRenderingJob::renderingError, this, &LibrarianTrackData::onRenderingError);
}

void LibrarianTrackData::abortRenderingIfRunnging()
{
    if (!m_renderThread)
        return;
    // The running render returns first; the job's last signal sets the state.
    QThread* thread = m_renderThread;
    thread->quit();
    thread->wait();
    if (m_renderThread == thread)
        delete thread;
}

void LibrarianTrackData::onRenderingFinished()
{
    m_renderingState = Rendered;
    emit renderingFinished();
}

void LibrarianTrackData::onRenderingError()
{
    m_renderingState = NotRendered;
    emit renderingError();
}

void LibrarianTrackData::onRenderingThreadDestroyed(QObject* thread)
{
    if (thread == m_renderThread)
        m_renderThread = nullptr;
}
