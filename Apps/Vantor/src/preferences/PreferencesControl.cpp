#include "preferences/PreferencesControl.h"

#include "preferences/DeckPreferencesControl.h"
#include "preferences/EmbeddedPreferencesControl.h"
#include "preferences/PreferencePaths.h"
#include "preferences/ProfilePreferencesControl.h"
#include "preferences/ScratchPreferencesControl.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "library/preferences/librarypreferences.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QStringList>

#include <iterator>

namespace
{

State initialState(LibraryPreference preference, StateMap* map)
{
    return LibraryPreferences::initialState(preference, map);
}

State initialState(EnginePreference preference, StateMap* map)
{
    return EnginePreferences::initialState(preference, map);
}

} // namespace

PreferencesControl::PreferencesControl(ulvo::INode* parent, StateMap* map, VantorTimer*)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    // The preferences on the node take their saved values; the engine and
    // the library say how each starts.
    const auto listed = [this, map](auto preference) {
        return registerProperty(PreferencePaths::relative(preference), initialState(preference, map), Listed);
    };
    m_tempoMinLimit = listed(LibraryPreference::TempoMinLimit);
    m_tempoMaxLimit = listed(LibraryPreference::TempoMaxLimit);
    // Whether the library browser offers each foreign library: on where the
    // configuration integrates it, until the user says otherwise.
    const bool integrated[] = {
        map && Configuration::integrateITunes(map),
        map && Configuration::integrateSerato(map),
        map && Configuration::integrateTraktor(map),
        map && Configuration::integrateRekordBox(map),
    };
    for (std::size_t i = 0; i < std::size(integrated); ++i)
        m_integrations[i] = registerProperty(PreferencePaths::relative(LibraryPreferences::kIntegrations[i]),
            TwoStateTranslator::createInitialState(integrated[i], integrated[i], "Off", "On", false), Listed);
    m_fullScreenStyle = registerProperty("FullScreenStyle",
        StringListTranslator::createInitialState(1, 1, QStringList { "Game", "OS X" }, 0, false), Listed);
    // Whether loading a deck pre-listens it (the deck controls and instant
    // doubling read it).
    m_enableAutoPflSelect = listed(EnginePreference::EnableAutoPflSelect);
    m_nudgeSensitivity = listed(EnginePreference::NudgeSensitivity);
    m_scratching = ulvo::refptr<ScratchPreferencesControl>(new ScratchPreferencesControl(this, map));
    addChildNode(m_scratching.get());
    // The analysis preferences, where nothing registered them: automatic
    // analysis as the configuration says.
    if (map) {
        for (const LibraryPreference preference :
            { LibraryPreference::TempoMinLimit, LibraryPreference::TempoMaxLimit, LibraryPreference::BpmRange })
            map->registerProperty(
                PreferencePaths::path(preference), LibraryPreferences::initialState(preference, map), false);
        map->registerProperty(PreferencePaths::path(LibraryPreference::AutoAnalysis),
            TwoStateTranslator::createInitialState(Configuration::isAutoAnalysisEnabled(map), false, "Off", "On", true),
            false);
    }
    ProfilePreferencesControl::registerDefaults(map);
    m_deckPreferences = ulvo::refptr<DeckPreferencesControl>(new DeckPreferencesControl(this, map));
    addChildNode(m_deckPreferences.get());
    if (map && Configuration::isEmbedded(map))
        m_embedded = std::make_unique<EmbeddedPreferencesControl>(*this);
}

PreferencesControl::~PreferencesControl() = default;

double PreferencesControl::tempoMinLimit() const
{
    return AnalysisPreferenceProperties::tempoLimits(m_tempoMinLimit.get(), m_tempoMaxLimit.get()).first;
}

double PreferencesControl::tempoMaxLimit() const
{
    return AnalysisPreferenceProperties::tempoLimits(m_tempoMinLimit.get(), m_tempoMaxLimit.get()).second;
}
