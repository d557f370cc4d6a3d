#include "engine/preferences/gigtimercontrol.h"

#include "state/statemap.h"

GigTimerControl::GigTimerControl(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "GigTimer", map, false)
{
}

GigTimerControl::~GigTimerControl() = default;
