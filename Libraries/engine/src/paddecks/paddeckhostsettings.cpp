#include "engine/paddecks/paddeckhostsettings.h"

#include "engine/deck/trackdeckcommands.h"
#include "engine/paddecks/zqvantorinstance.h"

#include "state/files/configuration.h"
#include "state/propertyvalues.h"

#include <utility>

PadDeckHostSettings::PadDeckHostSettings(
    const EnginePreferences& preferences, StateMap* map, std::vector<ulvo::refptr<ZqVantorInstance>> instances)
    : m_quantizeToGrid(preferences.property(EnginePreference::QuantizeToGrid))
    , m_quantizeEnabled(preferences.property(EnginePreference::QuantizeEnabled))
    , m_listIncludesOff(map && Configuration::quantizeIncludesOffState(map))
    , m_instances(std::move(instances))
{
    for (const ulvo::refptr<Property>& property : { m_quantizeToGrid, m_quantizeEnabled }) {
        if (property)
            property->addObserver(this);
    }
    apply();
}

PadDeckHostSettings::~PadDeckHostSettings() = default;

bool PadDeckHostSettings::recordQuantize() const
{
    const int index = m_quantizeToGrid ? PropertyValues::listIndex(m_quantizeToGrid) : -1;
    const bool enabled = m_quantizeEnabled && PropertyValues::isOn(m_quantizeEnabled);
    if (!m_quantizeToGrid)
        return enabled;
    return TrackDeckCommands::quantizeThirtySecondNotes(index, m_listIncludesOff, enabled) > 0;
}

void PadDeckHostSettings::stateChanged(Property*)
{
    apply();
}

void PadDeckHostSettings::apply()
{
    const bool quantize = recordQuantize();
    for (const ulvo::refptr<ZqVantorInstance>& instance : m_instances) {
        if (instance)
            instance->setRecordQuantize(quantize);
    }
}
