#pragma once
// Renders a drum deck's pattern for the interface; QML gets it from the
// script root.

#include "state/statemap.h"
#include "ulvo/refcounted.h"

#include <QObject>

class DrumPatternRenderer : public QObject
{
    Q_OBJECT

public:
    explicit DrumPatternRenderer(const ulvo::refptr<StateMap>& stateMap)
        : m_stateMap(stateMap)
    {
    }

private:
    ulvo::refptr<StateMap> m_stateMap;
};
