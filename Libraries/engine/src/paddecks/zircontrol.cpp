#include "engine/paddecks/zircontrol.h"

#include "engine/paddecks/padkeys.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/drummodule.h"
#include "soundengine/parts/zirsequencer.h"
#include "state/presentationchange.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

const char ZIRControl::kPatchText[ZIRControl::kPatchTextSize]
    = "<?xml version='1.0'?><ZqPatch><LevelTrim>0.618685</LevelTrim><ZqPart Type='ZIRSequencer' Name='ZIR Seq' "
      "Children='1'></ZqPart><ZqPart Type='DrumModule' Name='ZIR Synth'></ZqPart></ZqPatch>";

namespace
{

Q_LOGGING_CATEGORY(lcDrumDeck, "ulvo.engine.drumdeck")

constexpr const char* kTempoMinLimit = "/Client/Preferences/TempoMinLimit";
constexpr const char* kTempoMaxLimit = "/Client/Preferences/TempoMaxLimit";
constexpr const char* kLockPlayingDeck = "/Client/Preferences/Profile/Application/LockPlayingDeck";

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

State trigger(bool on, const char* off, const char* onText)
{
    return ActionTriggerTranslator::createInitialState(on, on, off, onText);
}

State list(int index, const std::vector<const char*>& entries)
{
    return StringListTranslator::createInitialStateCStr(index, index, entries, 0, false);
}

void setNotEditable(const ulvo::refptr<Property>& property)
{
    if (const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(property))
        text->setEditable(false);
}

} // namespace

ZIRControl::ZIRControl(unsigned index, VantorTimer* timer, LocationControl* locations, ulvo::INode* parent,
    StateMap* map, ulvo::refptr<SpeedSliderControl> speedSlider, const ZqPartFactory* factory)
    : PadDeck(parent, "ZIR", map, index, kFirstPadDeckInstance + 2 * static_cast<int>(index) + 1, locations,
        speedSlider, { "Play", "PlayState", "Stop", "Stop", "Play", "NOOP", "Stop", "Off", "Clear" }, kDrumSets,
        factory)
    , ZqParamWrapper(this)
    , m_speedSlider(speedSlider)
    , m_locations(locations)
{
    if (map)
        registerDeckProperties(map);
    for (int i = 0; i < kPads; ++i) {
        const auto p = static_cast<std::size_t>(i);
        m_pads[p] = ulvo::refptr<ZIRPadControl>(new ZIRPadControl(
            i, static_cast<int>(index), this, this, map, timer, ulvo::refptr<LocationControl>(locations)));
        addChildNode(m_pads[p].get());
        if (map) {
            m_padSteps[p] = map->getProperty(path() + "/Pad" + std::to_string(i + 1) + "/Steps");
            if (m_padSteps[p])
                m_padSteps[p]->addObserver(this);
        }
    }
    buildPatches();
    wrapSequencerParameters(map);
    // The instance starts at the deck's base tempo (a restored set's, else 120).
    zqInstance()->setBeatsPerMinute(baseTempo());
    zqInstance()->setOriginalBeatsPerMinute(baseTempo());
    if (map)
        m_rejectedContentFlash = map->getProperty(deckPath(index, "RejectedContentFlash"));
}

ZIRControl::~ZIRControl()
{
    m_offlineBinding.reset();
    setDSP(nullptr);
    for (const ulvo::refptr<Property>& watched :
        { m_quantTolerance, m_lockPlayingDeck, m_manualKeyMasterDeck, m_padsView }) {
        if (watched)
            watched->removeObserver(this);
    }
    for (const ulvo::refptr<Property>& steps : m_padSteps) {
        if (steps)
            steps->removeObserver(this);
    }
}

void ZIRControl::registerDeckProperties(StateMap* map)
{
    // PadDeck has registered "Play", "PlayState", "Stop", "LoadAll" and
    // "ClearDeck"; a property it registered already (one of the set's) is kept as it is.
    const auto add = [this, map](const char* name, const State& initial, int options) {
        ulvo::refptr<Property> property = map->findProperty(path() + "/" + name);
        if (!property || property->state().isEmpty())
            property = registerProperty(name, initial, options);
        m_deckProperties.push_back(property);
        return property;
    };
    const auto observe = [this, map](const char* path) {
        ulvo::refptr<Property> property = map->getProperty(path);
        if (property)
            property->addObserver(this);
        return property;
    };
    const int observedFresh = Observe | Force;
    add("UniqueStateID", text("0"), Listed);
    m_saveAll = add("SaveAll", text(""), observedFresh);
    add("SaveToLibrarian", trigger(false, "Yes", "No"), Force);
    setNotEditable(add("ZIRFilename", text(""), Listed));
    if (const ulvo::refptr<Property> loadAll = map->findProperty(path() + "/LoadAll"))
        setNotEditable(loadAll);
    setNotEditable(add("ExportDrumDeck", text(""), observedFresh));
    setNotEditable(add("SetName", text("Drum Deck Set " + std::to_string(index() + 1)), Observe | Listed));
    setNotEditable(add("SetArtist", text(""), Observe | Listed));
    for (const char* editBar : { "EditBar1", "EditBar2", "EditBar3", "EditBar4" })
        add(editBar, onOff(false, "Off", "On"), observedFresh);
    add("EditBar", list(kAutoEditBar, { "1", "2", "3", "4", "Auto" }), Observe);
    add("ShowPads", trigger(true, "Yes", "No"), 0);
    add("ShowAlternativeMixerView", onOff(false, "Visible", "Invisible"), Listed);
    add("AlternativeMixerViews", list(0, { "Level", "Pitch", "Decay" }), Listed);
    m_currentPatternSteps = map->getRedirectProperty(path() + "/CurrentPatternSteps");
    m_clearCurrentPattern = map->getRedirectProperty(path() + "/ClearCurrentPattern");
    m_quantTolerance = observe("/Client/Preferences/DrumDeckQuantTolerance");
    add("PadMode", list(0, { "TriggerSample", "Mute", "Repeat" }), Observe);
    add("PadPatternMode", list(0, { "Triggers", "Patterns" }), Observe);
    add("CopyPatternSource", text(""), 0);
    add("CopyPatternDestination", text(""), 0);
    add("CopyPattern", trigger(false, "Off", "Triggered"), Observe);

    const ulvo::refptr<Property> minimum = map->findProperty(kTempoMinLimit);
    const ulvo::refptr<Property> maximum = map->findProperty(kTempoMaxLimit);
    if (!minimum || !maximum)
        qCWarning(lcDrumDeck).noquote() << "The tempo limits" << kTempoMinLimit << "and" << kTempoMaxLimit
                                        << "are not set; the drum deck's base tempo spans" << kFallbackTempoMin << "to"
                                        << kFallbackTempoMax << "BPM";
    const std::pair<float, float> limits = AnalysisPreferenceProperties::tempoLimits(minimum.get(), maximum.get());
    m_tempoMin = limits.first;
    m_tempoMax = limits.second;
    const auto standard = static_cast<float>(kRenderTempo);
    const float position = (standard - m_tempoMin) / (m_tempoMax - m_tempoMin);
    m_baseTempo = add("BaseTempo",
        NormalizedFloatTranslator::createInitialState(position, position, m_tempoMin, m_tempoMax, 0.0f, "%.2f", 0),
        Observe | Listed);
    std::vector<const char*> keys(PadKeys::kNames.begin(), PadKeys::kNames.end());
    m_keyProperty = add("Key", list(0, keys), Observe | Listed);
    m_lockPlayingDeck = observe(kLockPlayingDeck);
    m_manualKeyMasterDeck = observe("/Engine/Sync/KeySync/ManualKeyMasterDeck");
    m_renderTempo = add("RenderTempo", DoubleTranslator::createInitialState(kRenderTempo), Force);
    // The container's sync action (made empty until the container registers it).
    m_syncAction = map->getProperty(deckPath(index(), "Sync"));
}

void ZIRControl::buildPatches()
{
    ZqVantorInstance* const instance = zqInstance();
    std::unique_ptr<ZqPatch> live = instance->createPatch(kPatchText, kPatchTextSize);
    std::unique_ptr<ZqPatch> offline = instance->createPatch(kPatchText, kPatchTextSize);
    if (!live || !offline) {
        qCWarning(lcDrumDeck).noquote() << "The drum patch of" << QString::fromStdString(path())
                                        << "could not be built; the drum deck stays silent";
        return;
    }
    ZqPatch* const livePatch = live.get();
    ZqPatch* const offlinePatch = offline.get();
    if (!instance->setPatchSlot(0, std::move(live), true, false)
        || !instance->setPatchSlot(1, std::move(offline), true, false))
        return;
    instance->setZqPatch(livePatch);
    m_liveSequencer = livePatch->getPartPointer(0);
    m_liveDrumModule = livePatch->getPartPointer(1);
    m_offlineSequencer = offlinePatch->getPartPointer(0);
    m_offlineDrumModule = offlinePatch->getPartPointer(1);
    if (!m_liveSequencer || !m_liveDrumModule)
        return;
    instance->setSequencer(m_liveSequencer);
    (void)m_liveDrumModule->setData(DrumModule::kIgnoreLoops, nullptr, 0);
    (void)m_liveDrumModule->setData(DrumModule::kKeepNoPath, nullptr, 0);
    const float longest = kMaxSampleSeconds;
    (void)m_liveDrumModule->setData(DrumModule::kMaxSampleSeconds, &longest, sizeof longest);
    if (m_offlineSequencer) {
        const std::uint8_t offlineOnly = 1;
        (void)m_offlineSequencer->setData(kOfflineOnlyData, &offlineOnly, sizeof offlineOnly);
    }
}

void ZIRControl::wrapSequencerParameters(StateMap* map)
{
    using S = ZIRSequencer;
    const float d = kDefaultValue;
    setDSP(m_liveSequencer);
    // (index, name, fresh at every start, follows the part's own sets, kind)
    m_currentPatternProperty = _wrapParam(S::kCurrentPattern, "CurrentPattern", false, true, 5, d);
    (void)_wrapParam(S::kCurrentBar, "CurrentBar", true, true, 5, d);
    (void)_wrapParam(S::kCurrentStep, "CurrentStep", true, true, 6, d);
    m_record = _wrapParam(S::kRecord, "Record", true, true, 0, d);
    m_liveQuantize = _wrapParam(S::kQuantizedOneShots, "LiveQuantize", false, false, 0, d);
    (void)_wrapParam(S::kResoStraight, "StraightResolution", false, true, 5, d);
    (void)_wrapParam(S::kResoTriplets, "TripletResolution", false, true, 5, d);
    if (map)
        m_currentPatternResolution = map->getRedirectProperty(path() + "/CurrentPatternResolution");
    (void)_wrapParam(S::kGrooveDepth, "Swing", false, false, 12, d);
    (void)_wrapParam(S::kVeloRes, "VeloResolution", false, false, 5, d);
    (void)_wrapParam(S::kPatternChangeQuant, "PatternChangeQuant", false, false, 0, d);
    (void)_wrapParam(S::kPendingPattern, "PendingPattern", true, true, 5, d);
    m_patternTriggerMode = _wrapParam(S::kPatternTriggerMode, "PatternTriggerMode", true, true, 5, d);
    if (map) {
        m_padsView = map->getProperty(deckPath(index(), "Pads/View"));
        if (m_padsView)
            m_padsView->addObserver(this);
    }
    m_viewMode = 1;
    for (const ulvo::refptr<ZIRPadControl>& pad : m_pads)
        pad->setDSPs(m_liveSequencer, m_liveDrumModule, m_offlineSequencer, m_offlineDrumModule);
    m_offlineBinding = std::make_unique<ZqParamWrapper>(this);
    m_offlineBinding->setDSP(m_offlineSequencer);
    m_renderProgress = m_offlineBinding->_wrapParam(S::kRenderProgress, "RenderProgress", true, true, 2, d);
    m_renderedDrumLoopPath = m_offlineBinding->_wrapTextInfo(kRenderedPathData, "RenderedDrumLoopPath", true, false);
    if (m_renderedDrumLoopPath)
        m_renderedDrumLoopPath->setNotifyInIdle(true);
}

double ZIRControl::baseTempo() const
{
    const ulvo::refptr<NormalizedFloatTranslator> tempo = translatorOf<NormalizedFloatTranslator>(m_baseTempo);
    return tempo ? static_cast<double>(tempo->unnormalized()) : kRenderTempo;
}

void ZIRControl::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    PadDeck::setDeckSyncControl(control);
    for (const ulvo::refptr<ZIRPadControl>& pad : m_pads)
        pad->setDeckSyncControl(control);
}

void ZIRControl::updateSyncState(bool playing)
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

int ZIRControl::getKeyInfo(int& chord, double& ratio) const
{
    chord = m_chord;
    ratio = 1.0;
    return m_key;
}

bool ZIRControl::sequencerPlaying() const
{
    if (!m_liveSequencer)
        return false;
    long size = 0;
    const char* playing = m_liveSequencer->getData(ZIRSequencer::kPlayingFlag, size);
    return playing && size >= 1 && playing[0] != 0;
}

void ZIRControl::prepareExit()
{
    for (const ulvo::refptr<ZIRPadControl>& pad : m_pads)
        pad->detachFromTimer();
}

bool ZIRControl::activeStateChanged(bool active)
{
    if (active) {
        if (const ulvo::refptr<SpeedSliderControl> slider = m_speedSlider.lock())
            slider->setOriginalBPM(baseTempo());
    }
    if (const ulvo::refptr<ActionTriggerTranslator> sync = translatorOf<ActionTriggerTranslator>(m_syncAction))
        sync->setEditable(active);
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl()) {
        if (active)
            sync->enableSync();
        else
            sync->disableSync();
    }
    return PadDeck::activeStateChanged(active);
}

void ZIRControl::togglePlayback()
{
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    // Alone (or without sync) the pattern starts on the bar.
    if (!root || !root->isAnyOtherSyncedDeckPlaying(static_cast<int>(index())))
        zqInstance()->requestPhaseResetTo(0.0);
    const bool wasPlaying = m_liveSequencer->getParameter(ZIRSequencer::kPlay) > 0.5f;
    const bool patternPending = m_liveSequencer->getParameter(ZIRSequencer::kPendingPattern) > 0.0f;
    setPlaying(!wasPlaying);
    if (patternPending || !wasPlaying)
        return;
    if (const ulvo::refptr<TwoStateTranslator> record = translatorOf<TwoStateTranslator>(m_record);
        record && record->state())
        record->toggle(false);
}

void ZIRControl::playingChanged(bool playing)
{
    if (!m_liveSequencer)
        return;
    const float value = playing ? 1.0f : 0.0f;
    if (m_liveSequencer->getParameter(ZIRSequencer::kPlay) != value)
        m_liveSequencer->setParameter(ZIRSequencer::kPlay, value);
}

void ZIRControl::cleared()
{
    const auto map = stateMap();
    const ulvo::refptr<Property> setName = map ? map->findProperty(path() + "/SetName") : ulvo::refptr<Property>();
    if (const ulvo::refptr<StringTranslator> name = translatorOf<StringTranslator>(setName))
        name->setString(QStringLiteral("Drum Deck Set %1").arg(index() + 1));
    if (const ulvo::refptr<TwoStateTranslator> record = translatorOf<TwoStateTranslator>(m_record))
        record->toggle(false);
    if (m_liveSequencer && m_liveDrumModule) {
        (void)m_liveSequencer->setData(ZIRSequencer::kStopRequest, nullptr, 0);
        (void)m_liveDrumModule->setData(DrumModule::kStopAll, nullptr, 0);
    }
}

void ZIRControl::baseTempoChanged()
{
    const double tempo = baseTempo();
    zqInstance()->setOriginalBeatsPerMinute(tempo);
    const ulvo::refptr<SpeedSliderControl> slider = m_speedSlider.lock();
    if (!slider)
        return;
    const double current = slider->originalBPM();
    const double difference = std::fabs(tempo - current);
    const double larger = std::max(std::fabs(tempo), std::fabs(current));
    const bool same = (tempo == 0.0) == (current == 0.0)
        && (difference <= std::numeric_limits<double>::epsilon() || difference <= 1e-5 * larger);
    if (!same)
        slider->setOriginalBPM(tempo);
}

void ZIRControl::keyChanged()
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(m_keyProperty);
    m_keyIndex = list ? list->currentIdx() : 0;
    m_key = PadKeys::keyOf(m_keyIndex);
    m_chord = PadKeys::chordOf(m_keyIndex);
    ulvo::SyncInfo::KeyInfo info = zqInstance()->keyInfo();
    info.key = m_key;
    info.chord = m_chord;
    info.ratio = 1.0;
    zqInstance()->setKeyInfo(info);
}

void ZIRControl::stateChanged(Property* property)
{
    // A change that only presents a value is neither handled nor applied.
    if (!property || ControllerChange::isPresentationOnly(property))
        return;
    if (property == playProperty().get() && m_liveSequencer) {
        if (const ulvo::refptr<TwoStateTranslator> play = translatorOf<TwoStateTranslator>(property);
            play && play->state())
            togglePlayback();
        return;
    }
    // Recording from a stop starts playback first; the sequencer's
    // "Record" is set after the transport.
    if (property == m_record.get() && !isPlaying()) {
        const ulvo::refptr<TwoStateTranslator> record = translatorOf<TwoStateTranslator>(property);
        const ulvo::refptr<ActionTriggerTranslator> play = translatorOf<ActionTriggerTranslator>(playProperty());
        if (record && record->state() && play)
            play->trigger();
    }
    if (property == m_baseTempo.get()) {
        baseTempoChanged();
        return;
    }
    if (property == m_quantTolerance.get()) {
        // How late a hit may come and still land on the step it was meant for.
        const ulvo::refptr<NormalizedFloatTranslator> tolerance = translatorOf<NormalizedFloatTranslator>(property);
        if (tolerance && m_liveSequencer)
            m_liveSequencer->setParameter(ZIRSequencer::kQuantizeLatenessTolerance, tolerance->value());
        return;
    }
    if (property == m_keyProperty.get())
        keyChanged();
    PadDeck::stateChanged(property);
    if (property == m_renderedDrumLoopPath.get()) {
        if (m_offlineBinding)
            m_offlineBinding->stateChanged(property);
        return;
    }
    ZqParamWrapper::stateChanged(property);
}

void ZIRControl::idle()
{
    PadDeck::idle();
    // The lanes hit since the last tick, one byte a pad.
    if (!m_liveSequencer)
        return;
    long size = 0;
    const char* hits = m_liveSequencer->getData(ZIRSequencer::kLaneHits, size);
    if (!hits || size != kPads)
        return;
    for (int pad = 0; pad < kPads; ++pad)
        m_pads[static_cast<std::size_t>(pad)]->setPadTriggered(hits[pad] != 0);
}

void ZIRControl::setToDefaultIfPossible(bool) { }
