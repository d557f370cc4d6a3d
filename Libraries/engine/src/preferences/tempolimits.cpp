#include "engine/preferences/tempolimits.h"

#include "library/analysis/analysispreferenceproperties.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

#include <cmath>
#include <optional>

namespace
{

// The limit's value in its own unit, when it is a positive finite number.
std::optional<double> limitAt(const StateMap* map, const char* path)
{
    const ulvo::refptr<Property> property = map ? map->findProperty(path) : ulvo::refptr<Property>();
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* limit = qobject_cast<const NormalizedFloatTranslator*>(translator.get());
    if (!limit)
        return std::nullopt;
    const double bpm = limit->unnormalized();
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return std::nullopt;
    return bpm;
}

} // namespace

TempoLimits TempoLimits::read(const StateMap* map)
{
    const std::optional<double> minimum = limitAt(map, AnalysisPreferenceProperties::kTempoMinLimit);
    const std::optional<double> maximum = limitAt(map, AnalysisPreferenceProperties::kTempoMaxLimit);
    if (!minimum || !maximum || *minimum >= *maximum)
        return TempoLimits {};
    return TempoLimits { *minimum, *maximum };
}
