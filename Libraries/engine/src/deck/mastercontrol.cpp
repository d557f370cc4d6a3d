#include "engine/deck/mastercontrol.h"

#include "engine/deck/deckcontrol.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine)

// The global sync control clamps the tempo to the master node's range and puts that range back.
static_assert(MasterControl::kMaxTempo == GlobalSyncControl::kTempoRangeMaximum);

namespace
{

constexpr int kObserved = StateNode::Observe;
constexpr int kRestored = StateNode::Listed;
constexpr int kListedReset = StateNode::Listed | StateNode::Force;

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

bool twoStateOf(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* state = translatorOf<TwoStateTranslator>(property, holder);
    return state && state->state();
}

void toggle(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    if (auto* state = translatorOf<TwoStateTranslator>(property, holder))
        state->toggle(on);
}

// A linear normalised float over minimum..maximum, stored normalised.
State linearFloat(float initial, float minimum, float maximum, const char* format)
{
    const float span = maximum - minimum;
    const float position = span != 0.0f ? std::clamp((initial - minimum) / span, 0.0f, 1.0f) : 0.0f;
    return NormalizedFloatTranslator::createInitialState(position, position, minimum, maximum, 0.0f, format, 0);
}

State offOn(bool initial)
{
    return TwoStateTranslator::createInitialState(initial, initial, "Off", "On", false);
}

State trigger(const char* onText)
{
    return ActionTriggerTranslator::createInitialState(false, false, "Idle", onText);
}

State hold()
{
    return ActionHoldTranslator::createInitialState(false, false, "Idle", "Held", false);
}

} // namespace

MasterControl::MasterControl(
    ulvo::INode* parent, StateMap* map, VantorTimer* timer, std::vector<ulvo::refptr<DeckControl>> decks)
    : RefcountedStateNode(parent, "Master", map, false)
    , m_decks(std::move(decks))
    , m_zoomInRepeater(
          timer, [this]() { incDecWaveFormZoom(true); }, kZoomRepeatPeriod, kZoomRepeatDelay, true)
    , m_zoomOutRepeater(
          timer, [this]() { incDecWaveFormZoom(false); }, kZoomRepeatPeriod, kZoomRepeatDelay, true)
    , m_engine(dynamic_cast<VantorEngine*>(parent))
{
    m_deckCount = map ? Configuration::numberOfDecks(map) : 0;
    auto held = [this](const std::string& name, const State& initial, int options) {
        m_heldProperties.push_back(registerProperty(name, initial, options));
    };
    held("PhaseAlignmentDeck12", linearFloat(0.5f, 0.0f, 1.0f, "%.2f %%"), 0);
    held("PhaseAlignmentDeck34", linearFloat(0.5f, 0.0f, 1.0f, "%.2f %%"), 0);
    held("PhaseAlignmentDeckSwitch", linearFloat(0.5f, 0.0f, 1.0f, "%.2f %%"), 0);
    m_masterDeck = registerProperty("MasterDeck",
        StringListTranslator::createInitialStateCStr(0, 0, { "Deck A", "Deck B", "Deck C", "Deck D", "MBC" }, 0, true),
        kObserved | kListedReset);
    held("MasterDeckSet",
        StringListTranslator::createInitialStateCStr(
            0, 0, { "Deck A", "Deck B", "Deck C", "Deck D", "External" }, 0, true),
        kObserved | kListedReset);
    m_autoMasterDeck = registerProperty("AutoMasterDeck", offOn(true), kObserved | kListedReset);
    held("MasterPhase", StringListTranslator::createInitialStateCStr(0, 0, { "Off", "1", "2", "3", "4" }, 0, true), 0);
    m_sendMidiDownBeat = registerProperty("SendMidiDownBeat", trigger("Action"), kObserved);
    m_sendMidiStop = registerProperty("SendMidiStop", trigger("Action"), kObserved);
    m_waitingForDownbeat = registerProperty("WaitingForDownbeat", offOn(false), kObserved);
    m_anchorEditMode = registerProperty("AnchorEditMode", offOn(false), kObserved);
    held("DrawPhaseGrid", offOn(true), kObserved | kRestored);
    registerWaveformZoom();
    m_incrementWaveformZoom = registerProperty("IncrementWaveformZoom", hold(), kObserved);
    m_decrementWaveformZoom = registerProperty("DecrementWaveformZoom", hold(), kObserved);
    m_defaultWaveformZoom = registerProperty("DefaultWaveformZoom", trigger("Action"), kObserved);
    const float tempo = std::clamp(static_cast<float>(BeatGrid::kStandardTempo), 0.0f, kMaxTempo);
    m_masterTempo = registerProperty("MasterTempo", linearFloat(tempo, 0.0f, kMaxTempo, "%.2f"), kRestored);
    held("MasterTempoProxy", linearFloat(tempo, 0.0f, kMaxTempo, "%.2f"), kRestored);
    // Forced on, the lock starts on at every start whatever was saved.
    const bool forceGlobalMaster = map && Configuration::forceGlobalMaster(map);
    m_masterTempoLock
        = registerProperty("MasterTempoLock", offOn(forceGlobalMaster), forceGlobalMaster ? kListedReset : kRestored);
    held("TapMasterTempo", trigger("Tapped"), kObserved);
    held("IncrementMasterTempo", hold(), kObserved);
    held("DecrementMasterTempo", hold(), kObserved);
    held("VantorRunning", NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, "%.2f %%", 0),
        kObserved);
    held("BlankNumber", linearFloat(-99999.0f, -99999.0f, 0.0f, "%.2f"), 0);
    held("BlankText", StringTranslator::createInitialState(), 0);
    held("BlankTime", TimeTranslator::createInitialState(), 0);
    held("NoOperation", TwoStateTranslator::createInitialState(false, false, "-", "-", false), 0);
    held("TimeStretchMode",
        StringListTranslator::createInitialStateCStr(1, 1, { "Standard", "Elastique Transient" }, 0, true),
        kObserved | kRestored);
    held("InstantDoublingAvailable", TwoStateTranslator::createInitialState(true, true, "Enabled", "Disabled", false),
        0);
    held("HighEqFrequency", linearFloat(5000.0f, 1000.0f, 10000.0f, "%.1f Hz"), kObserved | kRestored);
    // The kill ranges run downwards: position 1 is 20.
    held("HighKillAttenuation", linearFloat(70.0f, 70.0f, 20.0f, "%.2f %%"), kObserved | kRestored);
    held("LowKillAttenuation", linearFloat(70.0f, 70.0f, 20.0f, "%.2f %%"), kObserved | kRestored);
    held("MediumKillAttenuation", linearFloat(70.0f, 70.0f, 20.0f, "%.2f %%"), kObserved | kRestored);
    held("LowEqFrequency", linearFloat(250.0f, 20.0f, 500.0f, "%.1f Hz"), kObserved | kRestored);
    // On: the channel meters keep their last values.
    m_meterMode = registerProperty("MeterMode",
        TwoStateTranslator::createInitialState(false, false, "Deck Volume", "Master Volume", false),
        kObserved | kRestored);
    held("CueLimiter", TwoStateTranslator::createInitialState(false, false, "", "", false), 0);
    held("MasterLimiter", TwoStateTranslator::createInitialState(false, false, "", "", false), 0);
    held("TripletMode", offOn(false), kObserved | kRestored);
    held("Metronome", offOn(false), kObserved | kListedReset);
    m_visibleDeckCount = registerProperty("VisibleDeckCount",
        TwoStateTranslator::createInitialState(false, false, "2", "4", false), kObserved | kRestored);
    // Registered by the engine later; the lookup makes the property ahead of it.
    if (map) {
        m_mixerMode = map->getProperty("/Engine/MixerMode");
        if (m_mixerMode)
            m_mixerMode->addObserver(this);
    }
    held("ChangedMetaDataFile", StringTranslator::createInitialState(), 0);
    m_masterDeckIndex = static_cast<std::int32_t>(m_deckCount);
    m_pendingMasterTempo = -1.0;
}

MasterControl::~MasterControl()
{
    m_zoomInRepeater.stop();
    m_zoomOutRepeater.stop();
    if (m_mixerMode)
        m_mixerMode->removeObserver(this);
}

void MasterControl::registerWaveformZoom()
{
    const ulvo::refptr<StateMap> map = stateMap();
    float minimum = map ? static_cast<float>(Configuration::minimumWaveformZoom(map.get())) : 0.0f;
    float maximum = map ? static_cast<float>(Configuration::maximumWaveformZoom(map.get())) : 0.0f;
    float standard = map ? static_cast<float>(Configuration::defaultWaveformZoom(map.get())) : 0.0f;
    // A configuration without a usable range gets the shipped one.
    if (!(maximum > minimum)) {
        minimum = kShippedMinimumZoom;
        maximum = kShippedMaximumZoom;
        standard = kShippedDefaultZoom;
    }
    m_waveformZoom
        = registerProperty("WaveformZoom", linearFloat(standard, minimum, maximum, "%.0fs"), kObserved | kRestored);
    if (m_waveformZoom)
        m_waveformZoom->setNotifyInIdle(true);
}

double MasterControl::masterTempo() const
{
    ulvo::refptr<Translator> holder;
    const auto* tempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo, holder);
    return tempo ? static_cast<double>(tempo->unnormalized()) : kDefaultTempo;
}

void MasterControl::setMasterTempo(double bpm)
{
    if (!std::isfinite(bpm))
        return;
    m_pendingMasterTempo = bpm;
    m_masterTempoPending = true;
}

void MasterControl::idle()
{
    if (m_anchorEditRefusalPending.exchange(false, std::memory_order_acq_rel))
        qCWarning(log_vantor_engine) << kAnchorEditRefused;
    applyZoomHold(m_zoomInRepeater, m_zoomInHold);
    applyZoomHold(m_zoomOutRepeater, m_zoomOutHold);
    if (!m_masterTempoPending)
        return;
    m_masterTempoPending = false;
    ulvo::refptr<Translator> holder;
    if (auto* tempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo, holder))
        tempo->setUnnormalized(std::clamp(static_cast<float>(m_pendingMasterTempo), 0.0f, kMaxTempo));
}

bool MasterControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map && map->isIdleThread();
}

void MasterControl::anchorEditRefused()
{
    if (onIdleThread())
        qCWarning(log_vantor_engine) << kAnchorEditRefused;
    else
        m_anchorEditRefusalPending.store(true, std::memory_order_release);
}

void MasterControl::zoomHoldChanged(Vantor::Utils::TimedRepeater& repeater, ZoomHold& hold, bool on)
{
    hold.held.store(on, std::memory_order_release);
    if (!onIdleThread()) {
        if (on)
            hold.presses.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // Here and now; a press still waiting from another thread is overtaken.
    hold.pressesSeen = hold.presses.load(std::memory_order_acquire);
    if (on)
        repeater.start();
    else
        repeater.stop();
}

void MasterControl::applyZoomHold(Vantor::Utils::TimedRepeater& repeater, ZoomHold& hold)
{
    const std::uint32_t presses = hold.presses.load(std::memory_order_acquire);
    if (presses != hold.pressesSeen) {
        hold.pressesSeen = presses;
        repeater.start();
    }
    if (!hold.held.load(std::memory_order_acquire) && repeater.isRunning())
        repeater.stop();
}

void MasterControl::setMasterDeck(EDeck deck)
{
    m_masterDeckIndex = deck >= 0 ? deck : static_cast<std::int32_t>(m_deckCount);
    ulvo::refptr<Translator> holder;
    if (auto* list = translatorOf<StringListTranslator>(m_masterDeck, holder))
        list->setCurrentIdx(m_masterDeckIndex);
}

void MasterControl::waitingForDownbeat(bool on)
{
    toggle(m_waitingForDownbeat, on);
}

void MasterControl::incDecWaveFormZoom(bool up)
{
    ulvo::refptr<Translator> holder;
    auto* zoom = translatorOf<NormalizedFloatTranslator>(m_waveformZoom, holder);
    if (!zoom || !zoom->editable())
        return;
    if (up)
        zoom->incValue(1.0f, 1.0f, 0.0f, false, true, 0.0);
    else
        zoom->decValue(1.0f, 0.0f, 1.0f, false, true, 0.0);
}

bool MasterControl::reacts() const
{
    const ulvo::refptr<VantorEngine> engine = m_engine.lock();
    return engine && engine->isInitialised();
}

void MasterControl::stateChanged(Property* property)
{
    if (!property || !reacts())
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        controller && controller->lastChangeType() > 4)
        return;
    const bool on = twoStateOf(ulvo::refptr<Property>(property));
    if (property == m_anchorEditMode.get()) {
        // Refused: switched back off rather than thrown through the changer,
        // which may be a controller, the network mirror or the audio thread.
        if (on) {
            anchorEditRefused();
            toggle(m_anchorEditMode, false);
        }
    } else if (property == m_incrementWaveformZoom.get()) {
        zoomHoldChanged(m_zoomInRepeater, m_zoomInHold, on);
    } else if (property == m_decrementWaveformZoom.get()) {
        zoomHoldChanged(m_zoomOutRepeater, m_zoomOutHold, on);
    } else if (property == m_defaultWaveformZoom.get()) {
        ulvo::refptr<Translator> holder;
        if (auto* zoom = translatorOf<NormalizedFloatTranslator>(m_waveformZoom, holder))
            zoom->setValueToDefault();
    } else if (property == m_sendMidiDownBeat.get()) {
        if (on)
            toggle(m_waitingForDownbeat, true);
    } else if (property == m_sendMidiStop.get()) {
        if (on)
            toggle(m_waitingForDownbeat, false);
    } else if (property == m_mixerMode.get()) {
        mixerModeChanged(on);
    } else if (property == m_visibleDeckCount.get()) {
        visibleDeckCountChanged(on);
    }
}

void MasterControl::mixerModeChanged(bool internal)
{
    ulvo::refptr<Translator> holder;
    auto* autoMaster = translatorOf<TwoStateTranslator>(m_autoMasterDeck, holder);
    if (!autoMaster)
        return;
    if (!internal)
        autoMaster->toggle(false);
    autoMaster->setEditable(internal);
}

void MasterControl::visibleDeckCountChanged(bool four)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (four || !map || !(Configuration::isKS05(map.get()) || Configuration::isTessaro(map.get())))
        return;
    // Looked up, never made: a property made here would stand in the way of
    // its own registration later.
    const ulvo::refptr<Property> play = map->findProperty("/Engine/Deck2/Play");
    const ulvo::refptr<Property> position = map->findProperty("/Engine/Mixer/Crossfader/Position");
    ulvo::refptr<Translator> playHolder;
    ulvo::refptr<Translator> positionHolder;
    auto* playTranslator = translatorOf<TwoStateTranslator>(play, playHolder);
    auto* positionTranslator = translatorOf<NormalizedFloatTranslator>(position, positionHolder);
    if (!playTranslator || !positionTranslator)
        return;
    playTranslator->toggle(false);
    positionTranslator->setValueToDefault();
}
