#pragma once
// A map that, like the program's, defers the observers of properties marked
// to notify in idle when they change off its idle thread; the test's idle
// work delivers them with sendQueuedStateChanges().

#include "state/property.h"
#include "state/statemap.h"

namespace statetest
{

class DeferringStateMap : public StateMap
{
public:
    using StateMap::StateMap;
    DeferringStateMap()
        : StateMap(new TranslatorFactory, nullptr, true)
    {
    }
    bool checkAndDeferStateChange(Property* property) override
    {
        if (!property->notifyInIdle() || isIdleThread())
            return false;
        queueStateChange(property);
        return true;
    }
};

} // namespace statetest
