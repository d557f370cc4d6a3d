#include "engine/paddecks/djsamplercontrol.h"

#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/metercontrol.h"
#include "engine/paddecks/padkeys.h"
#include "engine/paddecks/samplerpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/effectssynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"

#include "library/track/itrackdatafactory.h"
#include "soundengine/framework/zqpatch.h"
#include "state/files/configuration.h"
#include "state/presentationchange.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/metertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

const char DJSamplerControl::kPatchText[DJSamplerControl::kPatchTextSize]
    = "<?xml version='1.0'?><ZqPatch><LevelTrim>1.6</LevelTrim><ZqPart id='synth' Type='DJSampler'  Children='20' "
      "/><ZqPart id='Pad1' Type='DJStretcher'/><ZqPart id='Pad2' Type='DJStretcher'/><ZqPart id='Pad3' "
      "Type='DJStretcher'/><ZqPart id='Pad4' Type='DJStretcher'/><ZqPart id='Pad5' Type='DJStretcher'/><ZqPart "
      "id='Pad6' Type='DJStretcher'/><ZqPart id='Pad7' Type='DJStretcher'/><ZqPart id='Pad8' "
      "Type='DJStretcher'/><ZqPart id='Pad9' Type='DJStretcher'/><ZqPart id='Pad10' Type='DJStretcher'/><ZqPart "
      "id='Pad11' Type='DJStretcher'/><ZqPart id='Pad12' Type='DJStretcher'/><ZqPart id='Pad13' "
      "Type='DJStretcher'/><ZqPart id='Pad14' Type='DJStretcher'/><ZqPart id='Pad15' Type='DJStretcher'/><ZqPart "
      "id='Pad16' Type='DJStretcher'/><ZqPart id='Bus1' Type='DJDualFilter'><NumChannels>4</NumChannels></"
      "ZqPart><ZqPart id='Bus2' Type='DJDualFilter'><NumChannels>4</NumChannels></ZqPart><ZqPart id='Bus3' "
      "Type='DJDualFilter'><NumChannels>4</NumChannels></ZqPart><ZqPart id='Bus4' "
      "Type='DJDualFilter'><NumChannels>4</NumChannels></ZqPart></ZqPatch>";

namespace
{

Q_LOGGING_CATEGORY(lcClipDeck, "ulvo.engine.clipdeck")

std::string deckPath(unsigned index, const char* leaf)
{
    return "/Engine/Deck" + std::to_string(index + 1) + "/" + leaf;
}

State text(const std::string& value)
{
    return StringTranslator::createInitialState(value, false);
}

State onOff(bool on, const char* off, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, off, onText, false);
}

State trigger(const char* off, const char* onText)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, onText);
}

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState && twoState->state();
}

void switchTo(const ulvo::refptr<Property>& property, bool on)
{
    if (const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

QString textOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<StringTranslator> string = translatorOf<StringTranslator>(property);
    return string ? string->string() : QString();
}

void setText(const ulvo::refptr<Property>& property, const QString& value)
{
    if (const ulvo::refptr<StringTranslator> string = translatorOf<StringTranslator>(property))
        string->setString(value);
}

void setNotEditable(const ulvo::refptr<Property>& property)
{
    if (const ulvo::refptr<StringTranslator> string = translatorOf<StringTranslator>(property))
        string->setEditable(false);
}

// A control that mapping threads write: its observers are told on the idle thread.
void toldInIdle(const ulvo::refptr<Property>& property)
{
    if (property)
        property->setNotifyInIdle(true);
}

} // namespace

DJSamplerControl::DJSamplerControl(unsigned index, VantorTimer* timer, LocationControl* locations, ulvo::INode* parent,
    StateMap* map, const EnginePreferences& preferences, ulvo::refptr<SpeedSliderControl> speedSlider,
    const ZqPartFactory* factory, ulvo::refptr<ITrackDataFactory> trackDataFactory)
    : PadDeck(parent, "Sampler", map, preferences, index, kFirstPadDeckInstance + 2 * static_cast<int>(index),
        locations, speedSlider,
        { "GlobalPlay", "GlobalPlayState", "GlobalStop", "Stop", "Play", "Stop", "Stop", "Off", "Clear" }, kClipSets,
        factory)
    , ZqParamWrapper(this)
    , m_speedSlider(speedSlider)
    , m_locations(locations)
    , m_timer(timer)
    , m_deckType(new DeckTypeChecker(map, static_cast<int>(index)))
{
    setTranslatorMode(1);
    if (map)
        m_numberOfDecks = static_cast<int>(Configuration::numberOfDecks(map));
    for (int i = 0; i < kPads; ++i) {
        const auto p = static_cast<std::size_t>(i);
        m_pads[p] = ulvo::refptr<SamplerPadControl>(new SamplerPadControl(i, static_cast<int>(index), trackDataFactory,
            this, this, map, preferences, timer, ulvo::refptr<LocationControl>(locations)));
        addChildNode(m_pads[p].get());
        if (map) {
            m_preparePlay[p] = map->getProperty(path() + "/Pad" + std::to_string(i + 1) + "/PreparePlay");
            if (m_preparePlay[p])
                m_preparePlay[p]->addObserver(this);
        }
    }
    if (map)
        registerDeckProperties(map);
    buildPatch();
    wrapSamplerParameters(map);
    zqInstance()->setBeatsPerMinute(baseTempo());
    zqInstance()->setOriginalBeatsPerMinute(baseTempo());
    for (const ulvo::refptr<SamplerPadControl>& pad : m_pads)
        pad->setEngineReference(zqInstance());
}

DJSamplerControl::~DJSamplerControl()
{
    for (const ulvo::refptr<Property>& watched : { m_lockPlayingDeck, m_manualKeyMasterDeck, m_dualFilterPoles }) {
        if (watched)
            watched->removeObserver(this);
    }
    for (const ulvo::refptr<Property>& prepare : m_preparePlay) {
        if (prepare)
            prepare->removeObserver(this);
    }
    setDSP(nullptr);
}

void DJSamplerControl::registerDeckProperties(StateMap* map)
{
    const auto find = [this, map](const char* leaf) { return map->findProperty(path() + "/" + leaf); };
    const auto observe = [this, map](const std::string& where) {
        ulvo::refptr<Property> property = map->getProperty(where);
        if (property)
            property->addObserver(this);
        return property;
    };
    // PadDeck has registered the play, stop, clear and set properties.
    m_globalPlay = find("GlobalPlay");
    m_globalStop = find("GlobalStop");
    m_clearDeck = find("ClearDeck");
    m_loadAll = find("LoadAll");
    m_saveAll = find("SaveAll");
    m_exportSet = find("ExportSet");
    m_fileName = find("SamplerFilename");
    for (const ulvo::refptr<Property>& control : { m_globalPlay, m_globalStop, m_clearDeck }) {
        toldInIdle(control);
        if (control)
            control->setIsUserAssignable(true, true);
    }
    const int mapped = Observe | Force | AssignableInput | AssignableOutput | NotifyInIdle;
    for (int r = 0; r < kRows; ++r) {
        const std::string row = "Row" + std::to_string(r + 1);
        const auto i = static_cast<std::size_t>(r);
        m_rowPlay[i] = registerProperty(row + "Play", trigger("Stop", "Play"), Observe | Force | AssignableInput);
        toldInIdle(m_rowPlay[i]);
        m_rowPlayState[i] = registerProperty(row + "PlayState", onOff(false, "Stop", "Play"), Force | AssignableOutput);
    }
    for (int b = 0; b < kBuses; ++b) {
        const std::string bus = "Bus" + std::to_string(b + 1);
        const auto i = static_cast<std::size_t>(b);
        m_busMeter[i]
            = registerProperty(bus + "Meter", MeterTranslator::createInitialState(), Force | AssignableOutput);
        m_busSolo[i] = registerProperty(bus + "Solo", onOff(false, "Off", "On"), mapped);
        m_busMute[i] = registerProperty(bus + "Mute", onOff(false, "Off", "On"), mapped);
        m_busStop[i] = registerProperty(bus + "Stop", onOff(false, "Off", "On"), mapped);
    }
    setNotEditable(m_loadAll);
    setNotEditable(m_exportSet);
    setNotEditable(m_fileName);
    m_setName = registerProperty("SetName", text("Clip Launch Set " + std::to_string(index() + 1)), Observe | Listed);
    setNotEditable(m_setName);
    setNotEditable(registerProperty("SetArtist", text(""), Observe | Listed));
    registerProperty(
        "ShowDefaultMixerView", onOff(false, "Visible", "Invisible"), Listed | AssignableInput | AssignableOutput);
    m_globalPlayState = observe(path() + "/GlobalPlayState");
    m_copySource = registerProperty("CopyReplacementSource", text(""), Force);
    setNotEditable(m_copySource);
    m_copyDestination = registerProperty("CopyReplacementDestination", text(""), Force);
    setNotEditable(m_copyDestination);
    m_replace = registerProperty("Replace", trigger("Off", "Triggered"), Observe | Force);
    m_copy = registerProperty("Copy", trigger("Off", "Triggered"), Observe | Force);
    m_requestMaster = registerProperty("RequestMaster", trigger("Off", "Triggered"), Observe | Force);

    const std::pair<float, float> limits = preferences().tempoLimits();
    m_tempoMin = limits.first;
    m_tempoMax = limits.second;
    const auto standard = static_cast<float>(kStandardTempo);
    const float position = (standard - m_tempoMin) / (m_tempoMax - m_tempoMin);
    m_baseTempo = registerProperty("BaseTempo",
        NormalizedFloatTranslator::createInitialState(position, position, m_tempoMin, m_tempoMax, 0.0f, "%.2f", 0),
        Observe | Listed);
    const std::vector<const char*> keys(PadKeys::kNames.begin(), PadKeys::kNames.end());
    m_keyProperty
        = registerProperty("Key", StringListTranslator::createInitialStateCStr(0, 0, keys, 0, true), Observe | Listed);
    if (m_lockPlayingDeck)
        m_lockPlayingDeck->addObserver(this);
    if (m_manualKeyMasterDeck)
        m_manualKeyMasterDeck->addObserver(this);
    m_syncAction = map->getProperty(deckPath(index(), "Sync"));
}

void DJSamplerControl::buildPatch()
{
    ZqVantorInstance* const instance = zqInstance();
    // The engine takes the text in a writable buffer of its own.
    std::array<char, kPatchTextSize> buffer {};
    std::memcpy(buffer.data(), kPatchText, kPatchTextSize);
    std::unique_ptr<ZqPatch> patch = instance->createPatch(buffer.data(), kPatchTextSize);
    if (!patch) {
        qCWarning(lcClipDeck).noquote() << "The clip patch of" << QString::fromStdString(path())
                                        << "could not be built; the clip deck stays silent";
        return;
    }
    ZqPatch* const built = patch.get();
    if (!instance->setPatchSlot(0, std::move(patch), true, false))
        return;
    m_sampler = built->getPartPointer(0);
    instance->setSequencer(m_sampler);
    instance->setZqPatch(built);
    if (m_sampler)
        m_sampler->reset(nullptr);
}

void DJSamplerControl::wrapSamplerParameters(StateMap* map)
{
    const float d = kDefaultValue;
    setDSP(m_sampler);
    m_busExclusive = _wrapParam(25, "BusExclusive", false, true, 0, d);
    for (const ulvo::refptr<SamplerPadControl>& pad : m_pads)
        pad->setDSP(m_sampler);
    (void)_wrapParam(kGlobalPlay, "GlobalPlayState", true, true, 0, d);
    (void)_wrapParam(26, "DeckQuantize", false, false, 0, d);
    const int volatileFlags = Observe | Force;
    const int listedFlags = Observe | Force | Listed;
    for (int b = 1; b <= kBuses; ++b) {
        const std::string bus = "Bus" + std::to_string(b);
        const auto i = static_cast<std::size_t>(b - 1);
        m_busLevel[i] = _wrapParam(b, bus + "Level",
            NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, -60.0f, 0.0f, -1.0f, "%.1f dB", 9), volatileFlags,
            13);
        m_busCutoff[i] = _wrapParam(4 + b, bus + "Cutoff", volatileFlags, true, 4, d);
        m_busReso[i] = _wrapParam(8 + b, bus + "Reso", volatileFlags, true, 12, d);
        m_busOrder[i] = _wrapParam(12 + b, bus + "Order", listedFlags, true, 5, d);
        (void)_wrapParam(16 + b, bus + "ToFX", listedFlags, true, 0, d);
        (void)_wrapParam(20 + b, bus + "Cue", listedFlags, true, 0, d);
    }
    if (map) {
        if (m_dualFilterPoles)
            m_dualFilterPoles->removeObserver(this);
        m_dualFilterPoles = map->getProperty("/Engine/Mixer/DualFilterPoles");
        if (m_dualFilterPoles)
            m_dualFilterPoles->addObserver(this);
    }
}

// --- the deck interface ---------------------------------------------------------------

bool DJSamplerControl::isPlaying() const
{
    return m_sampler && m_sampler->getParameter(kGlobalPlay) > 0.5f && !m_stopPending;
}

bool DJSamplerControl::isEmptyDeck(int pad) const
{
    for (int i = 0; i < kPads; ++i) {
        if (i != pad && m_pads[static_cast<std::size_t>(i)]->somethingLoaded())
            return false;
    }
    return true;
}

double DJSamplerControl::baseTempo() const
{
    const ulvo::refptr<NormalizedFloatTranslator> tempo = translatorOf<NormalizedFloatTranslator>(m_baseTempo);
    return tempo ? static_cast<double>(tempo->unnormalized()) : kStandardTempo;
}

int DJSamplerControl::getKeyInfo(int& chord, double& ratio) const
{
    ratio = 1.0;
    return chosenKey(chord);
}

bool DJSamplerControl::activeStateChanged(bool active)
{
    if (active) {
        if (const ulvo::refptr<SpeedSliderControl> slider = m_speedSlider.lock())
            slider->setOriginalBPM(zqInstance()->getOriginalBeatsPerMinute());
    }
    if (const ulvo::refptr<ActionTriggerTranslator> sync = translatorOf<ActionTriggerTranslator>(m_syncAction))
        sync->setEditable(active);
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl()) {
        if (active)
            sync->enableSync();
        else
            sync->disableSync();
    }
    // Not PadDeck's: the sampler's own play state is not the deck's to switch
    // here; the mixer channel stops the deck as it leaves it.
    return Deck::activeStateChanged(active);
}

void DJSamplerControl::setToDefaultIfPossible(bool) { }

void DJSamplerControl::updateSyncState(bool playing)
{
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    if (!sync)
        return;
    if (!playing)
        sync->disableMasterAndRequestAutoMasterIfIsMaster();
    else if (sync->deckShouldBecomeMaster())
        sync->requestThisAsMaster();
    zqInstance()->setMasterPhaseStopped(!playing);
    if (const ulvo::refptr<SyncControl> root = sync->syncControl())
        root->updateSpeedSlidersEditableStatus();
}

// --- pads ---------------------------------------------------------------------------------

float DJSamplerControl::padParameter(int base, int pad) const
{
    return m_sampler ? m_sampler->getParameter(base + pad) : 0.0f;
}

void DJSamplerControl::setPadParameter(int base, int pad, float value)
{
    if (m_sampler)
        m_sampler->setParameter(base + pad, value);
}

void DJSamplerControl::clearAllWasPlaying()
{
    for (const ulvo::refptr<SamplerPadControl>& pad : m_pads)
        pad->setPadWasPlaying(false);
}

bool DJSamplerControl::clipType() const
{
    return m_deckType->currentDeckTypeIs(MixerChannelControl::DivirOdodaz);
}

bool DJSamplerControl::busExclusive() const
{
    return isOn(m_busExclusive);
}

// --- changes ------------------------------------------------------------------------------

void DJSamplerControl::stateChanged(Property* property)
{
    if (!property || !m_sampler)
        return;
    ZqParamWrapper::stateChanged(property);
    if (ControllerChange::isPresentationOnly(property))
        return;
    if (!clipType() && property != m_globalStop.get() && property != m_globalPlay.get()
        && property != m_lockPlayingDeck.get())
        return;
    handleChange(property);
}

void DJSamplerControl::handleChange(Property* property)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const bool resending = map && map->isUpdatingObservers();
    const auto acted
        = [property](const ulvo::refptr<Property>& action) { return property == action.get() && isOn(action); };
    if (acted(m_requestMaster)) {
        requestMaster();
        switchTo(m_requestMaster, false);
    } else if (property == m_globalPlay.get()) {
        // Both edges of a pulse toggle; the second finds the stop pending or the start made.
        if (!resending)
            togglePlay();
    } else if (acted(m_globalStop)) {
        globalStop();
    } else if (property == m_busExclusive.get()) {
        if (isOn(m_busExclusive))
            clearAllWasPlaying();
    } else if (property == m_baseTempo.get()) {
        baseTempoChanged();
    } else if (property == m_globalPlayState.get()) {
        const bool state = isOn(m_globalPlayState);
        if (state != m_globalPlayStateCopy) {
            m_globalPlayStateCopy = state;
            const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
            const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
            if (EffectsSyncControl* const effects = root ? root->effectsSyncControl() : nullptr)
                effects->updateEffectSync();
        }
    } else if (property == m_saveAll.get() || property == m_exportSet.get()) {
        PadDeck::stateChanged(property);
    } else if (property == m_loadAll.get()) {
        if (!resending)
            loadSet(property);
    } else if (property == m_dualFilterPoles.get()) {
        const ulvo::refptr<StringListTranslator> poles = translatorOf<StringListTranslator>(m_dualFilterPoles);
        for (const ulvo::refptr<Property>& order : m_busOrder) {
            const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(order);
            if (poles && list)
                list->setCurrentIdx(poles->currentIdx());
        }
    } else if (acted(m_replace) || acted(m_copy)) {
        const bool replace = property == m_replace.get();
        copyPad(textOf(m_copySource), textOf(m_copyDestination), replace);
        switchTo(replace ? m_replace : m_copy, false);
    } else if (property == m_clearDeck.get()) {
        clearDeck();
    } else if (property == m_lockPlayingDeck.get()) {
        const ulvo::refptr<StringListTranslator> lock = translatorOf<StringListTranslator>(m_lockPlayingDeck);
        m_lockPlayingDeckFlag = lock && lock->string() == QLatin1String("On");
    } else if (property == m_setName.get()) {
        if (!resending && !inLoad())
            updateFileName(textOf(m_setName));
    } else if (property == m_keyProperty.get()) {
        applyKeyChoice(m_keyProperty);
    } else if (property == m_manualKeyMasterDeck.get()) {
        PadDeck::stateChanged(property);
    } else {
        for (int i = 0; i < kBuses; ++i) {
            const auto b = static_cast<std::size_t>(i);
            if (property == m_busSolo[b].get() || property == m_busMute[b].get()) {
                if (!m_soloMuteGuard)
                    soloOrMuteChanged(i, property == m_busSolo[b].get());
                return;
            }
            if (property == m_rowPlay[b].get()) {
                onLanePlayChange(i);
                return;
            }
            if (property == m_busStop[b].get()) {
                for (int pad = i; pad < kPads; pad += kBuses) {
                    setPadParameter(kPlay, pad, 0.0f);
                    m_pads[static_cast<std::size_t>(pad)]->setPadWasPlaying(false);
                }
                return;
            }
        }
        for (int pad = 0; pad < kPads; ++pad) {
            if (acted(m_preparePlay[static_cast<std::size_t>(pad)])) {
                preparePad(pad);
                return;
            }
        }
    }
}

void DJSamplerControl::requestMaster()
{
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (!root)
        return;
    if (!root->isAnyOtherSyncedDeckPlaying(static_cast<int>(index())))
        zqInstance()->requestPhaseResetTo(0.0);
    const bool lock = root->masterTempoLock();
    const bool masterPlaying
        = static_cast<int>(root->masterSource()) < m_numberOfDecks && root->isAnyMasterDeckPlaying();
    if (!lock && !masterPlaying)
        sync->requestThisAsMaster();
}

void DJSamplerControl::togglePlay()
{
    if (m_sampler->getParameter(kGlobalPlay) > 0.5f) {
        if (m_stopPending)
            return;
        m_stopPending = true;
        stopAll();
        return;
    }
    for (int pad = 0; pad < kPads; ++pad)
        setPadParameter(kPlay, pad, m_pads[static_cast<std::size_t>(pad)]->padWasPlaying() ? 1.0f : 0.0f);
    m_playingFlag = true;
    switchTo(m_requestMaster, true);
}

void DJSamplerControl::globalStop()
{
    const ulvo::refptr<StateMap> map = stateMap();
    for (const ulvo::refptr<SamplerPadControl>& pad : m_pads) {
        const ulvo::refptr<Property> stop = map ? map->findProperty(pad->path() + "/Stop") : ulvo::refptr<Property>();
        if (const ulvo::refptr<ActionTriggerTranslator> press = translatorOf<ActionTriggerTranslator>(stop))
            press->toggle(true);
    }
    stopAll();
    switchTo(m_globalStop, false);
}

void DJSamplerControl::stopAll()
{
    for (int pad = 0; pad < kPads; ++pad) {
        const bool looping = padParameter(kPlay, pad) > 0.5f && padParameter(kLoop, pad) >= 0.5f;
        m_pads[static_cast<std::size_t>(pad)]->setPadWasPlaying(looping);
        (void)m_sampler->setData(kPadStopData + pad, nullptr, 0);
        m_rowResetGuard = true;
        for (int row = 0; row < kRows; ++row) {
            switchTo(m_rowPlay[static_cast<std::size_t>(row)], false);
            switchTo(m_rowPlayState[static_cast<std::size_t>(row)], false);
        }
        m_rowResetGuard = false;
        turnOffLanePlayStateIfNeeded();
    }
}

void DJSamplerControl::turnOffLanePlayStateIfNeeded()
{
    for (int row = 0; row < kRows; ++row) {
        const ulvo::refptr<Property>& state = m_rowPlayState[static_cast<std::size_t>(row)];
        if (!isOn(state))
            continue;
        bool anyPlaying = false;
        for (int pad = kRows * row; pad < kRows * row + kRows; ++pad)
            anyPlaying = anyPlaying || padParameter(kPlay, pad) > 0.5f;
        if (!anyPlaying)
            switchTo(state, false);
    }
}

void DJSamplerControl::onLanePlayChange(int row)
{
    const float g = m_sampler->getParameter(kGlobalPlay);
    const auto r = static_cast<std::size_t>(row);
    if (!isOn(m_rowPlay[r]) || m_rowResetGuard)
        return;
    if (isOn(m_rowPlayState[r])) {
        for (int pad = kRows * row; pad < kRows * row + kRows; ++pad) {
            if (padParameter(kPlay, pad) > 0.5f)
                setPadParameter(kPlay, pad, 0.0f);
            switchTo(m_rowPlayState[r], false);
            m_pads[static_cast<std::size_t>(pad)]->setPadWasPlaying(false);
        }
        return;
    }
    for (int pad = kRows * row; pad < kRows * row + kRows; ++pad) {
        // Once the launch is pending the row's pads read as playing: one launch a row.
        if (padParameter(kPlay, pad) <= 0.5f) {
            (void)m_sampler->setData(kRowLaunchData + row, nullptr, 0);
            if (g <= 0.5f)
                switchTo(m_requestMaster, true);
        }
        switchTo(m_rowPlayState[r], true);
        m_pads[static_cast<std::size_t>(pad)]->setPadWasPlaying(true);
    }
    if (!busExclusive())
        return;
    for (int pad = 0; pad < kPads; ++pad) {
        if (pad / kRows != row && padParameter(kPlay, pad) > 0.5f) {
            setPadParameter(kPlay, pad, 0.0f);
            m_pads[static_cast<std::size_t>(pad)]->setPadWasPlaying(false);
        }
    }
}

void DJSamplerControl::soloOrMuteChanged(int bus, bool solo)
{
    const auto b = static_cast<std::size_t>(bus);
    if (solo && isOn(m_busSolo[b]) && isOn(m_busMute[b])) {
        m_soloMuteGuard = true;
        switchTo(m_busMute[b], false);
        m_soloMuteGuard = false;
    }
    if (!solo && isOn(m_busMute[b]) && isOn(m_busSolo[b])) {
        m_soloMuteGuard = true;
        switchTo(m_busSolo[b], false);
        m_soloMuteGuard = false;
    }
    const bool anySolo = std::any_of(m_busSolo.begin(), m_busSolo.end(), isOn);
    for (int pad = 0; pad < kPads; ++pad) {
        const auto c = static_cast<std::size_t>(pad % kBuses);
        // A soloed bus always sounds; with any solo the others are silent.
        const bool muted = (isOn(m_busMute[c]) || anySolo) && !isOn(m_busSolo[c]);
        m_pads[static_cast<std::size_t>(pad)]->mute(muted);
    }
}

void DJSamplerControl::preparePad(int pad)
{
    SamplerPadControl& prepared = *m_pads[static_cast<std::size_t>(pad)];
    if (m_sampler->getParameter(kGlobalPlay) <= 0.5f && prepared.somethingLoaded())
        prepared.setPadWasPlaying(!prepared.padWasPlaying());
    if (!busExclusive())
        return;
    for (int other = pad % kBuses; other < kPads; other += kBuses) {
        if (other != pad)
            m_pads[static_cast<std::size_t>(other)]->setPadWasPlaying(false);
    }
}

void DJSamplerControl::baseTempoChanged()
{
    applyBaseTempo(baseTempo(), m_speedSlider.lock());
}

// --- sets ---------------------------------------------------------------------------------

void DJSamplerControl::loadSet(Property* property)
{
    if (m_emptyingLoadAll)
        return;
    if (isPlaying() && m_lockPlayingDeckFlag) {
        // Dropped silently: nothing is loaded and the request is gone.
        m_emptyingLoadAll = true;
        setText(m_loadAll, QString());
        m_emptyingLoadAll = false;
        return;
    }
    if (!textOf(m_loadAll).isEmpty())
        clearAllWasPlaying();
    PadDeck::stateChanged(property);
}

void DJSamplerControl::clearDeck()
{
    if (!isOn(m_clearDeck) || (m_lockPlayingDeckFlag && isPlaying()))
        return;
    if (isManualKeyMaster()) {
        if (const ulvo::refptr<StringListTranslator> keyMaster
            = translatorOf<StringListTranslator>(m_manualKeyMasterDeck))
            keyMaster->setCurrentIdx(0);
    }
    RefcountedStateNode::setToDefaultIfPossible(true);
    setText(m_setName, QStringLiteral("Clip Launch Set %1").arg(index() + 1));
    switchTo(m_clearDeck, false);
}

void DJSamplerControl::updateFileName(const QString& name)
{
    setText(m_fileName, PadDeck::setFileName(name));
}

// --- copying pads ------------------------------------------------------------------------

ulvo::refptr<Property> DJSamplerControl::padProperty(const QString& padPath, const char* name) const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map ? map->getProperty(padPath.toStdString() + "/" + name) : ulvo::refptr<Property>();
}

bool DJSamplerControl::isClipPadPath(const QString& path) const
{
    // "/Engine/Deck<n>/Sampler/Pad<m>", m a pad of a clip deck that exists.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[1] != QLatin1String("Engine")
        || !parts[2].startsWith(QLatin1String("Deck")) || parts[3] != QLatin1String("Sampler")
        || !parts[4].startsWith(QLatin1String("Pad")))
        return false;
    bool deckOk = false;
    bool padOk = false;
    (void)parts[2].mid(4).toInt(&deckOk);
    const int pad = parts[4].mid(3).toInt(&padOk);
    const ulvo::refptr<StateMap> map = stateMap();
    return deckOk && padOk && pad >= 1 && pad <= kPads && map
        && map->findProperty(path.toStdString() + "/" + SamplerPadControl::kSamplePath);
}

void DJSamplerControl::copyPad(const QString& source, const QString& destination, bool replace)
{
    if (!isClipPadPath(source) || !isClipPadPath(destination) || source == destination) {
        qCWarning(lcClipDeck).noquote() << "Not a pair of clip pads to copy:" << source << destination;
        return;
    }
    using P = SamplerPadControl;
    static const std::array<std::pair<const char*, const char*>, 17> kCopied { {
        { P::kSamplePath, P::kNewSamplePath },
        { P::kLoop, P::kLoop },
        { P::kOneshotTriggerMode, P::kOneshotTriggerMode },
        { P::kLoopTriggerMode, P::kLoopTriggerMode },
        { P::kTimeStretchAlgorithm, P::kTimeStretchAlgorithm },
        { P::kKeylock, P::kKeylock },
        { P::kLevel, P::kLevel },
        { P::kPitch, P::kPitch },
        { P::kBeatAlign, P::kBeatAlign },
        { P::kName, P::kName },
        { P::kPadColor, P::kPadColor },
        { P::kBarLength, P::kBarLength },
        { P::kLength, P::kLength },
        { P::kOriginalTempo, P::kOriginalTempo },
        { P::kBeatAlign, P::kBeatAlign },
        { P::kOneShotQuant, P::kOneShotQuant },
        { P::kVeloSens, P::kVeloSens },
    } };
    const QString destinationPath = textOf(padProperty(destination, P::kSamplePath));
    std::vector<State> snapshot;
    snapshot.reserve(kCopied.size());
    for (const auto& row : kCopied) {
        const ulvo::refptr<Property> from = padProperty(destination, row.first);
        snapshot.push_back(from ? from->state() : State());
    }
    for (const auto& row : kCopied) {
        const ulvo::refptr<Property> from = padProperty(source, row.first);
        const ulvo::refptr<Property> to = padProperty(destination, row.second);
        if (from && to && !from->state().isEmpty())
            to->replace(from->state(), true);
    }
    if (!replace)
        return;
    if (!destinationPath.isEmpty()) {
        for (std::size_t k = 0; k < kCopied.size(); ++k) {
            const ulvo::refptr<Property> to = padProperty(source, kCopied[k].second);
            if (to && !snapshot[k].isEmpty())
                to->replace(snapshot[k], true);
        }
        return;
    }
    switchTo(padProperty(source, P::kEject), true);
}

// --- idle -----------------------------------------------------------------------------------

void DJSamplerControl::idle()
{
    PadDeck::idle();
    // The instance's idle pass: the parts take up their loads and report
    // what they play (a pad refuses a new clip until its last load is taken up).
    zqInstance()->idle();
    for (const ulvo::refptr<SamplerPadControl>& pad : m_pads)
        pad->idle();
    if (!m_sampler)
        return;
    for (int b = 0; b < kBuses; ++b) {
        long size = 0;
        const char* peak = m_sampler->getData(kBusPeakData + b, size);
        float level = 0.0f;
        if (peak && size >= static_cast<long>(sizeof level))
            std::memcpy(&level, peak, sizeof level);
        const ulvo::refptr<MeterTranslator> meter
            = translatorOf<MeterTranslator>(m_busMeter[static_cast<std::size_t>(b)]);
        if (meter)
            meter->setValue(MeterControl::calculateMeterValue(level), 0, 0);
    }
    turnOffLanePlayStateIfNeeded();
    const bool samplerPlays = m_sampler->getParameter(kGlobalPlay) > 0.5f;
    if (!samplerPlays)
        m_stopPending = false;
    const bool nowPlaying = samplerPlays && !m_stopPending;
    if (!m_playingFlag && nowPlaying)
        clearAllWasPlaying();
    if (m_playingFlag != nowPlaying)
        updateSyncState(nowPlaying);
    m_playingFlag = nowPlaying;
    const bool clip = clipType();
    if (clip != m_clipTypeFlag) {
        m_clipTypeFlag = clip;
        if (!clip) {
            (void)m_sampler->setData(qkFourCC("Zqzz"), nullptr, 0);
            if (isManualKeyMaster()) {
                if (const ulvo::refptr<StringListTranslator> keyMaster
                    = translatorOf<StringListTranslator>(m_manualKeyMasterDeck))
                    keyMaster->setCurrentIdx(0);
            }
        }
    }
}
