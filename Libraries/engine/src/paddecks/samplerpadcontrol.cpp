#include "engine/paddecks/samplerpadcontrol.h"

#include "engine/mixer/decktypechecker.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"

#include "engine/preferences/enginepreferences.h"
#include "library/track/itrackdatafactory.h"
#include "state/presentationchange.h"
#include "state/statemap.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

const QString SamplerPadControl::kEmptyPadTitle;
const QColor SamplerPadControl::kInitPadColor = QColor(Qt::transparent);

namespace
{

constexpr const char* kImportedAudioPrefix = "$ImportedAudio";

State text(const QString& value)
{
    return StringTranslator::createInitialState(value.toStdString(), false);
}

State onOff(bool on, const char* off, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, off, onText, false);
}

State trigger(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}

State list(int index, const std::vector<const char*>& entries)
{
    return StringListTranslator::createInitialStateCStr(index, index, entries, 0, false);
}

std::string deckProperty(int deckIndex, const char* name)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/Sampler/" + name;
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

int indexOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<StringListTranslator> entries = translatorOf<StringListTranslator>(property);
    return entries ? entries->currentIdx() : 0;
}

void setIndex(const ulvo::refptr<Property>& property, int index)
{
    if (const ulvo::refptr<StringListTranslator> entries = translatorOf<StringListTranslator>(property))
        entries->setCurrentIdx(index);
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

void setEditable(const ulvo::refptr<Property>& property, bool editable)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* side = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
        side->setEditable(editable);
}

} // namespace

bool SamplerPadControl::sameTempo(double a, double b) noexcept
{
    const double difference = std::fabs(a - b);
    if (difference < 1.1920928955078125e-07)
        return true;
    const double larger = std::max(std::fabs(a), std::fabs(b));
    return larger > 0.0 && difference / larger <= 1e-5;
}

float SamplerPadControl::algorithmValue(int algorithmIndex) noexcept
{
    return std::min(1.0f, static_cast<float>(algorithmIndex + 1) / 3.0f + 0.01f);
}

QString SamplerPadControl::nameOfClip(const QString& path)
{
    const QFileInfo file(path);
    QString name = file.fileName();
    name.chop(file.suffix().size());
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

SamplerPadControl::SamplerPadControl(int padIndex, int deckIndex, ulvo::refptr<ITrackDataFactory> trackDataFactory,
    RefcountedStateNode* parent, DJSamplerControl* clipDeck, StateMap* map, const EnginePreferences& preferences,
    VantorTimer* timer, ulvo::refptr<LocationControl> locations)
    : RefcountedStateNode(parent, "Pad" + std::to_string(padIndex + 1), map, false)
    , ZqParamWrapper(this)
    , m_padIndex(padIndex)
    , m_deckIndex(deckIndex)
    , m_clipDeck(clipDeck)
    , m_locations(std::move(locations))
    , m_trackDataFactory(std::move(trackDataFactory))
    , m_deckType(new DeckTypeChecker(map, deckIndex))
    , m_timer(timer)
{
    if (!map)
        return;
    const std::pair<float, float> limits = preferences.tempoLimits();
    m_tempoMin = limits.first;
    m_tempoMax = limits.second;
    registerOwnProperties();
    m_defaultLoopStretchMethod = preferences.property(EnginePreference::DefaultLoopStretchMethod);
    if (m_defaultLoopStretchMethod)
        m_defaultLoopStretchMethod->addObserver(this);
    if (parent)
        m_requestMaster = map->getProperty(parent->path() + "/RequestMaster");
    // Taken once: a folder moved later is not followed. An unnamed folder stays empty (not ".").
    const QString folder = locationDirectory(map, QStringLiteral("ImportedAudioPath")).path();
    if (folder != QLatin1String("."))
        m_importedAudioFolder = folder;
}

void SamplerPadControl::registerOwnProperties()
{
    const int observed = Observe;
    m_play = registerProperty("Play", IntegerTranslator::createInitialState(0, 0, 127), observed);
    m_preparePlay = registerProperty("PreparePlay", trigger("NOOP", "Prepare"), observed);
    m_playState = registerProperty("PlayState", onOff(false, "Stop", "Play"), observed);
    m_stop = registerProperty("Stop", trigger("Stop", "Play"), observed);
    m_eject = registerProperty(kEject, trigger("NOOP", "Clear"), observed);
    m_loadSomething = registerProperty("LoadSomething", trigger("NOOP", "Clear"), observed | NotifyInIdle);
    m_doubleOriginalTempo = registerProperty("DoubleOriginalTempo", trigger("", ""), observed);
    m_halveOriginalTempo = registerProperty("HalveOriginalTempo", trigger("", ""), observed);
    m_barLength = registerProperty(kBarLength,
        NormalizedFloatTranslator::createInitialState(kOneBar, kOneBar, 0.0f, 64.0f, -1.0f, "%.4f", 0), observed);
    m_length = registerProperty(kLength, text(QString()), 0);
    m_samplePathFull = registerProperty(kSamplePathFull, text(QString()), 0);
    m_filled = registerProperty("Filled", onOff(false, "No", "Yes"), 0);
    m_rejectedContentFlash = registerProperty("RejectedContentFlash", trigger("Off", "On"), 0);
    if (m_rejectedContentFlash)
        m_rejectedContentFlash->setIsUserAssignable(false, true);
}

SamplerPadControl::~SamplerPadControl()
{
    for (const ulvo::refptr<Property>& watched : { m_defaultLoopStretchMethod, m_deckBusExclusive }) {
        if (watched)
            watched->removeObserver(this);
    }
    setDSP(nullptr);
}

void SamplerPadControl::setDSP(qkDSP* sampler)
{
    m_sampler = sampler;
    ZqParamWrapper::setDSP(sampler);
    const ulvo::refptr<StateMap> map = stateMap();
    if (!sampler || !map)
        return;
    const int p = m_padIndex;
    const float fromEngine = kDefaultValue;
    const int savedObserved = Observe | Listed;
    m_samplePath = _wrapTextInfo(kSamplePathData + p, kSamplePath, false, true);
    if (m_samplePath)
        m_samplePath->setNotifyInIdle(true);
    m_newSamplePath = _wrapTextInfo(kNewSamplePathData + p, kNewSamplePath, true, true);
    m_veloSens = _wrapParam(kVeloSensParameter + p, kVeloSens, false, true, 0, fromEngine);
    m_loop = registerProperty(kLoop, onOff(true, "Oneshot", "Loop"), savedObserved);
    m_oneshotTriggerMode = registerProperty(kOneshotTriggerMode, list(0, { "Retrigger", "Hold" }), savedObserved);
    m_loopTriggerMode = registerProperty(kLoopTriggerMode, list(0, { "Toggle", "Hold" }), savedObserved);
    m_timeStretchAlgorithm
        = registerProperty(kTimeStretchAlgorithm, list(1, { "Elastique", "Drums/Perc", "Vocals/Solo" }), savedObserved);
    m_keylockProperty = registerProperty(kKeylock, onOff(true, "Off", "On"), savedObserved);
    m_level = _wrapParam(kLevelParameter + p, kLevel, false, true, 7, fromEngine);
    m_pitch = _wrapParam(kPitchParameter + p, kPitch, false, true, 9, fromEngine);
    m_playPosition = _wrapParamFromDSPOnly(kPlayPos + p, "PlayPosition", true, true, 12, fromEngine);
    m_beatAlign = _wrapParam(kBeatAlignParameter + p, kBeatAlign, false, true, 5, fromEngine);
    m_oneshotQuantize = _wrapParam(kOneshotQuantParameter + p, kOneShotQuant, false, true, 5, fromEngine);
    m_name = registerProperty(kName, text(kEmptyPadTitle), savedObserved);
    m_padColor = registerProperty(kPadColor, ColorTranslator::createInitialState(kInitPadColor), Listed);
    m_deckBusExclusive = map->getProperty(deckProperty(m_deckIndex, "BusExclusive"));
    if (m_deckBusExclusive)
        m_deckBusExclusive->addObserver(this);
    const float position = (120.0f - m_tempoMin) / (m_tempoMax - m_tempoMin);
    m_originalTempo = registerProperty(kOriginalTempo,
        NormalizedFloatTranslator::createInitialState(position, position, m_tempoMin, m_tempoMax, -1.0f, "%.2f", 0),
        savedObserved);
    m_deckBaseTempo = map->getProperty(deckProperty(m_deckIndex, "BaseTempo"));
    // The modes took their values (a restored set's, or the defaults) before
    // the pad observed them: the pad and its player start from those.
    m_loopTriggerIndex = indexOf(m_loopTriggerMode);
    m_oneshotTriggerIndex = indexOf(m_oneshotTriggerMode);
    m_algorithmIndex = indexOf(m_timeStretchAlgorithm);
    m_keylock = isOn(m_keylockProperty);
    loopChanged();
}

void SamplerPadControl::setEngineReference(ZqVantorInstance* instance)
{
    m_instance = ulvo::refptr<ZqVantorInstance>(instance);
}

ulvo::refptr<DJSamplerControl> SamplerPadControl::clipDeck() const
{
    return m_clipDeck.lock();
}

bool SamplerPadControl::isClipDeck() const
{
    return m_deckType && m_deckType->currentDeckTypeIs(MixerChannelControl::DivirOdodaz);
}

float SamplerPadControl::parameter(int base) const
{
    return m_sampler ? m_sampler->getParameter(base + m_padIndex) : 0.0f;
}

void SamplerPadControl::setParameter(int base, float value)
{
    if (m_sampler)
        m_sampler->setParameter(base + m_padIndex, value);
}

void SamplerPadControl::sendData(int base, const void* data, long size)
{
    if (m_sampler)
        (void)m_sampler->setData(base + m_padIndex, data, size);
}

int SamplerPadControl::dataByte(int id, bool exactlyOne) const
{
    if (!m_sampler)
        return -1;
    long size = 0;
    const char* data = m_sampler->getData(id, size);
    if (!data || size <= 0 || (exactlyOne && size != 1))
        return -1;
    return static_cast<unsigned char>(data[0]);
}

bool SamplerPadControl::globalPlay() const
{
    return m_sampler && m_sampler->getParameter(kGlobalPlay) > 0.5f;
}

void SamplerPadControl::requestMaster()
{
    switchTo(m_requestMaster, true);
}

void SamplerPadControl::refreshPitchEditable()
{
    setEditable(m_pitch, m_keylock || !m_loopFlag);
}

void SamplerPadControl::stateChanged(Property* property)
{
    if (!property || !m_sampler)
        return;
    if (property == m_samplePath.get() && samplePathChangedBeforeEngine())
        return;
    if (property == m_loop.get()) {
        loopChanged();
        return;
    }
    if (property == m_timeStretchAlgorithm.get()) {
        m_algorithmIndex = indexOf(m_timeStretchAlgorithm);
        setStretchModes(m_loopFlag, m_algorithmIndex, m_keylock);
        return;
    }
    if (property == m_keylockProperty.get()) {
        keylockChanged();
        return;
    }
    ZqParamWrapper::stateChanged(property);
    if (property == m_defaultLoopStretchMethod.get())
        m_defaultLoopStretch = indexOf(m_defaultLoopStretchMethod);
    if (property == m_samplePath.get())
        samplePathChangedAfterEngine();
    if (ControllerChange::isPresentationOnly(property))
        return;
    if (!isClipDeck() && property != m_stop.get()) {
        if (property == m_deckBusExclusive.get())
            m_busExclusive = isOn(m_deckBusExclusive);
        return;
    }
    handleChange(property);
}

void SamplerPadControl::handleChange(Property* property)
{
    const auto acted
        = [property](const ulvo::refptr<Property>& action) { return property == action.get() && isOn(action); };
    if (property == m_originalTempo.get()) {
        originalTempoChanged();
    } else if (acted(m_doubleOriginalTempo) || acted(m_halveOriginalTempo)) {
        const bool doubled = property == m_doubleOriginalTempo.get();
        if (const ulvo::refptr<NormalizedFloatTranslator> tempo
            = translatorOf<NormalizedFloatTranslator>(m_originalTempo))
            tempo->setUnnormalized(tempo->unnormalized() * (doubled ? 2.0f : 0.5f));
        switchTo(doubled ? m_doubleOriginalTempo : m_halveOriginalTempo, false);
    } else if (property == m_deckBusExclusive.get()) {
        m_busExclusive = isOn(m_deckBusExclusive);
    } else if (property == m_barLength.get()) {
        barLengthChanged();
    } else if (property == m_newSamplePath.get()) {
        newSamplePathChanged();
    } else if (property == m_loopTriggerMode.get()) {
        loopTriggerModeChanged();
    } else if (property == m_oneshotTriggerMode.get()) {
        oneshotTriggerModeChanged();
    } else if (property == m_play.get()) {
        playChanged();
    } else if (acted(m_stop)) {
        setParameter(kPlay, 0.0f);
        switchTo(m_stop, false);
    } else if (acted(m_eject)) {
        setToDefaultIfPossible(true);
        switchTo(m_eject, false);
    } else if (acted(m_loadSomething)) {
        loadSomething();
        switchTo(m_loadSomething, false);
    }
}

// --- play and stretch modes -------------------------------------------------------

void SamplerPadControl::loopChanged()
{
    m_loopFlag = isOn(m_loop);
    m_startStopMode = m_loopFlag ? m_loopTriggerIndex : m_oneshotTriggerIndex;
    setParameter(kLoopParameter, m_loopFlag ? 1.0f : 0.0f);
    setStartStopModes(m_loopFlag, m_startStopMode);
    setStretchModes(m_loopFlag, m_algorithmIndex, m_keylock);
    refreshPitchEditable();
}

void SamplerPadControl::keylockChanged()
{
    m_keylock = isOn(m_keylockProperty);
    refreshPitchEditable();
    setStretchModes(m_loopFlag, m_algorithmIndex, m_keylock);
}

void SamplerPadControl::loopTriggerModeChanged()
{
    m_loopTriggerIndex = indexOf(m_loopTriggerMode);
    if (!m_loopFlag)
        return;
    const int before = m_startStopMode;
    m_startStopMode = m_loopTriggerIndex;
    if (m_startStopMode != before)
        setStartStopModes(true, m_startStopMode);
    const ulvo::refptr<IntegerTranslator> velocity = translatorOf<IntegerTranslator>(m_play);
    if (before != 1 && m_startStopMode == 1 && (!velocity || velocity->getUnnormalized() == 0))
        setParameter(kPlay, 0.0f);
}

void SamplerPadControl::oneshotTriggerModeChanged()
{
    m_oneshotTriggerIndex = indexOf(m_oneshotTriggerMode);
    if (m_loopFlag)
        return;
    const int before = m_startStopMode;
    m_startStopMode = m_oneshotTriggerIndex;
    if (m_startStopMode != before)
        setStartStopModes(false, m_startStopMode);
    if (before != 1 && m_startStopMode == 1)
        setParameter(kPlay, 0.0f);
}

void SamplerPadControl::setStartStopModes(bool loop, int mode)
{
    // (start, stop): loop "Toggle" 1/0.5, loop "Hold" 0/0, one-shot "Retrigger" 1/1, one-shot "Hold" 1/0.
    const float start = loop && mode != 0 ? 0.0f : 1.0f;
    const float stop = loop ? (mode == 0 ? 0.5f : 0.0f) : (mode == 0 ? 1.0f : 0.0f);
    setParameter(kStartMode, start);
    setParameter(kStopMode, stop);
    if (loop)
        switchTo(m_veloSens, false);
}

void SamplerPadControl::setStretchModes(bool tempoSync, int algorithmIndex, bool keylock)
{
    setParameter(kTempoSync, tempoSync ? 1.0f : 0.0f);
    setParameter(kAlgo, tempoSync && keylock ? algorithmValue(algorithmIndex) : 0.0f);
}

// --- triggering -----------------------------------------------------------------------

void SamplerPadControl::playChanged()
{
    if (!m_somethingLoaded)
        return;
    const ulvo::refptr<IntegerTranslator> velocityOf = translatorOf<IntegerTranslator>(m_play);
    const int v = velocityOf ? velocityOf->getUnnormalized() : 0;
    const bool g = globalPlay();
    if (v > 0 && !g && m_padWasPlaying) {
        // The press takes the pad out of those that resume with global play.
        m_padWasPlaying = false;
        return;
    }
    if (m_startStopMode != 0) {
        // "Hold": plays while held.
        if (v > 0) {
            setPadPlaying(true, v);
            if (!g)
                requestMaster();
        } else {
            setPadPlaying(false, 0);
        }
        return;
    }
    if (v <= 0)
        return;
    const bool playing = parameter(kPlay) > 0.5f;
    if (m_loopFlag) {
        if (playing) {
            setPadPlaying(false, v);
            m_padWasPlaying = false;
        } else {
            setPadPlaying(true, v);
            if (!g)
                requestMaster();
        }
        return;
    }
    if (playing) {
        m_retriggerVelocity = v;
        sendData(kRetriggerData, &m_retriggerVelocity, sizeof m_retriggerVelocity);
    } else {
        setPadPlaying(true, v);
    }
    if (!g)
        requestMaster();
}

void SamplerPadControl::setPadPlaying(bool play, int velocity)
{
    const float value = static_cast<float>(velocity) / 127.0f;
    setParameter(kPlay, play ? value : 0.0f);
    if (!m_busExclusive || !play || !m_sampler)
        return;
    const int ownRow = m_padIndex / kColumns;
    for (int row = 0; row < kPads / kColumns; ++row) {
        if (row != ownRow)
            (void)m_sampler->setData(kDropStartData + m_padIndex % kColumns + kColumns * row, nullptr, 0);
    }
}

void SamplerPadControl::mute(bool muted)
{
    setParameter(kSilent, muted ? 1.0f : 0.0f);
}

// --- blinking -------------------------------------------------------------------------

void SamplerPadControl::idle()
{
    updatePadBlinkState();
    m_firstIdle = false;
}

void SamplerPadControl::updatePadBlinkState()
{
    const ulvo::refptr<TwoStateTranslator> state = translatorOf<TwoStateTranslator>(m_playState);
    if (!m_sampler || !state)
        return;
    const int pending = dataByte(kPendingData + m_padIndex, false);
    if (pending < 0)
        return;
    if (globalPlay()) {
        const bool target = parameter(kRunning) > 0.5f || pending != 0;
        if (state->state() != target)
            state->toggle(target);
        if (state->flashing() != (pending != 0)) {
            state->setFlashing(pending != 0);
            state->toggle(target);
        }
        return;
    }
    const bool target = m_padWasPlaying || pending != 0;
    if (state->flashing() == target && state->state() == target)
        return;
    state->setFlashing(target);
    state->toggle(target);
}

// --- tempo, bar length and length ------------------------------------------------------

void SamplerPadControl::originalTempoChanged()
{
    const ulvo::refptr<NormalizedFloatTranslator> tempo = translatorOf<NormalizedFloatTranslator>(m_originalTempo);
    if (!tempo)
        return;
    const double engineTempo = static_cast<double>(parameter(kTempo)) * 1000.0;
    const double t = static_cast<double>(tempo->unnormalized());
    setEditable(m_halveOriginalTempo, t * 0.5 >= static_cast<double>(tempo->minimum()));
    setEditable(m_doubleOriginalTempo, static_cast<double>(tempo->maximum()) >= t * 2.0);
    if (!sameTempo(t, engineTempo) && t >= static_cast<double>(m_tempoMin) && t <= static_cast<double>(m_tempoMax)) {
        setParameter(kTempo, static_cast<float>(t * 0.001));
        if (const ulvo::refptr<NormalizedFloatTranslator> bars = translatorOf<NormalizedFloatTranslator>(m_barLength))
            bars->setValue(parameter(kBarLengthParameter), 0, 0);
    }
    const ulvo::refptr<DJSamplerControl> deck = clipDeck();
    if (deck && !deck->isEmptyDeck(-1) && deck->isEmptyDeck(m_padIndex) && !deck->inLoad()) {
        if (const ulvo::refptr<NormalizedFloatTranslator> base
            = translatorOf<NormalizedFloatTranslator>(m_deckBaseTempo))
            base->setUnnormalized(static_cast<float>(t));
    }
}

void SamplerPadControl::barLengthChanged()
{
    if (m_firstIdle)
        return;
    const ulvo::refptr<NormalizedFloatTranslator> bars = translatorOf<NormalizedFloatTranslator>(m_barLength);
    if (!bars)
        return;
    float seconds = parameter(kLengthParameter) * 1000.0f;
    if (seconds <= 0.0f)
        seconds = 2.0f;
    const float value = bars->unnormalized();
    const float fewest = m_tempoMin * seconds / 240.0f;
    const float most = m_tempoMax * seconds / 240.0f;
    if (fewest > value) {
        bars->setUnnormalized(fewest);
        return;
    }
    if (value > most) {
        bars->setUnnormalized(most);
        return;
    }
    if (value <= 0.0f)
        return;
    if (parameter(kBarLengthParameter) * 64.0f != value) {
        setParameter(kBarLengthParameter, value * kOneBar);
        if (const ulvo::refptr<NormalizedFloatTranslator> tempo
            = translatorOf<NormalizedFloatTranslator>(m_originalTempo))
            tempo->setUnnormalized(parameter(kTempo) * 1000.0f);
    }
}

void SamplerPadControl::notify(qkDSP* object, int code, int index, float value, const void* data, int size)
{
    if (code != 1 || !m_sampler || object != m_sampler) {
        ZqParamWrapper::notify(object, code, index, value, data, size);
        return;
    }
    if (index == kTempo + m_padIndex) {
        const ulvo::refptr<DJSamplerControl> deck = clipDeck();
        const ulvo::refptr<NormalizedFloatTranslator> tempo = translatorOf<NormalizedFloatTranslator>(m_originalTempo);
        if (!deck || deck->inLoad() || !tempo)
            return;
        const float v = std::max(std::min(value * 1000.0f, m_tempoMax), m_tempoMin);
        if (!sameTempo(v, tempo->unnormalized()))
            tempo->setUnnormalized(v);
    } else if (index == kBarLengthParameter + m_padIndex) {
        const ulvo::refptr<NormalizedFloatTranslator> bars = translatorOf<NormalizedFloatTranslator>(m_barLength);
        if (bars && bars->value() != value)
            bars->setValue(value, 0, 0);
    } else if (index == kLengthParameter + m_padIndex) {
        const qkParameterInfo* info = m_sampler->getParameterInfo(index);
        if (info && info->type) {
            char buffer[256] = {};
            info->type->valueWithUnits2string(buffer, value);
            setText(m_length, QString::fromUtf8(buffer));
        }
    } else {
        ZqParamWrapper::notify(object, code, index, value, data, size);
    }
}

// --- clip loading ----------------------------------------------------------------------

void SamplerPadControl::newSamplePathChanged()
{
    const QString path = textOf(m_newSamplePath);
    if (path.isEmpty())
        return;
    const ulvo::refptr<DJSamplerControl> deck = clipDeck();
    const bool deckWasEmpty = deck && deck->isEmptyDeck(-1);
    long size = 0;
    const char* loaded = m_sampler->getData(kLoadedPathData + m_padIndex, size);
    const QString current = loaded && size > 0
        ? QString::fromUtf8(loaded, static_cast<int>(strnlen(loaded, static_cast<std::size_t>(size))))
        : QString();
    if (current != path) {
        // The engine did not take the clip: the pad keeps what it had.
        if (const ulvo::refptr<ActionTriggerTranslator> flash
            = translatorOf<ActionTriggerTranslator>(m_rejectedContentFlash))
            flash->toggle(true);
        setText(m_newSamplePath, QString());
        return;
    }
    setIndex(m_loopTriggerMode, 0);
    setIndex(m_oneshotTriggerMode, 0);
    m_reloadSuppress = true;
    setText(m_samplePath, path);
    m_reloadSuppress = false;
    setText(m_name, nameOfClip(path));
    m_loopAvailable = dataByte(kCanLoopData + m_padIndex, false) != 0;
    switchTo(m_loop, m_loopAvailable);
    setEditable(m_loop, m_loopAvailable);
    setIndex(m_oneshotTriggerMode, 0);
    setIndex(m_loopTriggerMode, 0);
    setIndex(m_timeStretchAlgorithm, m_defaultLoopStretch);
    switchTo(m_keylockProperty, true);
    setIndex(m_oneshotQuantize, 0);
    setDefaultColorFromScheme();
    if (deckWasEmpty) {
        const ulvo::refptr<NormalizedFloatTranslator> tempo = translatorOf<NormalizedFloatTranslator>(m_originalTempo);
        const ulvo::refptr<NormalizedFloatTranslator> base = translatorOf<NormalizedFloatTranslator>(m_deckBaseTempo);
        if (tempo && base)
            base->setUnnormalized(tempo->unnormalized());
    }
}

bool SamplerPadControl::samplePathChangedBeforeEngine()
{
    const QString stored = textOf(m_samplePath);
    updateTrackData(stored);
    switchTo(m_filled, !stored.isEmpty());
    QString full = stored;
    if (full.startsWith(QLatin1String(kImportedAudioPrefix)))
        full.replace(QLatin1String(kImportedAudioPrefix), m_importedAudioFolder);
    setText(m_samplePathFull, full);
    if (!m_reloadSuppress)
        return false;
    m_reloadSuppress = false;
    long size = 0;
    m_somethingLoaded = m_sampler->getData(kLoadedData + m_padIndex, size) && size > 0;
    return true;
}

void SamplerPadControl::samplePathChangedAfterEngine()
{
    const int loaded = dataByte(kLoadedData + m_padIndex, true);
    m_loopAvailable = true;
    if (loaded >= 0) {
        m_somethingLoaded = loaded != 0;
        if (m_somethingLoaded && dataByte(kCanLoopData + m_padIndex, false) == 0)
            m_loopAvailable = false;
    } else {
        m_somethingLoaded = false;
    }
    setEditable(m_loop, m_loopAvailable);
    // A stored clip the engine cannot load empties the pad's path.
    if (!m_somethingLoaded && !textOf(m_samplePath).isEmpty())
        setText(m_samplePath, QString());
}

void SamplerPadControl::updateTrackData(const QString& path)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        if (m_timer) {
            const ulvo::weakptr<SamplerPadControl> pad(this);
            m_timer->scheduleCallForIdleThread([pad, path] {
                if (const ulvo::refptr<SamplerPadControl> alive = pad.lock())
                    alive->updateTrackData(path);
            });
        }
        return;
    }
    if (!path.isEmpty() && path != kEmptyPadTitle && m_trackDataFactory)
        m_trackData = m_trackDataFactory->getTrackData(path);
    else
        m_trackData = nullptr;
}

// --- colours, emptying and the test loader --------------------------------------------

void SamplerPadControl::setDefaultColorFromScheme()
{
    const ulvo::refptr<ColorTranslator> colour = translatorOf<ColorTranslator>(m_padColor);
    const ulvo::refptr<StateMap> map = stateMap();
    if (!colour || !map || colour->color().name() != kInitPadColor.name())
        return;
    const ulvo::refptr<ColorTranslator> scheme = translatorOf<ColorTranslator>(
        map->findProperty("/Scheme/Decks/ClipDeck/ClipArea/Clip/Color" + std::to_string(m_padIndex % kColumns + 1)));
    if (scheme)
        colour->setColor(scheme->color());
}

void SamplerPadControl::setToDefaultIfPossible(bool)
{
    m_padWasPlaying = false;
    m_somethingLoaded = false;
    RefcountedStateNode::setToDefaultIfPossible(true);
    switchTo(m_stop, true);
    switchTo(m_stop, false);
    setText(m_newSamplePath, QString());
    if (const ulvo::refptr<ColorTranslator> colour = translatorOf<ColorTranslator>(m_padColor))
        colour->setColor(kInitPadColor);
}

void SamplerPadControl::loadSomething()
{
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    if (homes.isEmpty())
        return;
    const QString folder = homes.first() + QLatin1String(kAutoTestFolder);
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList entries = dir.entryList({ QStringLiteral("*.wav") });
    if (entries.isEmpty())
        return;
    // The test loaders' pick: r·(n − 1), so the last entry comes only when r rounds to 1.
    const double r = static_cast<double>(std::rand()) * 4.656612873077393e-10;
    const auto k = static_cast<int>(r * static_cast<double>(entries.size() - 1));
    setText(m_newSamplePath, folder + QLatin1Char('/') + entries.at(std::min(k, entries.size() - 1)));
}
