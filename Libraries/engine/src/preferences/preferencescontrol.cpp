#include "engine/preferences/preferencescontrol.h"

#include "library/analysis/analysispreferenceproperties.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

State PreferencesControl::tempoLimitState(float bpm)
{
    return AnalysisPreferenceProperties::tempoLimitState(bpm);
}

namespace
{

double bpmOf(const ulvo::refptr<Property>& property, float fallback)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* limit = qobject_cast<const NormalizedFloatTranslator*>(translator.get());
    return limit ? static_cast<double>(limit->unnormalized()) : static_cast<double>(fallback);
}

} // namespace

PreferencesControl::PreferencesControl(ulvo::INode* parent, StateMap* map, VantorTimer*)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    m_tempoMinLimit = registerProperty("TempoMinLimit", tempoLimitState(kDefaultTempoMinLimit), Listed);
    m_tempoMaxLimit = registerProperty("TempoMaxLimit", tempoLimitState(kDefaultTempoMaxLimit), Listed);
}

PreferencesControl::~PreferencesControl() = default;

double PreferencesControl::tempoMinLimit() const
{
    return bpmOf(m_tempoMinLimit, kDefaultTempoMinLimit);
}

double PreferencesControl::tempoMaxLimit() const
{
    return bpmOf(m_tempoMaxLimit, kDefaultTempoMaxLimit);
}
