#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"

DeckControl::DeckControl(ulvo::INode* parent, StateMap* map, unsigned index)
    : RefcountedStateNode(parent, "Deck" + std::to_string(index + 1), map, false)
    , m_index(index)
{
    m_speedSlider
        = ulvo::refptr<SpeedSliderControl>(new SpeedSliderControl(this, map, static_cast<int>(index), nullptr));
}

DeckControl::~DeckControl() = default;

void DeckControl::prepareExit()
{
    m_exitPrepared = true;
    if (m_speedSlider)
        m_speedSlider->prepareExit();
}

void DeckControl::idle()
{
    m_events.idle();
}

void DeckControl::setupInstantDoubleControl(
    ulvoNetworkExchange::AbstractNetwork*, ulvoDeviceManager*, BeatInfoSenderControl*)
{
    if (!m_instantDouble)
        m_instantDouble = ulvo::refptr<InstantDoubleControl>(new InstantDoubleControl);
}

bool DeckControl::somethingLoaded() const
{
    return m_trackDeckControl && m_trackDeckControl->trackData();
}

// Nothing follows a deck's tempo yet.
void DeckControl::tempoChanged(double) { }
