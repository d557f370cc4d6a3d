#include "library/analysis/analysispreferenceproperties.h"

#include "engine/preferences/preferencescontrol.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

namespace AnalysisPreferenceProperties
{

void registerDefaults(StateMap* map, bool autoAnalysis)
{
    if (!map)
        return;
    map->registerProperty(kTempoMinLimit, PreferencesControl::tempoLimitState(kDefaultTempoMinLimit), false);
    map->registerProperty(kTempoMaxLimit, PreferencesControl::tempoLimitState(kDefaultTempoMaxLimit), false);
    map->registerProperty(
        kAutoAnalysis, TwoStateTranslator::createInitialState(autoAnalysis, false, "Off", "On", true), false);
    map->registerProperty(kBPMRange,
        StringListTranslator::createInitialStateCStr(
            0, 0, { "", "58-115", "68-135", "78-155", "88-175", "98-195" }, 0, false),
        false);
}

} // namespace AnalysisPreferenceProperties
