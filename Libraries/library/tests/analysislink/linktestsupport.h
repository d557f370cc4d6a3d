#pragma once
// Helpers for tests that run an analysis manager with real analyser
// processes: the event loop pumped until a condition holds, and a record of
// everything one job emitted.

#include "library/analysislink/analysisjob.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/waituntil.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

namespace analysislinktest
{

using testsupport::pumpFor;
using testsupport::pumpUntil;

// What one job emitted, in order.
struct JobRecord {
    QStringList events;
    QList<double> progress;
    QByteArrayList beatChunks, trackChunks, overviewChunks, highResolutionChunks;
    double bpm = -1.0;
    int error = -1;
    QString errorText;

    bool ended() const { return events.contains("stopped") || events.contains("finished") || events.contains("error"); }
    int endCount() const { return events.count("stopped") + events.count("finished") + events.count("error"); }
};

inline void record(const QPointer<AnalysisJob>& job, JobRecord& into, QObject* context)
{
    QObject::connect(job, &AnalysisJob::started, context, [&into]() { into.events << "started"; });
    QObject::connect(job, &AnalysisJob::stopped, context, [&into]() { into.events << "stopped"; });
    QObject::connect(job, &AnalysisJob::finished, context, [&into](double bpm) {
        into.events << "finished";
        into.bpm = bpm;
    });
    QObject::connect(job, &AnalysisJob::error, context, [&into, job](AnalysisJob::Error error) {
        into.events << "error";
        into.error = error;
        if (job)
            into.errorText = job->errorText();
    });
    QObject::connect(job, &AnalysisJob::progress, context, [&into](double value) { into.progress << value; });
    QObject::connect(job, &AnalysisJob::beatDataChunkReceived, context,
        [&into](const QByteArray& chunk) { into.beatChunks << chunk; });
    QObject::connect(job, &AnalysisJob::trackDataChunkReceived, context,
        [&into](const QByteArray& chunk) { into.trackChunks << chunk; });
    QObject::connect(job, &AnalysisJob::overviewWaveChunkReceived, context,
        [&into](const QByteArray& chunk) { into.overviewChunks << chunk; });
    QObject::connect(job, &AnalysisJob::highResolutionWaveChunkReceived, context,
        [&into](const QByteArray& chunk) { into.highResolutionChunks << chunk; });
}

} // namespace analysislinktest
