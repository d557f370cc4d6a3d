#pragma once
// Renders a track's audio for the interface; QML gets it from the script
// root, which passes the state tree and the track-data factory.

#include "state/statemap.h"

#include "library/track/itrackdatafactory.h"

#include "ulvo/refcounted.h"

#include <QObject>

class TrackRenderer : public QObject
{
    Q_OBJECT

public:
    TrackRenderer(const ulvo::refptr<StateMap>& stateMap, const ulvo::refptr<ITrackDataFactory>& trackDataFactory)
        : m_stateMap(stateMap)
        , m_trackDataFactory(trackDataFactory)
    {
    }

private:
    ulvo::refptr<StateMap> m_stateMap;
    ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
};
