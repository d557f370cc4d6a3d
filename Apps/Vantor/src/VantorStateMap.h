#pragma once
// The application's state map: notifications of notify-in-idle properties
// changed off the idle (main) thread wait for the engine's next idle tick.

#include "state/statemap.h"

class VantorTranslatorFactory;

class VantorStateMap : public StateMap
{
public:
    explicit VantorStateMap(VantorTranslatorFactory* factory);

    bool checkAndDeferStateChange(Property* property) override;
};
