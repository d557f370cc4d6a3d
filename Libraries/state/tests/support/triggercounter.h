#pragma once
// Counts the pulses of an action trigger property it observes, from
// whichever thread they come.

#include "state/property.h"
#include "state/translators/actiontranslators.h"
#include "ulvo/refcounted.h"

#include <atomic>

namespace statetest
{

class TriggerCounter : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        if (ActionTriggerTranslator::stateFromState(property->state()) == 1)
            ++pulses;
    }
    std::atomic<int> pulses { 0 };
};

} // namespace statetest
