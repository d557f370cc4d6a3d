#include "preferences/PreferencesControl.h"

#include "preferences/DeckPreferencesControl.h"
#include "preferences/EmbeddedPreferencesControl.h"
#include "preferences/MixerPreferencesControl.h"
#include "preferences/PreferencePaths.h"
#include "preferences/PreferenceTranslators.h"
#include "preferences/ProfilePreferencesControl.h"
#include "preferences/ProfilesControl.h"
#include "preferences/ScratchPreferencesControl.h"

#include "foreign/formats/ituneslibraryfiles.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "library/preferences/librarypreferences.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

using PreferenceTranslators::isOn;

namespace
{

constexpr int O = StateNode::Observe;
constexpr int F = StateNode::Force;
constexpr int L = StateNode::Listed;

State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

State list(int index, const QStringList& entries)
{
    return StringListTranslator::createInitialState(index, index, entries, 0, false);
}

State hold()
{
    return ActionHoldTranslator::createInitialState(false, false, "Off", "On", false);
}

State trigger(const char* offText, const char* onText)
{
    return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}

State phaseOffset()
{
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -1.0f, 1.0f, 0.0f, "%.3f", 0);
}

} // namespace

const QString PreferencesControl::kITunesDatabaseFileName = QLatin1String(foreign::itunes::kITunesDatabaseFileName);
const QString PreferencesControl::kITunesDatabaseAltFileName
    = QLatin1String(foreign::itunes::kITunesDatabaseAltFileName);

PreferencesControl::PreferencesControl(ulvo::INode* parent, StateMap* map, ulvo::TimeService* timer)
    : RefcountedStateNode(parent, kNodeId, map, false)
    , m_timer(timer)
{
    m_profiles = ulvo::refptr<ProfilesControl>(new ProfilesControl(this, map, timer));
    if (m_timer) {
        for (std::size_t i = 0; i < m_repeaters.size(); ++i)
            m_repeaters[i] = std::make_unique<Vantor::Utils::TimedRepeater>(
                m_timer, [this, i] { step(i); }, kRepeatPeriodSeconds, kRepeatStartDelaySeconds, true);
    }
    registerFixedPreferences(map);

    if (map && Configuration::isEmbedded(map)) {
        m_embedded = std::make_unique<EmbeddedPreferencesControl>(*this);
        if (Configuration::hasMixer(map)) {
            if (Configuration::isKT07(map))
                m_mixer = std::make_unique<KT07MixerPreferencesControl>(*this);
            else if (Configuration::isKT09(map) || Configuration::isKP23(map))
                m_mixer = std::make_unique<KT09MixerPreferencesControl>(*this);
        }
    }
    m_deckPreferences = ulvo::refptr<DeckPreferencesControl>(new DeckPreferencesControl(this, map));
    m_scratching = ulvo::refptr<ScratchPreferencesControl>(new ScratchPreferencesControl(this, map));
    addChildNode(m_deckPreferences.get());
    addChildNode(m_profiles.get());
    addChildNode(m_scratching.get());

    // The analysis and profile preferences that live elsewhere, where
    // nothing registered them.
    if (map) {
        map->registerProperty(PreferencePaths::path(LibraryPreference::BpmRange),
            LibraryPreferences::initialState(LibraryPreference::BpmRange, map), false);
    }
    ProfilePreferencesControl::registerDefaults(map);
}

void PreferencesControl::registerFixedPreferences(StateMap* map)
{
    const bool embedded = map && Configuration::isEmbedded(map);
    // Whether the library browser offers each foreign library: iTunes and
    // Serato where the configuration integrates them, Traktor and Rekordbox
    // off until the user turns them on.
    const bool iTunes = map && Configuration::integrateITunes(map);
    const bool serato = map && Configuration::integrateSerato(map);
    const auto engine = [map](EnginePreference preference) { return EnginePreferences::initialState(preference, map); };
    const auto library
        = [map](LibraryPreference preference) { return LibraryPreferences::initialState(preference, map); };
    const auto assignments
        = [map](AssignmentsPreference preference) { return AssignmentsPreferences::initialState(preference, map); };
    const auto foreignLibrary
        = [map](ForeignPreference preference) { return ForeignPreferences::initialState(preference, map); };

    struct Row {
        const char* name;
        State initial;
        int options;
    };
    const Row head[] = {
        { "AutoSetupKnownDevices", twoState(true, "Off", "On"), L },
        { "CueExclusive", twoState(true, "No", "Yes"), O | L },
        { "ResetSpeedOnFileLoad", twoState(true, "No", "Yes"), O | L },
        { "AutoGain", twoState(map && Configuration::hasAutoGain(map), "Off", "On"), F | L },
        { "Tooltips", list(0, { "Full", "Adjust", "Off" }), O | L },
        { "TransportMode", twoState(false, "Normal", "Reverse"), O | L },
        { "QuantizeTo16th", twoState(true, "No", "Yes"), O | L },
        { "QuickloopSize", engine(EnginePreference::QuickloopSize), O | L },
        { "EffectsMode", twoState(false, "Default", "Chain"), O | L },
        { "SearchITunes", twoState(true, "No", "Yes"), O | L },
        { "SearchIPod", twoState(true, "No", "Yes"), O | L },
        { "DefaultLoopStretchMethod", engine(EnginePreference::DefaultLoopStretchMethod), L },
        { "MusicalStyle", list(0, {}), O | L },
        { "TempoMinLimit", library(LibraryPreference::TempoMinLimit), L },
        { "TempoMaxLimit", library(LibraryPreference::TempoMaxLimit), L },
        { "ResetSampleCounter", trigger("Idle", "Reset"), O | F },
        { "SampleCounter", IntegerTranslator::createInitialState(0, -16777216, 16777216), O | L },
        { "ScratchSensivity", list(4, { "1", "2", "3", "4", "5", "6", "7", "8", "9" }), O | L },
        { "NudgeSensitivity", engine(EnginePreference::NudgeSensitivity), L },
        { "MCOutputPhaseOffset", phaseOffset(), O | L },
        { "MCInputPhaseOffset", phaseOffset(), O | L },
        { "MIDIStopBehaviour", twoState(true, "Stop", "Freewheel"), O | L },
        { "MBCInputCompensation", IntegerTranslator::createInitialState(0, -300, 300), O | L },
        { "MBCInputCompensationIncrease", hold(), O },
        { "MBCInputCompensationDecrease", hold(), O },
        { "MBCOutputCompensation", assignments(AssignmentsPreference::MidiClockOutputCompensation), O | L },
        { "MBCOutputCompensationIncrease", hold(), O },
        { "MBCOutputCompensationDecrease", hold(), O },
        { "AutoBufferSizeCompensation", list(0, { "Yes", "No" }), L },
        { "SendMIDIBeatFlash", twoState(true, "Off", "On"), L },
        { "DrumDeckQuantTolerance", engine(EnginePreference::DrumDeckQuantTolerance), L },
        { "DrumDeckQuantToleranceIncrease", hold(), O },
        { "DrumDeckQuantToleranceDecrease", hold(), O },
        { "ShowSyncMasterStatus", list(0, { "Off", "On" }), L },
        { "AutoAnalysis",
            TwoStateTranslator::createInitialState(map && Configuration::isAutoAnalysisEnabled(map),
                map && Configuration::isAutoAnalysisEnabled(map), "Off", "On", true),
            L },
        { "PlatterSpeedTolerance", list(0, { "Low", "Medium", "High", "Very High" }), L },
        { "WheelStoppedMovingTime",
            NormalizedFloatTranslator::createInitialState(0.05f, 0.05f, 0.0f, 1000.0f, 0.0f, "%.2f %%", 0), F },
        { "DeviceWithMotorizedPlattersConnected", twoState(false, "Off", "On"), F | L },
        { "TimestretchMode", list(1, { "Mobile", "Efficient", "Pro" }), L },
        { "AvailableSpeedRanges",
            SelectableStringListTranslator::createInitialState(
                1, 1, { 3, 6, 8, 9 }, { "2", "4", "6", "8", "10", "12", "16", "25", "50", "100" }, false),
            O | L },
        { "FullScreenStyle", list(1, { "Game", "OS X" }), L },
        { "EnableAutoPFLSelect", engine(EnginePreference::EnableAutoPflSelect), L },
        { "ImportSeratoData", twoState(true, "No", "Yes"), L },
        { "ITunesLibraryXmlPath", foreignLibrary(ForeignPreference::ITunesLibraryXmlPath), L },
        { "IntegrateITunesLibrary", twoState(iTunes, "Off", "On"), L },
        { "IntegrateSeratoLibrary", twoState(serato, "Off", "On"), L },
        // The Traktor and Rekordbox files are chosen in a file dialog; until
        // then their readers have nothing to read.
        { "TraktorNmlPath", foreignLibrary(ForeignPreference::TraktorNmlPath), L },
        { "IntegrateTraktorLibrary", twoState(false, "Off", "On"), L },
        { "RekordBoxXmlPath", foreignLibrary(ForeignPreference::RekordBoxXmlPath), L },
        { "IntegrateRekordBoxLibrary", twoState(false, "Off", "On"), L },
        { "ZVX7000Compatibility", twoState(false, "Off", "On"), L },
        { "SyncToExternal", twoState(embedded, "Off", "On"), F | L },
    };
    std::vector<PropertyDefinition> definitions;
    definitions.reserve(std::size(head));
    for (const Row& row : head)
        definitions.push_back({ row.name, row.initial, row.options });
    const std::vector<ulvo::refptr<Property>> registered = registerProperties(definitions);
    for (std::size_t i = 0; i < definitions.size(); ++i)
        m_fixed.emplace_back(definitions[i].name, i < registered.size() ? registered[i] : ulvo::refptr<Property>());

    registerRampDownTimeProperties();

    m_fixed.emplace_back("CrashOnFreeze", registerProperty("CrashOnFreeze", twoState(false, "Off", "On"), O | L));
    m_resetAll = registerProperty("ResetAll", trigger("Reset", "Idle"), O);
    m_fixed.emplace_back("ResetAll", m_resetAll);

    m_tempoMinLimit = fixed("TempoMinLimit");
    m_tempoMaxLimit = fixed("TempoMaxLimit");
    m_nudgeSensitivity = fixed("NudgeSensitivity");
    m_resetSampleCounter = fixed("ResetSampleCounter");
    m_sampleCounter = fixed("SampleCounter");
    m_mbcInputCompensation = fixed("MBCInputCompensation");
    m_mbcOutputCompensation = fixed("MBCOutputCompensation");
    m_drumDeckQuantTolerance = fixed("DrumDeckQuantTolerance");
    m_holds = { fixed("MBCInputCompensationIncrease"), fixed("MBCInputCompensationDecrease"),
        fixed("MBCOutputCompensationIncrease"), fixed("MBCOutputCompensationDecrease"),
        fixed("DrumDeckQuantToleranceIncrease"), fixed("DrumDeckQuantToleranceDecrease") };
}

ulvo::refptr<Property> PreferencesControl::fixed(const char* name) const
{
    const auto it
        = std::find_if(m_fixed.begin(), m_fixed.end(), [name](const auto& entry) { return entry.first == name; });
    return it == m_fixed.end() ? ulvo::refptr<Property>() : it->second;
}

void PreferencesControl::registerRampDownTimeProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    const int decks = map ? static_cast<int>(Configuration::numberOfDecks(map.get())) : 0;
    if (map && Configuration::hasRampDownTimeControlPerLayer(map.get())) {
        for (int i = 0; i < decks; ++i)
            registerRampDownTimeProperty(indexedName("Deck", i));
    } else if (map && Configuration::hasRampDownTimeControlPerDeck(map.get())
        && (Configuration::hasDeckLayers(map.get()) ? decks >> 1 : decks) == 2) {
        registerRampDownTimeProperty("DeckLeft");
        registerRampDownTimeProperty("DeckRight");
    } else {
        registerRampDownTimeProperty(std::string());
    }
    // Restored at registration, and back at its default at every start.
    PreferenceTranslators::setToDefault(m_nudgeSensitivity ? m_nudgeSensitivity : fixed("NudgeSensitivity"));
}

void PreferencesControl::registerRampDownTimeProperty(const std::string& suffix)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const std::string name = suffix.empty() ? std::string("RampDownTime") : "RampDownTime/" + suffix;
    registerProperty(name, NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 7.0f, 0.1f, "%.1fs", 5),
        map && Configuration::storeRampDownTime(map.get()) ? L : 0);
}

PreferencesControl::~PreferencesControl()
{
    // The repeaters leave the timer before anything they step goes.
    prepareExit();
}

void PreferencesControl::prepareExit()
{
    for (auto& repeater : m_repeaters)
        repeater.reset();
    if (m_profiles)
        m_profiles->prepareExit();
}

void PreferencesControl::stateChanged(Property* property)
{
    if (!property)
        return;
    // Editability, flashing and soft takeover are no user changes.
    if (PreferenceTranslators::lastChangeType(property) > 4)
        return;
    for (std::size_t i = 0; i < m_holds.size(); ++i) {
        if (property != m_holds[i].get())
            continue;
        if (!m_repeaters[i]) {
            // Without a timer a press steps once.
            if (isOn(m_holds[i]))
                step(i);
        } else if (isOn(m_holds[i])) {
            m_repeaters[i]->start();
        } else {
            m_repeaters[i]->stop();
        }
        return;
    }
    if (property == m_resetSampleCounter.get()) {
        if (isOn(m_resetSampleCounter)) {
            ulvo::refptr<Translator> holder;
            if (auto* counter = PreferenceTranslators::as<IntegerTranslator>(m_sampleCounter, holder))
                counter->setUnnormalized(0);
        }
        return;
    }
    if (property == m_resetAll.get()) {
        if (isOn(m_resetAll))
            resetAll();
        return;
    }
    if (m_embedded)
        (void)m_embedded->stateChanged(property);
}

void PreferencesControl::resetAll()
{
    if (m_profiles && m_profiles->application())
        m_profiles->application()->resetToDefault();
    if (m_embedded)
        m_embedded->resetAll();
    if (m_mixer)
        m_mixer->resetAll();
}

void PreferencesControl::step(std::size_t hold)
{
    switch (hold) {
    case MbcInInc:
        incMBCInCompensation();
        break;
    case MbcInDec:
        decMBCInCompensation();
        break;
    case MbcOutInc:
        incMBCOutCompensation();
        break;
    case MbcOutDec:
        decMBCOutCompensation();
        break;
    case ToleranceInc:
        incDrumDeckQuantLatenessTolerance();
        break;
    case ToleranceDec:
        decDrumDeckQuantLatenessTolerance();
        break;
    default:
        break;
    }
}

void PreferencesControl::stepInteger(const ulvo::refptr<Property>& property, int step)
{
    ulvo::refptr<Translator> holder;
    if (auto* integer = PreferenceTranslators::as<IntegerTranslator>(property, holder))
        integer->setUnnormalized(
            std::clamp(integer->getUnnormalized() + step, -kCompensationLimit, kCompensationLimit));
}

void PreferencesControl::stepNormalized(const ulvo::refptr<Property>& property, float step)
{
    ulvo::refptr<Translator> holder;
    if (auto* normalized = PreferenceTranslators::as<NormalizedFloatTranslator>(property, holder))
        normalized->setValue(std::clamp(normalized->value() + step, 0.0f, 1.0f));
}

void PreferencesControl::incMBCInCompensation()
{
    stepInteger(m_mbcInputCompensation, 1);
}

void PreferencesControl::decMBCInCompensation()
{
    stepInteger(m_mbcInputCompensation, -1);
}

void PreferencesControl::incMBCOutCompensation()
{
    stepInteger(m_mbcOutputCompensation, 1);
}

void PreferencesControl::decMBCOutCompensation()
{
    stepInteger(m_mbcOutputCompensation, -1);
}

void PreferencesControl::incDrumDeckQuantLatenessTolerance()
{
    stepNormalized(m_drumDeckQuantTolerance, kToleranceStep);
}

void PreferencesControl::decDrumDeckQuantLatenessTolerance()
{
    stepNormalized(m_drumDeckQuantTolerance, -kToleranceStep);
}

double PreferencesControl::tempoMinLimit() const
{
    return AnalysisPreferenceProperties::tempoLimits(m_tempoMinLimit.get(), m_tempoMaxLimit.get()).first;
}

double PreferencesControl::tempoMaxLimit() const
{
    return AnalysisPreferenceProperties::tempoLimits(m_tempoMinLimit.get(), m_tempoMaxLimit.get()).second;
}
