#include "engine/deck/scratchreceiver.h"

ScratchReceiver::ScratchReceiver()
    : m_audioInterface(new DummyScratchControlAudioInterface)
{
}

ScratchReceiver::~ScratchReceiver() = default;

void ScratchReceiver::setSpeedMultiplier(const double& multiplier)
{
    m_audioInterface->setSpeedMultiplier(multiplier);
}

void ScratchReceiver::setControlAudioInterface(ScratchControlAudioInterface* audioInterface)
{
    if (audioInterface)
        m_audioInterface = audioInterface;
    else
        m_audioInterface = ulvo::refptr<ScratchControlAudioInterface>(new DummyScratchControlAudioInterface);
}
