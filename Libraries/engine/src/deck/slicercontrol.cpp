#include "engine/deck/slicercontrol.h"

#include "engine/deck/trackdeck.h"

#include "state/statenode.h"

#include <utility>

SlicerControl::SlicerControl(RefcountedStateNode* node, StateMap*, ulvo::refptr<TrackDeck> deck, unsigned int)
    : m_deck(std::move(deck))
    , m_nodePath(node ? node->absolutePropertyPath("Slicer") : std::string("Slicer"))
{
}

SlicerControl::~SlicerControl() = default;

void SlicerControl::setBeatGridAvailable(bool available)
{
    m_beatGridAvailable = available;
}

void SlicerControl::idle() { }
