#include "engine/paddecks/zircontrol.h"

#include "engine/paddecks/padkeys.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/effectssynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"

#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/presentationchange.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QLoggingCategory>
#include <QRegularExpression>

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

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState && twoState->state();
}

void setSwitch(const ulvo::refptr<Property>& property, bool on)
{
    if (const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

int listIndex(const ulvo::refptr<Property>& property, int fallback = 0)
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(property);
    return list ? list->currentIdx() : fallback;
}

void setListIndex(const ulvo::refptr<Property>& property, int index)
{
    if (const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(property))
        list->setCurrentIdx(index);
}

// The kind of a property's last change (-1 for translators without a controller side).
int changeKindOf(const Property* property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
    return controller ? controller->lastChangeType() : -1;
}

// The pad mode a pads view index pairs with (-1 for the patterns view).
int padModeOfView(int view)
{
    return view == 1 ? -1 : (view == 0 ? 0 : view - 1);
}

// The pattern properties copied, in order ("Steps" first and again last).
constexpr const char* kCopiedPatternProperties[]
    = { "Steps", "Lane1", "Lane2", "Lane3", "Lane4", "Lane5", "Lane6", "Lane7", "Lane8", "PatternHasSteps", "Steps" };

} // namespace

ZIRControl::ZIRControl(unsigned index, VantorTimer* timer, LocationControl* locations, ulvo::INode* parent,
    StateMap* map, const EnginePreferences& preferences, ulvo::refptr<SpeedSliderControl> speedSlider,
    const ZqPartFactory* factory)
    : PadDeck(parent, "ZIR", map, preferences, index, kFirstPadDeckInstance + 2 * static_cast<int>(index) + 1,
        locations, speedSlider, { "Play", "PlayState", "Stop", "Stop", "Play", "NOOP", "Stop", "Off", "Clear" },
        kDrumSets, factory)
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
    if (map) {
        m_rejectedContentFlash = map->getProperty(deckPath(index, "RejectedContentFlash"));
        lookUpBehaviourProperties(map);
    }
    currentPatternChanged(-1);
}

void ZIRControl::lookUpBehaviourProperties(StateMap* map)
{
    const auto own = [this, map](const std::string& leaf) { return map->findProperty(path() + "/" + leaf); };
    for (std::size_t bar = 0; bar < m_editBars.size(); ++bar)
        m_editBars[bar] = own("EditBar" + std::to_string(bar + 1));
    m_editBar = own("EditBar");
    m_padMode = own("PadMode");
    m_padPatternMode = own("PadPatternMode");
    m_setName = own("SetName");
    m_fileName = own("ZIRFilename");
    m_copyPattern = own("CopyPattern");
    m_copyPatternSource = own("CopyPatternSource");
    m_copyPatternDestination = own("CopyPatternDestination");
    // Mapping threads write the transport; it is handled on the idle thread,
    // where the deck's other changes are.
    for (const char* leaf : { "Play", "Stop", "ClearDeck" }) {
        if (const ulvo::refptr<Property> transport = own(leaf))
            transport->setNotifyInIdle(true);
    }
    if (m_record)
        m_record->setNotifyInIdle(true);
}

void ZIRControl::setDeckTypeQuery(ulvo::refptr<DeckTypeQuery> query)
{
    m_deckType = std::move(query);
}

bool ZIRControl::runsDrumDeck() const
{
    return !m_deckType || m_deckType->currentDeckTypeIs(DeckTypeQuery::kDrumDeck);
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
    const auto observed = [this](ulvo::refptr<Property> property) {
        if (property)
            property->addObserver(this);
        return property;
    };
    const auto observe = [observed, map](const char* path) { return observed(map->getProperty(path)); };
    const auto follow
        = [this, observed](EnginePreference preference) { return observed(preferences().property(preference)); };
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
    m_quantTolerance = follow(EnginePreference::DrumDeckQuantTolerance);
    add("PadMode", list(0, { "TriggerSample", "Mute", "Repeat" }), Observe);
    add("PadPatternMode", list(0, { "Triggers", "Patterns" }), Observe);
    add("CopyPatternSource", text(""), 0);
    add("CopyPatternDestination", text(""), 0);
    add("CopyPattern", trigger(false, "Off", "Triggered"), Observe);

    if (!preferences().find(EnginePreference::TempoMinLimit) || !preferences().find(EnginePreference::TempoMaxLimit))
        qCWarning(lcDrumDeck).noquote() << "The preferences TempoMinLimit and TempoMaxLimit are not set; the drum "
                                           "deck's base tempo spans"
                                        << kFallbackTempoMin << "to" << kFallbackTempoMax << "BPM";
    const std::pair<float, float> limits = preferences().tempoLimits();
    m_tempoMin = limits.first;
    m_tempoMax = limits.second;
    const auto standard = static_cast<float>(kRenderTempo);
    const float position = (standard - m_tempoMin) / (m_tempoMax - m_tempoMin);
    m_baseTempo = add("BaseTempo",
        NormalizedFloatTranslator::createInitialState(position, position, m_tempoMin, m_tempoMax, 0.0f, "%.2f", 0),
        Observe | Listed);
    std::vector<const char*> keys(PadKeys::kNames.begin(), PadKeys::kNames.end());
    m_keyProperty = add("Key", list(0, keys), Observe | Listed);
    m_lockPlayingDeck = follow(EnginePreference::LockPlayingDeck);
    m_manualKeyMasterDeck = observe("/Engine/Sync/KeySync/ManualKeyMasterDeck");
    m_renderTempo = add("RenderTempo", DoubleTranslator::createInitialState(kRenderTempo), Force);
    // The container's sync action (made empty until the container registers it).
    m_syncAction = map->getProperty(deckPath(index(), "Sync"));
}

void ZIRControl::buildPatches()
{
    ZqVantorInstance* const instance = zqInstance();
    std::unique_ptr<ZqPatch> live = instance->createPatch(kPatchText, kPatchTextSize);
    // Its loop renders on a thread of its own, beside the live patch's voices.
    std::unique_ptr<ZqPatch> offline = instance->createOfflinePatch(kPatchText, kPatchTextSize);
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
    ratio = 1.0;
    return chosenKey(chord);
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
    // The deck and its pads back to their defaults (hiding the deck keeps them: see setToDefaultIfPossible).
    StateNode::setToDefaultIfPossible(true);
    if (const ulvo::refptr<StringTranslator> name = translatorOf<StringTranslator>(m_setName))
        name->setString(QStringLiteral("Drum Deck Set %1").arg(index() + 1));
    setSwitch(m_record, false);
    stopAndSilence();
}

void ZIRControl::baseTempoChanged()
{
    applyBaseTempo(baseTempo(), m_speedSlider.lock());
}

void ZIRControl::stateChanged(Property* property)
{
    // A change that only presents a value is neither handled nor applied.
    if (!property || ControllerChange::isPresentationOnly(property))
        return;
    const int kind = changeKindOf(property);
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
        applyKeyChoice(m_keyProperty);
    if (m_currentPatternProperty && property == m_currentPatternProperty.get()) {
        currentPatternChanged(kind);
    } else if (m_currentPattern >= 0 && m_currentPattern < kPads
        && property == m_padSteps[static_cast<std::size_t>(m_currentPattern)].get()) {
        setupRedirectedResolutionProperty();
    } else if (m_editBar && property == m_editBar.get()) {
        if (!m_editBarListGuard)
            editBarListChanged(kind);
    } else if (const auto bar = std::find_if(m_editBars.begin(), m_editBars.end(),
                   [property](const ulvo::refptr<Property>& editBar) { return editBar.get() == property; });
               bar != m_editBars.end()) {
        if (!m_editBarGuard)
            editBarSwitchChanged(static_cast<int>(bar - m_editBars.begin()), kind);
        return;
    } else if ((m_padsView && property == m_padsView.get()) || (m_padMode && property == m_padMode.get())
        || (m_padPatternMode && property == m_padPatternMode.get())) {
        if (m_viewMode == 1) {
            m_viewMode = property == m_padsView.get() ? 2 : 3;
            updateViewModesIfNeed();
        }
        return;
    } else if (m_setName && property == m_setName.get()) {
        setNameChanged();
        return;
    } else if (m_copyPattern && property == m_copyPattern.get()) {
        if (isOn(m_copyPattern)) {
            const ulvo::refptr<StringTranslator> source = translatorOf<StringTranslator>(m_copyPatternSource);
            const ulvo::refptr<StringTranslator> destination = translatorOf<StringTranslator>(m_copyPatternDestination);
            copyPattern(source ? source->string() : QString(), destination ? destination->string() : QString());
            setSwitch(m_copyPattern, false);
        }
        return;
    } else if (property == m_manualKeyMasterDeck.get()) {
        // The key master choice counts only while the channel plays the drum deck.
        if (!runsDrumDeck()) {
            ZqParamWrapper::stateChanged(property);
            return;
        }
    }
    PadDeck::stateChanged(property);
    if (property == m_renderedDrumLoopPath.get()) {
        renderedLoopReady();
        return;
    }
    ZqParamWrapper::stateChanged(property);
}

void ZIRControl::currentPatternChanged(int changeKind)
{
    const int pattern = std::clamp(listIndex(m_currentPatternProperty), 0, kPads - 1);
    m_currentPattern = pattern;
    checkEditBarAllowed(pattern, changeKind);
    const std::string pad = path() + "/Pad" + std::to_string(pattern + 1);
    if (m_currentPatternSteps)
        m_currentPatternSteps->setupRedirectedProperty(pad + "/Steps");
    if (m_clearCurrentPattern)
        m_clearCurrentPattern->setupRedirectedProperty(pad + "/ClearPattern");
    setupRedirectedResolutionProperty();
}

void ZIRControl::setupRedirectedResolutionProperty()
{
    if (!m_currentPatternResolution)
        return;
    const ulvo::refptr<Property> steps
        = m_currentPatternSteps ? m_currentPatternSteps->target() : ulvo::refptr<Property>();
    // Lengths 3 to 5 are the triplet ones.
    const bool triplet = listIndex(steps) > 2;
    m_currentPatternResolution->setupRedirectedProperty(
        path() + (triplet ? "/TripletResolution" : "/StraightResolution"));
}

int ZIRControl::barsOf(int pattern) const
{
    if (pattern < 0 || pattern >= kPads)
        return 1;
    const int length = listIndex(m_padSteps[static_cast<std::size_t>(pattern)]);
    const int bars[] = { 1, 2, 4 };
    return bars[std::max(length, 0) % 3];
}

bool ZIRControl::editBarSwitch(int bar) const
{
    return bar >= 0 && bar < 4 && isOn(m_editBars[static_cast<std::size_t>(bar)]);
}

void ZIRControl::setEditBarSwitch(int bar, bool on)
{
    if (bar >= 0 && bar < 4)
        setSwitch(m_editBars[static_cast<std::size_t>(bar)], on);
}

int ZIRControl::editBarIndex() const
{
    return listIndex(m_editBar, kAutoEditBar);
}

void ZIRControl::setEditBarIndex(int index)
{
    m_editBarListGuard = true;
    setListIndex(m_editBar, index);
}

void ZIRControl::updateEditBar(int bar, bool on, bool remember)
{
    if (remember)
        m_rememberedEditBar = editBarIndex();
    m_editBarGuard = true;
    if (on) {
        for (int other = 0; other < 4; ++other) {
            if (other != bar)
                setEditBarSwitch(other, false);
        }
        setEditBarIndex(bar);
    } else {
        int highest = kAutoEditBar;
        for (int other = 0; other < 4; ++other) {
            if (other != bar && editBarSwitch(other))
                highest = other;
        }
        setEditBarIndex(highest);
    }
    m_editBarGuard = false;
    m_editBarListGuard = false;
}

void ZIRControl::editBarSwitchChanged(int bar, int changeKind)
{
    updateEditBar(bar, editBarSwitch(bar), true);
    checkEditBarAllowed(listIndex(m_currentPatternProperty), changeKind);
}

void ZIRControl::editBarListChanged(int changeKind)
{
    const int chosen = editBarIndex();
    if (chosen == kAutoEditBar) {
        for (int bar = 0; bar < 4; ++bar) {
            if (!editBarSwitch(bar))
                continue;
            m_editBarGuard = true;
            setEditBarSwitch(bar, false);
            updateEditBar(bar, false, false);
            break;
        }
    } else if (chosen >= 0 && chosen < 4) {
        m_editBarGuard = true;
        setEditBarSwitch(chosen, true);
        updateEditBar(chosen, true, false);
    }
    checkEditBarAllowed(listIndex(m_currentPatternProperty), changeKind);
}

void ZIRControl::checkEditBarAllowed(int pattern, int changeKind)
{
    const int bars = barsOf(pattern);
    const int chosen = editBarIndex();
    if (chosen != kAutoEditBar && chosen >= bars) {
        // The chosen bar lies beyond the pattern.
        const int remembered = m_rememberedEditBar;
        m_editBarGuard = true;
        if (changeKind != 1 && remembered < bars) {
            setEditBarSwitch(remembered, true);
            updateEditBar(remembered, true, true);
        } else if (changeKind == 1 || remembered == kAutoEditBar) {
            setEditBarSwitch(chosen, false);
            updateEditBar(chosen, false, true);
        } else {
            setEditBarSwitch(0, true);
            updateEditBar(0, true, true);
        }
        m_editBarGuard = false;
    }
    m_rememberedEditBar = editBarIndex();
}

void ZIRControl::updateViewModesIfNeed()
{
    if (!runsDrumDeck()) {
        m_viewMode = 1;
        return;
    }
    const int view = listIndex(m_padsView, 0);
    const int patternMode = listIndex(m_padPatternMode);
    const int padMode = listIndex(m_padMode);
    const bool match = view == 1 ? patternMode == 1 : (patternMode == 0 && padMode == padModeOfView(view));
    if (m_viewMode == 2 && !match) {
        if (view == 1) {
            setListIndex(m_padPatternMode, 1);
        } else {
            setListIndex(m_padPatternMode, 0);
            setListIndex(m_padMode, padModeOfView(view));
        }
    } else if (m_viewMode == 3 && !match) {
        setListIndex(m_padsView, patternMode == 1 ? 1 : (padMode == 0 ? 0 : padMode + 1));
    }
    m_viewMode = 1;
}

void ZIRControl::updateFileName(const QString& name)
{
    if (const ulvo::refptr<StringTranslator> fileName = translatorOf<StringTranslator>(m_fileName))
        fileName->setString(setFileName(name));
}

void ZIRControl::setNameChanged()
{
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_setName);
    const QString name = text ? text->string() : QString();
    const ulvo::refptr<StateMap> map = stateMap();
    if (!(map && map->isUpdatingObservers()) && !inLoad())
        updateFileName(name);
    // Rendered loops are named after the set: the whole name goes, however
    // long (the sequencer makes one file-name component of it).
    if (m_offlineSequencer) {
        const QByteArray bytes = name.toUtf8();
        (void)m_offlineSequencer->setData(ZIRSequencer::kKitName, bytes.constData(), bytes.size() + 1);
    }
}

void ZIRControl::copyPattern(const QString& source, const QString& destination)
{
    // Only the pads of drum decks: a path elsewhere would make properties wherever it points.
    static const QRegularExpression padNode(QStringLiteral("^/Engine/Deck[1-9][0-9]*/ZIR/Pad[1-8]$"));
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map || !padNode.match(source).hasMatch() || !padNode.match(destination).hasMatch()) {
        qCWarning(lcDrumDeck).noquote() << "Not copying a pattern from" << source << "to" << destination
                                        << "(only drum pads take patterns)";
        return;
    }
    for (const char* name : kCopiedPatternProperties) {
        const ulvo::refptr<Property> from = map->findProperty(source.toStdString() + "/" + name);
        const ulvo::refptr<Property> to = map->findProperty(destination.toStdString() + "/" + name);
        if (!from || !to || from->state().isEmpty()) {
            qCWarning(lcDrumDeck).noquote() << "Not copying" << name << "from" << source << "to" << destination;
            continue;
        }
        const State copy = from->state();
        (void)to->replace(copy, true);
    }
}

void ZIRControl::renderedLoopReady()
{
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_renderedDrumLoopPath);
    if (!text || text->string().isEmpty())
        return;
    if (m_offlineBinding)
        m_offlineBinding->stateChanged(m_renderedDrumLoopPath.get());
    double tempo = kRenderTempo;
    long size = 0;
    const char* answer = m_offlineSequencer ? m_offlineSequencer->getData(ZIRSequencer::kRenderTempo, size) : nullptr;
    if (answer && size == 4) {
        float bpm = 0.0f;
        std::memcpy(&bpm, answer, sizeof bpm);
        tempo = bpm;
    }
    if (const ulvo::refptr<DoubleTranslator> renderTempo = translatorOf<DoubleTranslator>(m_renderTempo))
        renderTempo->setValue(tempo);
}

void ZIRControl::idle()
{
    PadDeck::idle();
    // The instance's idle pass: the parts take up their loads, deliver their
    // notices and free retired patches.
    zqInstance()->idle();
    for (const ulvo::refptr<ZIRPadControl>& pad : m_pads)
        pad->idle();
    // The lanes hit since the last tick, one byte a pad.
    if (m_liveSequencer) {
        long size = 0;
        const char* hits = m_liveSequencer->getData(ZIRSequencer::kLaneHits, size);
        if (hits && size == kPads) {
            for (int pad = 0; pad < kPads; ++pad)
                m_pads[static_cast<std::size_t>(pad)]->setPadTriggered(hits[pad] != 0);
        }
    }
    followTransport();
    followDeckType();
}

void ZIRControl::followTransport()
{
    // The sequencer starts (a pattern pad) and stops (a quantised stop) by
    // itself too; the deck's play state follows its transport.
    if (m_liveSequencer) {
        const bool running = m_liveSequencer->getParameter(ZIRSequencer::kPlay) > 0.5f;
        if (running != isPlaying())
            setPlaying(running);
    }
    const bool playing = isPlaying();
    if (playing == m_lastPlaying)
        return;
    // The sync state has followed "PlayState" as it changed, but then the
    // deck host had not yet taken the new state over, so a start found the
    // deck not playing and left the master role alone: asked again now.
    m_lastPlaying = playing;
    updateSyncState(playing);
    if (!playing && isOn(m_record))
        setSwitch(m_record, false);
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (EffectsSyncControl* effects = root ? root->effectsSyncControl() : nullptr)
        effects->updateEffectSync();
}

void ZIRControl::followDeckType()
{
    const bool drum = runsDrumDeck();
    if (drum == m_lastDrumType)
        return;
    m_lastDrumType = drum;
    if (drum) {
        // The view follows the pad modes.
        m_viewMode = 3;
        updateViewModesIfNeed();
        return;
    }
    setSwitch(m_record, false);
    stopAndSilence();
    handBackManualKeyMaster();
}

void ZIRControl::handBackManualKeyMaster()
{
    if (isManualKeyMaster())
        setListIndex(m_manualKeyMasterDeck, 0);
}

void ZIRControl::stopAndSilence()
{
    if (m_liveSequencer && m_liveDrumModule) {
        (void)m_liveSequencer->setData(ZIRSequencer::kStopRequest, nullptr, 0);
        (void)m_liveDrumModule->setData(DrumModule::kStopAll, nullptr, 0);
    }
}

void ZIRControl::setToDefaultIfPossible(bool) { }
