#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"

DeckControl::DeckControl(ulvo::INode* parent, StateMap* map, unsigned index)
    : RefcountedStateNode(parent, "Deck" + std::to_string(index + 1), map, false)
    , m_index(index)
{
}

DeckControl::~DeckControl() = default;

void DeckControl::prepareExit()
{
    m_exitPrepared = true;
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
