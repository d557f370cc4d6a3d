#include "engine/deck/deck.h"

Deck::Deck(ulvo::INode* parent, const std::string& name, StateMap* map)
    : RefcountedStateNode(parent, name, map, false)
    , m_filter(new SimpleFilter(true))
{
}

Deck::~Deck() = default;

ulvo::refptr<Property> Deck::registerProperty(const std::string& name, const State& initial, int options)
{
    ulvo::refptr<Property> property = RefcountedStateNode::registerProperty(name, initial, options);
    if (property)
        property->addFilter(m_filter.get());
    return property;
}

ulvo::refptr<Property> Deck::registerProperty(
    const std::string& name, const State& initial, bool observed, bool reset, bool listed)
{
    const int options = (observed ? Observe : 0) | (reset ? Force : 0) | (listed ? Listed : 0);
    return registerProperty(name, initial, options);
}

bool Deck::activeStateChanged(bool active)
{
    m_active.store(active, std::memory_order_release);
    return applyFilterRule();
}

void Deck::setPropertyFilterState(const bool& on)
{
    m_filterState.store(on, std::memory_order_release);
    applyFilterRule();
}

void Deck::updatePropertyFilterState()
{
    applyFilterRule();
}

bool Deck::applyFilterRule()
{
    if (propertyFilterState() && !isActive()) {
        // The defaults are written while the filter is still as it was.
        setToDefaultIfPossible(true);
        m_filter->setOpen(false);
        return false;
    }
    m_filter->setOpen(true);
    return true;
}
