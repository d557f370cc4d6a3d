#include "library/analysis/analysispreferenceproperties.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

#include <cmath>

namespace AnalysisPreferenceProperties
{

namespace
{

// The limits themselves range over what a tempo can sensibly be.
constexpr float kLimitRangeMinimum = 1.0f;
constexpr float kLimitRangeMaximum = 1000.0f;

// The limit's value, or 0 when it is not a positive finite number.
float limitOf(const Property* property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* limit = qobject_cast<const NormalizedFloatTranslator*>(translator.get());
    const float bpm = limit ? limit->unnormalized() : 0.0f;
    return std::isfinite(bpm) && bpm > 0.0f ? bpm : 0.0f;
}

} // namespace

std::pair<float, float> tempoLimits(const Property* minimum, const Property* maximum)
{
    const float lowest = limitOf(minimum);
    const float highest = limitOf(maximum);
    if (!(lowest > 0.0f) || !(highest > lowest))
        return { kDefaultTempoMinLimit, kDefaultTempoMaxLimit };
    return { lowest, highest };
}

State tempoLimitState(float bpm)
{
    const float position = NormalizedFloatTranslator::normalize(
        bpm, kLimitRangeMinimum, kLimitRangeMaximum, NormalizedFloatTranslator::kLinear);
    return NormalizedFloatTranslator::createInitialState(
        position, position, kLimitRangeMinimum, kLimitRangeMaximum, 0.0f, "%.1f", NormalizedFloatTranslator::kLinear);
}

} // namespace AnalysisPreferenceProperties
