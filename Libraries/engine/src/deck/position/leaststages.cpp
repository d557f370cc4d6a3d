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

SyncModifier::SyncModifier(PositionModifierStack* stack, unsigned int deckCount)
    : LeastStage(stack, 10)
    , OtherStackListener(stack->eventManager(), deckCount)
{
}

double SyncModifier::beatToSyncTo() const noexcept
{
    return stack()->beat();
}

void TimeStretchingModifier::jumpTo(double const& beat, PositionModifierBase*)
{
    note(beat);
    // Every jump calls twice, around the loop stage's call.
    if (lastCall().calls % 2 == 1)
        m_firstCallStep = lastCall().step;
}

void TimeStretchingModifier::createPreBufferAt(double const& beat, int purpose) noexcept
{
    m_lastPreBuffer = { beat, purpose };
    ++m_preBuffers;
    if (BeatAudioReaderBase* reader = stack()->reader())
        reader->createSpecialBufferAt(beat, purpose);
}
