#pragma once
// Counts the pulses of an action trigger property it observes, from
// whichever thread they come.

#include "state/property.h"
#include "state/translators/actiontranslators.h"
#include "ulvo/refcounted.h"

#include <atomic>
#include <utility>

namespace statetest
{

class TriggerCounter : public ulvo::refcounted, public Property::Observer
{
public:
    TriggerCounter() = default;
    // Observes `property` for as long as the counter lives.
    explicit TriggerCounter(ulvo::refptr<Property> property)
        : m_watched(std::move(property))
    {
        if (m_watched)
            m_watched->addObserver(this);
    }
    ~TriggerCounter() override
    {
        if (m_watched)
            m_watched->removeObserver(this);
    }
    TriggerCounter(const TriggerCounter&) = delete;
    TriggerCounter& operator=(const TriggerCounter&) = delete;

    void stateChanged(Property* property) override
    {
        if (ActionTriggerTranslator::stateFromState(property->state()) == 1)
            ++pulses;
    }
    std::atomic<int> pulses { 0 };

private:
    const ulvo::refptr<Property> m_watched;
};

} // namespace statetest
