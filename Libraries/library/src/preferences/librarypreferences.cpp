#include "library/preferences/librarypreferences.h"

#include "library/analysis/analysispreferenceproperties.h"

#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/key.h"

LibraryPreferences::LibraryPreferences(StateMap* map)
    : PreferenceSet(map, &LibraryPreferences::initialState)
{
}

LibraryPreferences::LibraryPreferences(StateMap* map, PathOf path)
    : PreferenceSet(map, std::move(path))
{
}

State LibraryPreferences::initialState(LibraryPreference preference, StateMap*)
{
    switch (preference) {
    case LibraryPreference::TempoMinLimit:
        return AnalysisPreferenceProperties::tempoLimitState(AnalysisPreferenceProperties::kDefaultTempoMinLimit);
    case LibraryPreference::TempoMaxLimit:
        return AnalysisPreferenceProperties::tempoLimitState(AnalysisPreferenceProperties::kDefaultTempoMaxLimit);
    case LibraryPreference::AutoAnalysis:
        return TwoStateTranslator::createInitialState(false, false, "Off", "On", true);
    case LibraryPreference::BpmRange:
        return StringListTranslator::createInitialStateCStr(
            0, 0, { "", "58-115", "68-135", "78-155", "88-175", "98-195" }, 0, false);
    case LibraryPreference::KeyDisplayMode:
        return StringListTranslator::createInitialStateCStr(
            0, 0, { Key::kFormatNames.begin(), Key::kFormatNames.end() }, 0, false);
    case LibraryPreference::IntegrateITunesLibrary:
    case LibraryPreference::IntegrateSeratoLibrary:
    case LibraryPreference::IntegrateTraktorLibrary:
    case LibraryPreference::IntegrateRekordBoxLibrary:
    case LibraryPreference::ImportSeratoData:
    case LibraryPreference::LockPlayingDeck:
    case LibraryPreference::Zvx7000Compatibility:
    case LibraryPreference::Player:
    case LibraryPreference::Count:
        break;
    }
    return State();
}

std::pair<float, float> LibraryPreferences::tempoLimits() const
{
    return AnalysisPreferenceProperties::tempoLimits(
        find(LibraryPreference::TempoMinLimit).get(), find(LibraryPreference::TempoMaxLimit).get());
}
