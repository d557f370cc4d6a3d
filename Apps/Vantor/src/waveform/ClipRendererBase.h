#pragma once
// The common face of the clip renderers: they turn a piece of music into an
// audio file that the interface loads as a clip, and report progress, the
// clip's tempo and its name on the way. A renderer deletes itself when its
// work ends; the interface holds no ownership of it.

#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

class ClipRendererBase : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    explicit ClipRendererBase(const ulvo::refptr<StateMap>& stateMap)
        : m_stateMap(stateMap)
    {
    }

signals:
    // 0…1.
    void renderingProgress(double progress);
    // The rendered file is ready; load it as a clip of `tempo` beats per minute.
    void loadClip(QString filePath, float tempo);
    // Rendering failed; discard the clip.
    void unloadClip();
    void setClipName(QString clipName);

protected:
    const ulvo::refptr<StateMap>& stateMap() const { return m_stateMap; }

private:
    ulvo::refptr<StateMap> m_stateMap;
};
