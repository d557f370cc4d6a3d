#include "engine/preferences/enginepreferences.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "library/preferences/librarypreferences.h"

#include "state/files/configuration.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QString>
#include <QStringList>

namespace
{

State list(int index, const QStringList& entries)
{
    return StringListTranslator::createInitialState(index, index, entries, 0, false);
}

State off(const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(false, false, offText, onText, false);
}

// A scratching value: its normalised default over its range.
State scratching(float normalised, float minimum, float maximum, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(normalised, normalised, minimum, maximum, 0.0f, format, 0);
}

// The decks' quantisation in beats, on "1"; where the configuration's list
// holds an "Off" entry it replaces the separate switch.
State quantizeToGrid(StateMap* map)
{
    QStringList sizes { "1/8", "1/4", "1/2", "1", "4" };
    if (map && Configuration::quantizeIncludesOffState(map))
        sizes.prepend(QStringLiteral("Off"));
    return list(static_cast<int>(sizes.indexOf(QStringLiteral("1"))), sizes);
}

} // namespace

EnginePreferences::EnginePreferences(StateMap* map)
    : PreferenceSet(map, &EnginePreferences::initialState)
{
}

EnginePreferences::EnginePreferences(StateMap* map, PathOf path)
    : PreferenceSet(map, std::move(path))
{
}

State EnginePreferences::initialState(EnginePreference preference, StateMap* map)
{
    using P = EnginePreference;
    // Normalised defaults over each range: 5 RPM, 1.09 RPM, about 0.2006 s,
    // 360, about 2.5075 degrees per mm, 9.6 RPM and 110 RPM.
    switch (preference) {
    case P::LockPlayingDeck:
        return list(0, { "Off", "On" });
    case P::PausedHotCueBehaviour:
    case P::PadLock:
    case P::CueToLoopIn:
    case P::QuantizeEnabled:
        return off("Off", "On");
    case P::DefaultPlayBackPosition:
        return list(0, { "Cue Position", "Track Start" });
    case P::LoopOutMode:
        return list(0, { "Normal", "Smart" });
    case P::DefaultLoopSize:
        return list(2, { "1", "2", "4", "8", "16" });
    case P::QuickloopSize:
        return off("Bar", "Beat");
    case P::QuantizeToGrid:
        return quantizeToGrid(map);
    case P::EnableAutoPflSelect:
        return off("No", "Yes");
    case P::NudgeSensitivity:
        return list(2, { "Low", "Mid", "Norm", "High" });
    case P::SpinStopSpeedWhenPlaying:
        return scratching(0.15f, 0.0f, 33.333332f, "%.2f RPM");
    case P::TurnsPerMinuteToStopSpin:
        return scratching(0.1f, 0.1f, 10.0f, "%.2f");
    case P::NudgeStartWaitTime:
        return scratching(0.4f, 0.001f, 0.5f, "%.3f");
    case P::NudgeScaling:
        return scratching(1.0f, 10.0f, 360.0f, "%.0f");
    case P::MouseAnglePerMillimeter:
        return scratching(0.25f, 0.01f, 10.0f, "%.2f");
    case P::MouseAngleDecayPerSecond:
        return scratching(0.8f, 8.0f, 10.0f, "%.2f RPM");
    case P::MouseAngleTillLinearDecay:
        return scratching(0.1f, 100.0f, 200.0f, "%.2f RPM");
    case P::TempoMinLimit:
        return LibraryPreferences::initialState(LibraryPreference::TempoMinLimit, map);
    case P::TempoMaxLimit:
        return LibraryPreferences::initialState(LibraryPreference::TempoMaxLimit, map);
    case P::KeyDisplayMode:
        return LibraryPreferences::initialState(LibraryPreference::KeyDisplayMode, map);
    case P::DefaultLoopStretchMethod:
        return list(0, { "ElastiquePro", "Drums/Perc", "Solo/Voice" });
    case P::DrumDeckQuantTolerance:
        return NormalizedFloatTranslator::createInitialState(0.6f, 0.6f, 0.02f, 50.0f, 1.0f, "%.1f", 0);
    default:
        break;
    }
    return State();
}

std::pair<float, float> EnginePreferences::tempoLimits() const
{
    return AnalysisPreferenceProperties::tempoLimits(
        find(EnginePreference::TempoMinLimit).get(), find(EnginePreference::TempoMaxLimit).get());
}
