#include "preferences/ScratchPreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"

const std::array<ScratchPreferencesControl::Preference, 15> ScratchPreferencesControl::kPreferences { {
    { "SpinStopSpeedWhenPlaying", "%.2f RPM", 0.0f, 100.0f / 3.0f, 0.15f },
    { "MouseScratchMinimumInterpolationTime", "%.2f %%", 0.001f, 0.5f, 0.14f },
    { "MouseScratchMaximumInterpolationTime", "%.2f %%", 0.001f, 0.5f, 0.15f },
    { "MouseMaximumInterpolationAngle", "%.2f %%", 0.1f, 100.0f, 1.0f },
    { "MouseAnglePerMillimeter", "%.2f %%", 0.01f, 10.0f, 0.25f },
    { "MouseScratchDiffFilter", "%.2f %%", 0.0f, 1.0f, 0.9f },
    { "MouseAngleDecayPerSecond", "%.2f RPM", 8.0f, 10.0f, 0.8f },
    { "MouseAngleTillLinearDecay", "%.2f RPM", 100.0f, 200.0f, 0.1f },
    { "TurnsPerMinuteToStopSpin", "%.2f %%", 0.1f, 10.0f, 0.1f },
    { "ScratchMinimumInterpolationTime", "%.2f %%", 0.001f, 0.5f, 0.05f },
    { "ScratchMaximumInterpolationTime", "%.2f %%", 0.001f, 0.5f, 0.12f },
    { "MaximumInterpolationAngle", "%.2f %%", 0.1f, 100.0f, 0.17f },
    { "NudgeStartWaitTime", "%.2f %%", 0.001f, 0.5f, 0.4f },
    { "NudgeLimit", "%.2f %%", 0.0f, 1.0f, 0.5f },
    { "NudgeScaling", "%.2f %%", 10.0f, 360.0f, 1.0f },
} };

ScratchPreferencesControl::ScratchPreferencesControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    for (const Preference& preference : kPreferences)
        (void)registerProperty(preference.name,
            NormalizedFloatTranslator::createInitialState(preference.normalisedDefault, preference.normalisedDefault,
                preference.minimum, preference.maximum, -1.0f, preference.format, 0),
            Observe);
}
