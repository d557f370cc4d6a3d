#include "VantorStateMap.h"

#include "VantorTranslatorFactory.h"

VantorStateMap::VantorStateMap(VantorTranslatorFactory* factory)
    : StateMap(factory, nullptr, true)
{
}

bool VantorStateMap::checkAndDeferStateChange(Property* property)
{
    if (!property->notifyInIdle() || isIdleThread())
        return false;
    queueStateChange(property);
    return true;
}
