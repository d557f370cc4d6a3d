#include "engine/deck/position/leaststages.h"

#include "engine/deck/events/eventmanager.h"
#include "engine/deck/position/loopmodifier.h"
#include "engine/deck/position/looputils.h"
#include "engine/deck/position/playbackmodifier.h"
#include "engine/deck/position/positionmodifierstack.h"

#include <cmath>

void LeastStage::note(double value) noexcept
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = value;
    ++m_lastCall.calls;
}
