#pragma once
// The signals one clip renderer emitted, recorded in order.

#include "waveform/ClipRendererBase.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace cliprendertest
{

struct Emitted {
    QStringList signalNames;
    std::vector<double> progress;
    QString clipPath;
    float tempo = -1.0f;
    QString clipName;
};

// Records `renderer`'s signals in `emitted`: on the thread of `receiver`
// when one is given (queued from other threads, as the interface gets them),
// otherwise as they are emitted.
inline void recordSignals(ClipRendererBase* renderer, Emitted& emitted, QObject* receiver = nullptr)
{
    QObject* const context = receiver ? receiver : renderer;
    QObject::connect(renderer, &ClipRendererBase::renderingProgress, context, [&emitted](double progress) {
        emitted.signalNames << QStringLiteral("renderingProgress");
        emitted.progress.push_back(progress);
    });
    QObject::connect(renderer, &ClipRendererBase::loadClip, context, [&emitted](const QString& path, float tempo) {
        emitted.signalNames << QStringLiteral("loadClip");
        emitted.clipPath = path;
        emitted.tempo = tempo;
    });
    QObject::connect(renderer, &ClipRendererBase::unloadClip, context,
        [&emitted] { emitted.signalNames << QStringLiteral("unloadClip"); });
    QObject::connect(renderer, &ClipRendererBase::setClipName, context, [&emitted](const QString& name) {
        emitted.signalNames << QStringLiteral("setClipName");
        emitted.clipName = name;
    });
}

} // namespace cliprendertest
