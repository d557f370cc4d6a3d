#include "engine/preferences/preferencescontrol.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

namespace
{

// The limits themselves range over what a tempo can sensibly be.
constexpr float kLimitRangeMinimum = 1.0f;
constexpr float kLimitRangeMaximum = 1000.0f;

} // namespace

State PreferencesControl::tempoLimitState(float bpm)
{
    const float position = NormalizedFloatTranslator::normalize(
        bpm, kLimitRangeMinimum, kLimitRangeMaximum, NormalizedFloatTranslator::kLinear);
    return NormalizedFloatTranslator::createInitialState(
        position, position, kLimitRangeMinimum, kLimitRangeMaximum, 0.0f, "%.1f", NormalizedFloatTranslator::kLinear);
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
