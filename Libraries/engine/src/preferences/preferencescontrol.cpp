#include "engine/preferences/preferencescontrol.h"

#include "engine/preferences/deckpreferencescontrol.h"

#include "engine/preferences/embeddedpreferencescontrol.h"
#include "engine/preferences/profilepreferencescontrol.h"
#include "engine/preferences/scratchpreferencescontrol.h"

#include "library/analysis/analysispreferenceproperties.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QStringList>

State PreferencesControl::tempoLimitState(float bpm)
{
    return AnalysisPreferenceProperties::tempoLimitState(bpm);
}

#include <iterator>

PreferencesControl::PreferencesControl(ulvo::INode* parent, StateMap* map, VantorTimer*)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    m_tempoMinLimit = registerProperty("TempoMinLimit", tempoLimitState(kDefaultTempoMinLimit), Listed);
    m_tempoMaxLimit = registerProperty("TempoMaxLimit", tempoLimitState(kDefaultTempoMaxLimit), Listed);
    // Whether the library browser offers each foreign library: on where the
    // configuration integrates it, until the user says otherwise.
    const std::pair<const char*, bool> integrations[] = {
        { "IntegrateITunesLibrary", map && Configuration::integrateITunes(map) },
        { "IntegrateSeratoLibrary", map && Configuration::integrateSerato(map) },
        { "IntegrateTraktorLibrary", map && Configuration::integrateTraktor(map) },
        { "IntegrateRekordBoxLibrary", map && Configuration::integrateRekordBox(map) },
    };
    for (std::size_t i = 0; i < std::size(integrations); ++i)
        m_integrations[i] = registerProperty(integrations[i].first,
            TwoStateTranslator::createInitialState(integrations[i].second, integrations[i].second, "Off", "On", false),
            Listed);
    m_fullScreenStyle = registerProperty("FullScreenStyle",
        StringListTranslator::createInitialState(1, 1, QStringList { "Game", "OS X" }, 0, false), Listed);
    // Whether loading a deck pre-listens it (the deck controls and instant
    // doubling read it).
    m_enableAutoPflSelect = registerProperty(
        "EnableAutoPFLSelect", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Listed);
    m_nudgeSensitivity = registerProperty("NudgeSensitivity",
        StringListTranslator::createInitialState(2, 2, QStringList { "Low", "Mid", "Norm", "High" }, 0, false), Listed);
    m_scratching = ulvo::refptr<ScratchPreferencesControl>(new ScratchPreferencesControl(this, map));
    addChildNode(m_scratching.get());
    if (map)
        AnalysisPreferenceProperties::registerDefaults(map, Configuration::isAutoAnalysisEnabled(map));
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
