#include "preferences/ScratchPreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

#include <iterator>

namespace
{

struct ScratchPreference {
    const char* name;
    float normalised;
    float minimum;
    float maximum;
    const char* format;
};

// Normalised defaults over each range: 5 RPM, 1.09 RPM, about 0.2006 s,
// 360, about 2.5075 degrees per mm, 9.6 RPM and 110 RPM.
constexpr ScratchPreference kPreferences[] = {
    { "SpinStopSpeedWhenPlaying", 0.15f, 0.0f, 33.333332f, "%.2f RPM" },
    { "TurnsPerMinuteToStopSpin", 0.1f, 0.1f, 10.0f, "%.2f" },
    { "NudgeStartWaitTime", 0.4f, 0.001f, 0.5f, "%.3f" },
    { "NudgeScaling", 1.0f, 10.0f, 360.0f, "%.0f" },
    { "MouseAnglePerMillimeter", 0.25f, 0.01f, 10.0f, "%.2f" },
    { "MouseAngleDecayPerSecond", 0.8f, 8.0f, 10.0f, "%.2f RPM" },
    { "MouseAngleTillLinearDecay", 0.1f, 100.0f, 200.0f, "%.2f RPM" },
};

} // namespace

ScratchPreferencesControl::ScratchPreferencesControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    for (const ScratchPreference& p : kPreferences)
        (void)registerProperty(p.name,
            NormalizedFloatTranslator::createInitialState(
                p.normalised, p.normalised, p.minimum, p.maximum, 0.0f, p.format, 0),
            Observe);
}
