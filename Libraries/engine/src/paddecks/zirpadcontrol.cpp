#include "engine/paddecks/zirpadcontrol.h"

#include "engine/paddecks/zircontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/timer/vantortimer.h"

#include "soundengine/parts/zirsequencer.h"
#include "state/presentationchange.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

const QColor ZIRPadControl::kInitPadColor = QColor(Qt::transparent);

namespace
{

constexpr const char* kImportedAudioLocation = "ImportedAudioPath";

State text(const QString& value)
{
    return StringTranslator::createInitialState(value.toStdString(), false);
}

State velocity()
{
    return IntegerTranslator::createInitialState(0, 0, 127);
}

std::string deckProperty(int deckIndex, const char* name)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/ZIR/" + name;
}

} // namespace

ZIRPadControl::ZIRPadControl(int padIndex, int deckIndex, RefcountedStateNode* parent, ZIRControl* drumDeck,
    StateMap* map, VantorTimer* timer, ulvo::refptr<LocationControl> locations)
    : RefcountedStateNode(parent, "Pad" + std::to_string(padIndex + 1), map, false)
    , ZqParamWrapper(this)
    , m_padIndex(padIndex)
    , m_deckIndex(deckIndex)
    , m_displayName(QStringLiteral("Pad %1").arg(padIndex + 1))
    , m_locations(std::move(locations))
    , m_timer(timer)
    , m_drumDeck(drumDeck)
{
    if (m_timer) {
        m_timer->registerReceiver(this);
        m_timerRegistered = true;
    }
    registerOwnProperties();
    // Taken once: a folder moved later is not followed. An unnamed folder stays empty (not ".").
    const QString folder = locationDirectory(map, QString::fromLatin1(kImportedAudioLocation)).path();
    if (folder != QLatin1String("."))
        m_importedAudioFolder = folder;
    initMIDICommands();
}

void ZIRPadControl::registerOwnProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    const int observed = Observe;
    const int saved = Listed;
    m_name = registerProperty("Name", text(m_displayName), saved);
    m_patternName
        = registerProperty("PatternName", text(QStringLiteral("Pattern %1").arg(m_padIndex + 1)), observed | saved);
    m_length = registerProperty("Length", text(QString()), 0);
    m_newSamplePath = registerProperty("NewSamplePath", text(QString()), observed);
    m_samplePathFull = registerProperty("SamplePathFull", text(QString()), 0);
    m_sampleLoaded = registerProperty(
        "SampleLoaded", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), observed);
    m_triggerPad = registerProperty("TriggerPad", velocity(), observed);
    m_clearLane = registerProperty("ClearLane", velocity(), observed);
    m_repeat = registerProperty("Repeat", velocity(), observed);
    m_shiftRepeat = registerProperty("ShiftRepeat", velocity(), observed);
    m_eraseLane = registerProperty(
        "EraseLane", ActionHoldTranslator::createInitialState(false, false, "Stop", "Play", false), observed);
    m_playPattern = registerProperty(
        "PlayPattern", ActionHoldTranslator::createInitialState(false, false, "Stop", "Play", false), observed);
    m_sampleTriggered = registerProperty(
        "SampleTriggered", TwoStateTranslator::createInitialState(false, false, "NOOP", "Triggered", false), 0);
    m_patternState
        = registerProperty("PatternState", TwoStateTranslator::createInitialState(true, true, "NOOP", "On", false), 0);
    m_patternActive = registerProperty(
        "PatternActive", TwoStateTranslator::createInitialState(false, false, "NOOP", "Triggered", false), observed);
    m_clearPattern = registerProperty(
        "ClearPattern", ActionTriggerTranslator::createInitialState(false, false, "NOOP", "Clear"), observed);
    m_padColor = registerProperty(kPadColor, ColorTranslator::createInitialState(kInitPadColor), saved);
    m_patternColor = registerProperty("PatternColor", ColorTranslator::createInitialState(kInitPadColor), 0);
    m_offlineRenderPattern = registerProperty(
        "OfflineRenderPattern", ActionTriggerTranslator::createInitialState(false, false, "NOOP", "Render"), observed);

    const auto observe = [this, &map](const std::string& path) {
        ulvo::refptr<Property> property = map->getProperty(path);
        if (property)
            property->addObserver(this);
        return property;
    };
    m_schemeMuted = observe("/Scheme/Decks/DrumDeck/PadArea/Pad/Muted");
    m_schemePattern = observe("/Scheme/Decks/DrumDeck/PadArea/Pad/Pattern");
    m_schemePatternActive = observe("/Scheme/Decks/DrumDeck/PadArea/Pad/PatternActive");
    m_deckPatternTriggerMode = observe(deckProperty(m_deckIndex, "PatternTriggerMode"));
    m_deckPendingPattern = observe(deckProperty(m_deckIndex, "PendingPattern"));

    m_loadSomething = registerProperty("LoadSomething",
        ActionTriggerTranslator::createInitialState(false, false, "noop", "do"), observed | NotifyInIdle);
    m_eject
        = registerProperty("Eject", ActionTriggerTranslator::createInitialState(false, false, "noop", "do"), observed);

    const char* const combined[]
        = { "/CombinedPadTrigger", "/CombinedShiftPadTrigger", "/CombinedPadState", "/CombinedPadColor" };
    for (std::size_t i = 0; i < m_combined.size(); ++i)
        m_combined[i] = map->getRedirectProperty(path() + combined[i]);

    m_deckPadMode = observe(deckProperty(m_deckIndex, "PadMode"));

    m_rejectedContentFlash = registerProperty(
        "RejectedContentFlash", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), 0);
    if (m_rejectedContentFlash)
        m_rejectedContentFlash->setIsUserAssignable(false, true);
}

ZIRPadControl::~ZIRPadControl()
{
    detachFromTimer();
    m_sequencerProxy.setObserver(nullptr);
    m_sequencerProxy.setDSP(nullptr);
    for (const ulvo::refptr<Property>& watched : { m_deckPadMode, m_deckCurrentPattern }) {
        if (watched)
            watched->removeObserver(this);
    }
    m_sequencerBinding.reset();
    setDSP(nullptr);
}

void ZIRPadControl::detachFromTimer()
{
    if (!m_timerRegistered)
        return;
    m_timerRegistered = false;
    if (m_timer)
        m_timer->unregisterReceiver(this);
}

void ZIRPadControl::initMIDICommands()
{
    m_noteOn = { 0x90, 0, 0, 0 };
    m_noteOff = { 0x80, 0, 0, 0 };
}

void ZIRPadControl::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    m_deckSyncControl = ulvo::weakptr<DeckSyncControl>(control);
}

ulvo::refptr<DeckSyncControl> ZIRPadControl::deckSyncControl() const
{
    return m_deckSyncControl.lock();
}

ulvo::refptr<ZIRControl> ZIRPadControl::drumDeck() const
{
    return m_drumDeck.lock();
}

void ZIRPadControl::setDSPs(
    qkDSP* liveSequencer, qkDSP* liveDrumModule, qkDSP* offlineSequencer, qkDSP* offlineDrumModule)
{
    m_liveSequencer = liveSequencer;
    m_liveDrumModule = liveDrumModule;
    m_offlineSequencer = offlineSequencer;
    m_offlineDrumModule = offlineDrumModule;
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;

    setDSP(liveDrumModule);
    m_sequencerBinding = std::make_unique<ZqParamWrapper>(this);
    m_sequencerBinding->setDSP(liveSequencer);

    const int p = m_padIndex;
    const float fromEngine = kDefaultValue;
    // Saved (listed) unless said; the pad's drum sound follows only what the module reports.
    m_pitch = _wrapParam(drumParameter(p, kPitch), "Pitch", false, false, 9, 0.5f);
    m_level = _wrapParam(drumParameter(p, kLevel), "Level", false, false, 7, fromEngine);
    m_decay = _wrapParam(drumParameter(p, kDecay), "Decay", false, false, 12, fromEngine);

    m_sequencerProxy.setDSP(liveSequencer);
    m_sequencerProxy.setObserver(static_cast<ZqParamWrapper*>(this));

    m_muteGroup = _wrapParam(drumParameter(p, kMuteGroup), "MuteGroup", false, false, 5, fromEngine);
    m_filterCutoff = _wrapParam(drumParameter(p, kCutoff), "FilterCutoff", false, false, 12, fromEngine);
    m_filterResonance = _wrapParam(drumParameter(p, kResonance), "FilterResonance", false, false, 12, fromEngine);

    m_deckCurrentPattern = map->getProperty(deckProperty(m_deckIndex, "CurrentPattern"));
    if (m_deckCurrentPattern)
        m_deckCurrentPattern->addObserver(this);

    m_steps = m_sequencerBinding->_wrapParam(kSteps + p, "Steps", false, true, 5, fromEngine);
    m_mute = m_sequencerBinding->_wrapParam(kMute + p, "Mute", true, false, 0, fromEngine);
    m_patternHasSteps
        = m_sequencerBinding->_wrapParam(kPatternHasSteps + p, "PatternHasSteps", true, true, 0, fromEngine);

    m_samplePath = _wrapTextInfo(kSampleData + kSampleDataRows * p, "SamplePath", false, true);
    if (m_samplePath)
        m_samplePath->setNotifyInIdle(true);

    for (int i = 0; i < kLanes; ++i) {
        long size = 0;
        const char* data = liveSequencer ? liveSequencer->getData(laneData(p, i), size) : nullptr;
        const State lane = ZIRLaneTranslator::createInitialState(size == kLaneBytes ? data : nullptr);
        m_lanes[static_cast<std::size_t>(i)] = registerProperty("Lane" + std::to_string(i + 1), lane, Observe | Listed);
    }
    m_sendingLanes = false;
}

void ZIRPadControl::stateChanged(Property* property)
{
    if (!property || ControllerChange::isPresentationOnly(property))
        return;
    if (m_sequencerBinding)
        m_sequencerBinding->stateChanged(property);
    ZqParamWrapper::stateChanged(property);
    handleChange(property);
}

void ZIRPadControl::handleChange(Property* property)
{
    const auto velocityOf = [](Property* changed) {
        const ulvo::refptr<IntegerTranslator> velocity = translatorOf<IntegerTranslator>(changed);
        return velocity ? velocity->getUnnormalized() : 0;
    };
    if (property == m_deckPadMode.get()) {
        padModeChanged();
    } else if (property == m_triggerPad.get()) {
        if (m_liveDrumModule)
            triggerPad(velocityOf(property), false);
    } else if (property == m_clearLane.get()) {
        triggerPad(velocityOf(property), true);
    } else if (property == m_repeat.get()) {
        if (m_liveSequencer)
            m_liveSequencer->setParameter(ZIRSequencer::kRepeat1 + m_padIndex, velocityOf(property) / 127.0f);
    } else if (property == m_shiftRepeat.get()) {
        // Held past half way, a repeat deletes the lane's steps it passes.
        if (m_liveSequencer) {
            const float amount = velocityOf(property) / 127.0f;
            m_liveSequencer->setParameter(ZIRSequencer::kDeleteWhileRepeat1 + m_padIndex, amount > 0.5f ? 1.0f : 0.0f);
            m_liveSequencer->setParameter(ZIRSequencer::kRepeat1 + m_padIndex, amount);
        }
    }
}

void ZIRPadControl::padModeChanged()
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(m_deckPadMode);
    const int mode = list ? list->currentIdx() : 0;
    if (m_lastPadMode >= 2 && mode != m_lastPadMode) {
        for (const ulvo::refptr<Property>& repeat : { m_repeat, m_shiftRepeat }) {
            if (const ulvo::refptr<IntegerTranslator> value = translatorOf<IntegerTranslator>(repeat))
                value->setUnnormalized(0);
        }
    }
    m_lastPadMode = mode;
    // (trigger, shift trigger, state) for "TriggerSample", "Mute" and "Repeat".
    const std::array<const char*, 3> targets = mode == 0
        ? std::array<const char*, 3> { "TriggerPad", "ClearLane", "SampleTriggered" }
        : mode == 1 ? std::array<const char*, 3> { "Mute", "Mute", "Mute" }
                    : std::array<const char*, 3> { "Repeat", "ShiftRepeat", "Repeat" };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (m_combined[i])
            m_combined[i]->setupRedirectedProperty(path() + "/" + targets[i]);
    }
}

void ZIRPadControl::setPadTriggered(bool triggered)
{
    const ulvo::refptr<TwoStateTranslator> shown = translatorOf<TwoStateTranslator>(m_sampleTriggered);
    if (shown && shown->state() != triggered)
        shown->toggle(triggered);
}

void ZIRPadControl::triggerPad(int velocity, bool erase)
{
    if (!m_liveSequencer)
        return;
    const auto note = static_cast<std::uint8_t>(kFirstPadNote + m_padIndex);
    const std::uint8_t eraseByte = erase ? 1 : 0;
    if (velocity >= 1) {
        m_noteOn[1] = note;
        m_noteOn[2] = static_cast<std::uint8_t>(std::min(velocity, 127));
        m_noteOn[3] = eraseByte;
        (void)m_liveSequencer->midi(m_noteOn.data());
    } else {
        m_noteOff[1] = note;
        m_noteOff[3] = eraseByte;
        (void)m_liveSequencer->midi(m_noteOff.data());
    }
}

void ZIRPadControl::timeUpdate(double, double, ulvo::TimeService*) { }

void ZIRPadControl::_setData(int id, const QString& text)
{
    qkDSP* const object = dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    const QByteArray bytes = text.toUtf8();
    // QByteArray keeps a zero after its bytes.
    (void)object->setData(id, bytes.constData(), bytes.size() + 1);
}
