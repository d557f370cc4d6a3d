#include "engine/deck/slicercontrol.h"

#include "engine/deck/trackdeck.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/twostatetranslator.h"

#include <utility>

namespace
{

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* state = qobject_cast<TwoStateTranslator*>(t.get());
    return state && state->state();
}

} // namespace

SlicerControl::SlicerControl(RefcountedStateNode* node, StateMap* map, ulvo::refptr<TrackDeck> deck, unsigned int)
    : m_deck(std::move(deck))
    , m_nodePath(node ? node->absolutePropertyPath("Slicer") : std::string("Slicer"))
{
    if (!map)
        return;
    const State off = TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
    m_active = map->registerProperty(m_nodePath + "/Active", off, true);
    m_fixed = map->registerProperty(m_nodePath + "/Fixed", off, true);
}

bool SlicerControl::isActive() const
{
    return isOn(m_active);
}

bool SlicerControl::isFixed() const
{
    return isOn(m_fixed);
}

SlicerControl::~SlicerControl() = default;

void SlicerControl::setBeatGridAvailable(bool available)
{
    m_beatGridAvailable = available;
}

void SlicerControl::idle() { }
