// The poly step sequencer's pointer gestures: press, the two moves and
// release, in pixels of the editor's view of one bar of six lanes.
#include "soundengine/parts/sequencers/polystepsequencer.h"

void PolyStepSequencer::press(int x, int y)
{
    (void)x;
    (void)y;
}

void PolyStepSequencer::horizontalMove(int x)
{
    (void)x;
}

void PolyStepSequencer::verticalMove(int y)
{
    (void)y;
}

void PolyStepSequencer::release()
{
    m_extendModifier = m_resetModifier = m_fineAdjust = false;
    m_dragMode.store(-8, std::memory_order_relaxed);
}
