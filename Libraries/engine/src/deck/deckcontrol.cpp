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
