#include "playback/deck/position/leaststages.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/looputils.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"

#include <cmath>

void LeastStage::note(double value) noexcept
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = value;
    ++m_lastCall.calls;
}
