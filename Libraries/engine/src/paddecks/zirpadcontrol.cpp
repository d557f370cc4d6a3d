#include "engine/paddecks/zirpadcontrol.h"

#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"

#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/presentationchange.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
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

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState && twoState->state();
}

int listIndex(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(property);
    return list ? list->currentIdx() : -1;
}

void setText(const ulvo::refptr<Property>& property, const QString& value)
{
    if (const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(property))
        text->setString(value);
}

QString textOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(property);
    return text ? text->string() : QString();
}

void setSwitch(const ulvo::refptr<Property>& property, bool on)
{
    if (const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

// The drum module's default level of a pad, bit for bit.
float defaultLevel()
{
    const std::uint32_t bits = 0x3F004DCBu;
    float level = 0.0f;
    std::memcpy(&level, &bits, sizeof level);
    return level;
}

// A sample's name: its file name without the extension (and without a dot it ends in).
QString sampleName(const QString& path)
{
    const QFileInfo file(path);
    QString name = file.fileName();
    name.chop(file.suffix().size());
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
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
    // Muting needs a sample.
    if (const ulvo::refptr<TwoStateTranslator> mute = translatorOf<TwoStateTranslator>(m_mute))
        mute->setEditable(m_somethingLoaded);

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
    if (m_steps && property == m_steps.get()) {
        const ulvo::refptr<ZIRControl> deck = drumDeck();
        if (!deck)
            return;
        // A length edit made by hand lengthens the pattern with copies of its
        // bars; a restored length keeps the stored steps.
        if (m_sequencerBinding && m_liveSequencer && !deck->inLoad()) {
            sendEditFlag(ZIRSequencer::kCopyBarsOnLengthen, true);
            m_sequencerBinding->stateChanged(property);
            sendEditFlag(ZIRSequencer::kCopyBarsOnLengthen, false);
            return;
        }
    }
    if (m_sequencerBinding)
        m_sequencerBinding->stateChanged(property);
    ZqParamWrapper::stateChanged(property);
    handleChange(property);
}

void ZIRPadControl::sendEditFlag(int id, bool on)
{
    if (!m_liveSequencer)
        return;
    m_editByte = on ? 1 : 0;
    (void)m_liveSequencer->setData(id, &m_editByte, 1);
}

void ZIRPadControl::sendText(qkDSP* part, int id, const QString& text)
{
    if (!part)
        return;
    const QByteArray bytes = text.toUtf8();
    (void)part->setData(id, bytes.constData(), bytes.size() + 1);
}

void ZIRPadControl::release(const ulvo::refptr<Property>& trigger)
{
    setSwitch(trigger, false);
}

void ZIRPadControl::notify(qkDSP* object, int code, int index, float value, const void* data, int size)
{
    if (object && object == m_liveSequencer && code == qkObserver::kDataChanged && !m_sendingLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const ulvo::refptr<Property>& property = m_lanes[static_cast<std::size_t>(lane)];
            if (index != laneData(m_padIndex, lane) || !property)
                continue;
            long bytes = 0;
            const char* block = m_liveSequencer->getData(index, bytes);
            m_receivingLanes = true;
            if (const ulvo::refptr<ZIRLaneTranslator> lanes = translatorOf<ZIRLaneTranslator>(property))
                lanes->setLaneState(bytes == kLaneBytes ? block : nullptr);
            m_receivingLanes = false;
        }
    }
    ZqParamWrapper::notify(object, code, index, value, data, size);
}

void ZIRPadControl::handleChange(Property* property)
{
    const auto velocityOf = [](Property* changed) {
        const ulvo::refptr<IntegerTranslator> velocity = translatorOf<IntegerTranslator>(changed);
        return velocity ? velocity->getUnnormalized() : 0;
    };
    const auto pressed = [property] {
        const ulvo::refptr<TwoStateTranslator> trigger = translatorOf<TwoStateTranslator>(property);
        return trigger && trigger->state();
    };
    for (int lane = 0; lane < kLanes; ++lane) {
        if (m_lanes[static_cast<std::size_t>(lane)] && property == m_lanes[static_cast<std::size_t>(lane)].get()) {
            laneChanged(lane, property);
            return;
        }
    }
    if (property == m_deckPadMode.get()) {
        padModeChanged();
    } else if (property == m_playPattern.get()) {
        if (m_liveSequencer && m_liveDrumModule)
            triggerPattern(pressed());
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
    } else if (property == m_newSamplePath.get()) {
        requestSample();
    } else if (m_samplePath && property == m_samplePath.get()) {
        checkSample();
    } else if (property == m_sampleLoaded.get()) {
        const bool loaded = isOn(m_sampleLoaded);
        // A pad without a sample has nothing to mute.
        if (const ulvo::refptr<TwoStateTranslator> mute = translatorOf<TwoStateTranslator>(m_mute))
            mute->setEditable(loaded);
        m_somethingLoaded = loaded;
    } else if (property == m_deckPatternTriggerMode.get()) {
        m_patternTriggerMode = listIndex(m_deckPatternTriggerMode);
        if (m_patternTriggerMode == 1 && m_liveSequencer)
            m_liveSequencer->setParameter(ZIRSequencer::kPlay, 0.0f);
    } else if (property == m_deckPendingPattern.get()) {
        if (const ulvo::refptr<TwoStateTranslator> active = translatorOf<TwoStateTranslator>(m_patternActive))
            active->setFlashing(listIndex(m_deckPendingPattern) == m_padIndex + 1);
    } else if (property == m_schemeMuted.get() || property == m_schemePattern.get()
        || property == m_schemePatternActive.get()) {
        // Only the colour the table selects now is taken over.
        const bool active = isOn(m_patternActive);
        const bool hasSteps = isOn(m_patternHasSteps);
        const Property* selected
            = active ? m_schemePatternActive.get() : (hasSteps ? m_schemePattern.get() : m_schemeMuted.get());
        if (property == selected)
            updateColor();
    } else if (property == m_patternActive.get() || (m_patternHasSteps && property == m_patternHasSteps.get())) {
        updateColor();
    } else if (property == m_loadSomething.get()) {
        if (pressed()) {
            loadSomething();
            release(m_loadSomething);
        }
    } else if (property == m_eject.get()) {
        if (pressed()) {
            clearPad();
            release(m_eject);
        }
    } else if (property == m_offlineRenderPattern.get()) {
        if (pressed())
            offlineRender();
    } else if (m_deckCurrentPattern && property == m_deckCurrentPattern.get()) {
        setSwitch(m_patternActive, listIndex(m_deckCurrentPattern) == m_padIndex);
    } else if (property == m_clearPattern.get()) {
        if (m_liveSequencer && pressed())
            clearPattern();
    } else if (m_mute && property == m_mute.get()) {
        if (m_combined[3]) {
            m_combined[3]->setupRedirectedProperty(
                isOn(m_mute) ? std::string("/Scheme/Decks/DrumDeck/PadArea/Pad/Muted") : path() + "/" + kPadColor);
        }
    } else if (property == m_patternName.get()) {
        // The offline sequencer names its renders of the pattern after it.
        sendText(m_offlineSequencer, ZIRSequencer::kPatternName + m_padIndex, textOf(m_patternName));
    }
}

void ZIRPadControl::laneChanged(int lane, Property* property)
{
    m_laneEditPending = true;
    m_laneEditDeadline = m_lastTime + kLaneEditSeconds;
    if (!m_liveSequencer || m_receivingLanes)
        return;
    sendEditFlag(ZIRSequencer::kFreezeBarReport, true);
    const State& state = property->state();
    if (state.size() != kLaneBytes)
        return;
    m_sendingLanes = true;
    (void)m_liveSequencer->setData(laneData(m_padIndex, lane), state.data(), kLaneBytes);
    m_sendingLanes = false;
}

QString ZIRPadControl::drumModuleSamplePath() const
{
    if (!m_liveDrumModule)
        return QString();
    long size = 0;
    const char* text = m_liveDrumModule->getData(kSampleData + kSampleDataRows * m_padIndex, size);
    if (!text || size <= 0)
        return QString();
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(size));
    const int length = end ? static_cast<int>(static_cast<const char*>(end) - text) : static_cast<int>(size);
    return QString::fromUtf8(text, length);
}

void ZIRPadControl::setDefaultSoundParameters()
{
    const std::pair<const ulvo::refptr<Property>*, float> defaults[]
        = { { &m_pitch, 0.5f }, { &m_level, defaultLevel() }, { &m_decay, 1.0f } };
    for (const auto& [property, value] : defaults) {
        if (const ulvo::refptr<NormalizedFloatTranslator> sound = translatorOf<NormalizedFloatTranslator>(*property))
            sound->setValue(value, 0, 0);
    }
}

void ZIRPadControl::requestSample()
{
    const QString requested = textOf(m_newSamplePath);
    if (requested.isEmpty() || !m_liveDrumModule)
        return;
    // The binding hands the path to the drum module, and the "SamplePath"
    // handler has run to its end before the read-back.
    setText(m_samplePath, requested);
    const QString held = drumModuleSamplePath();
    if (held == requested) {
        setText(m_name, sampleName(requested));
        setDefaultSoundParameters();
        setDefaultColorFromScheme();
        return;
    }
    setSwitch(m_sampleLoaded, !held.isEmpty());
    // On, with a fresh edge for every refusal.
    setSwitch(m_rejectedContentFlash, false);
    setSwitch(m_rejectedContentFlash, true);
    setText(m_newSamplePath, QString());
}

void ZIRPadControl::checkSample()
{
    const QString stored = textOf(m_samplePath);
    if (!stored.isEmpty()) {
        if (drumModuleSamplePath() == stored) {
            setSwitch(m_sampleLoaded, true);
        } else {
            // Runs this handler for the empty text first.
            m_clearingRejectedSample = true;
            setText(m_samplePath, QString());
            m_clearingRejectedSample = false;
        }
    } else {
        // A pad that loses its sample takes the empty pad's name and colour;
        // a restored set's name of a pad that had none stays.
        const bool lost = isOn(m_sampleLoaded) || m_clearingRejectedSample;
        setSwitch(m_sampleLoaded, false);
        if (lost) {
            setText(m_name, m_displayName);
            if (const ulvo::refptr<ColorTranslator> colour = translatorOf<ColorTranslator>(m_padColor))
                colour->setColor(kInitPadColor);
        }
    }
    // Only a leading token names the imported-audio folder; the drum module keeps the stored text.
    QString full = stored;
    if (full.startsWith(QLatin1String(kImportedAudioToken)) && !m_importedAudioFolder.isEmpty())
        full.replace(QLatin1String(kImportedAudioToken), m_importedAudioFolder);
    setText(m_samplePathFull, full);
}

void ZIRPadControl::setDefaultColorFromScheme()
{
    const ulvo::refptr<ColorTranslator> colour = translatorOf<ColorTranslator>(m_padColor);
    const ulvo::refptr<StateMap> map = stateMap();
    if (!colour || !map || colour->color().name() != kInitPadColor.name())
        return;
    const ulvo::refptr<Property> scheme
        = map->findProperty("/Scheme/Decks/DrumDeck/PadArea/Pad/Color" + std::to_string(m_padIndex + 1));
    if (const ulvo::refptr<ColorTranslator> schemeColour = translatorOf<ColorTranslator>(scheme))
        colour->setColor(schemeColour->color());
}

void ZIRPadControl::updateColor()
{
    const ulvo::refptr<Property>& selected
        = isOn(m_patternActive) ? m_schemePatternActive : (isOn(m_patternHasSteps) ? m_schemePattern : m_schemeMuted);
    const ulvo::refptr<ColorTranslator> from = translatorOf<ColorTranslator>(selected);
    const ulvo::refptr<ColorTranslator> to = translatorOf<ColorTranslator>(m_patternColor);
    if (from && to)
        to->setColor(from->color());
}

bool ZIRPadControl::anyOtherSyncedDeckPlaying() const
{
    // Without a deck sync control or its root no other deck counts as playing.
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    return root && root->isAnyOtherSyncedDeckPlaying(m_deckIndex);
}

void ZIRPadControl::triggerPattern(bool pressed)
{
    if (!m_liveSequencer)
        return;
    const bool playing = m_liveSequencer->getParameter(ZIRSequencer::kPlaying1 + m_padIndex) > 0.5f;
    const float pattern = static_cast<float>(m_padIndex) / 7.0f;
    if (m_patternTriggerMode == 0) {
        if (!pressed)
            return;
        if (playing) {
            m_liveSequencer->setParameter(ZIRSequencer::kStopQuantized, 1.0f);
            return;
        }
        m_liveSequencer->setParameter(ZIRSequencer::kCurrentPattern, pattern);
        if (!anyOtherSyncedDeckPlaying() && m_liveSequencer->getParameter(ZIRSequencer::kPlay) < 0.5f) {
            if (const ulvo::refptr<ZIRControl> deck = drumDeck())
                deck->zqInstance()->requestPhaseResetTo(0.0);
        }
        m_liveSequencer->setParameter(ZIRSequencer::kPlay, 1.0f);
        return;
    }
    if (m_patternTriggerMode != 1)
        return;
    if (pressed && !playing) {
        m_liveSequencer->setParameter(ZIRSequencer::kCurrentPattern, pattern);
        m_liveSequencer->setParameter(ZIRSequencer::kPlay, 1.0f);
    } else if (!pressed && playing) {
        m_liveSequencer->setParameter(ZIRSequencer::kStopQuantized, 1.0f);
    }
}

void ZIRPadControl::offlineRender()
{
    if (!m_offlineSequencer)
        return;
    long size = 0;
    const char* idle = m_offlineSequencer->getData(ZIRSequencer::kRenderIdle, size);
    // While a render runs the request stays on and nothing is copied.
    if (!idle || size != 1 || idle[0] == 0)
        return;
    copyStateToOfflinePatch();
    const std::int32_t pattern = m_padIndex;
    (void)m_offlineSequencer->setData(ZIRSequencer::kRenderPattern, &pattern, sizeof pattern);
    release(m_offlineRenderPattern);
}

void ZIRPadControl::copyStateToOfflinePatch()
{
    if (!m_liveSequencer || !m_offlineSequencer || !m_liveDrumModule || !m_offlineDrumModule)
        return;
    const auto copyData = [](qkDSP* from, qkDSP* to, long id) {
        long size = 0;
        const char* data = from->getData(id, size);
        (void)to->setData(id, data, size);
    };
    const auto copyParameter
        = [](qkDSP* from, qkDSP* to, long index) { to->setParameter(index, from->getParameter(index)); };
    for (int lane = 0; lane < kLanes; ++lane) {
        copyData(m_liveSequencer, m_offlineSequencer, laneData(m_padIndex, lane));
        copyParameter(m_liveSequencer, m_offlineSequencer, ZIRSequencer::kMute1 + lane);
    }
    for (int pad = 0; pad < kLanes; ++pad) {
        copyData(m_liveDrumModule, m_offlineDrumModule, kSampleData + kSampleDataRows * pad);
        for (int offset : { kPitch, kLevel, kDecay, kMuteGroup })
            copyParameter(m_liveDrumModule, m_offlineDrumModule, drumParameter(pad, offset));
    }
    copyParameter(m_liveSequencer, m_offlineSequencer, ZIRSequencer::kSteps1 + m_padIndex);
    copyParameter(m_liveSequencer, m_offlineSequencer, ZIRSequencer::kGrooveDepth);
}

void ZIRPadControl::clearPattern()
{
    const std::int32_t pattern = m_padIndex;
    (void)m_liveSequencer->setData(ZIRSequencer::kClearPattern, &pattern, sizeof pattern);
    setText(m_patternName, QStringLiteral("Pattern %1").arg(m_padIndex + 1));
    if (const ulvo::refptr<StringListTranslator> steps = translatorOf<StringListTranslator>(m_steps))
        steps->setCurrentIdx(0);
    release(m_clearPattern);
}

void ZIRPadControl::setToDefaultIfPossible(bool includeStrings)
{
    RefcountedStateNode::setToDefaultIfPossible(includeStrings);
    m_somethingLoaded = false;
    setText(m_newSamplePath, QString());
    setText(m_name, m_displayName);
    if (const ulvo::refptr<ColorTranslator> colour = translatorOf<ColorTranslator>(m_padColor))
        colour->setColor(kInitPadColor);
    setText(m_patternName, QStringLiteral("Pattern %1").arg(m_padIndex + 1));
    if (!m_lanesResetAllowed)
        return;
    for (const ulvo::refptr<Property>& lane : m_lanes) {
        if (lane)
            (void)lane->replace(ZIRLaneTranslator::createInitialState(nullptr), true);
    }
}

void ZIRPadControl::clearPad(bool)
{
    m_lanesResetAllowed = false;
    setToDefaultIfPossible(true);
    m_lanesResetAllowed = true;
    if (m_liveDrumModule) {
        const std::int32_t pad = m_padIndex;
        (void)m_liveDrumModule->setData(DrumModule::kStopPad, &pad, sizeof pad);
    }
}

void ZIRPadControl::loadSomething()
{
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    if (homes.isEmpty())
        return;
    const QString folder = homes.first() + QLatin1String(kAutoTestFolder);
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList entries = dir.entryList(QStringList { QStringLiteral("*.wav") }, QDir::NoFilter, QDir::Unsorted);
    if (entries.isEmpty())
        return;
    // The pick as the test loaders have always made it.
    const float pick = static_cast<float>(std::rand()) * 4.656613e-10f * static_cast<float>(entries.size() - 1);
    const int index = std::clamp(static_cast<int>(pick), 0, static_cast<int>(entries.size()) - 1);
    setText(m_newSamplePath, folder + QLatin1Char('/') + entries.at(index));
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

void ZIRPadControl::timeUpdate(double time, double, ulvo::TimeService*)
{
    m_lastTime = time;
    if (m_laneEditPending && m_liveSequencer && time > m_laneEditDeadline) {
        m_laneEditPending = false;
        sendEditFlag(ZIRSequencer::kFreezeBarReport, false);
    }
}

void ZIRPadControl::_setData(int id, const QString& text)
{
    qkDSP* const object = dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    const QByteArray bytes = text.toUtf8();
    // QByteArray keeps a zero after its bytes.
    (void)object->setData(id, bytes.constData(), bytes.size() + 1);
}
