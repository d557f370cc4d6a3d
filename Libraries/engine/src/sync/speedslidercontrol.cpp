#include "engine/sync/speedslidercontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/approximateequality.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QScopedValueRollback>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace
{

Q_LOGGING_CATEGORY(lcSpeedSlider, "ulvo.vantor.engine.sync")

constexpr float kNeutralLow = 0.499f;
constexpr float kNeutralHigh = 0.501f;
// The fit test's slack beyond a range's ends.
constexpr double kFitSlack = 1e-15;
constexpr int kDefaultRangeIndex = 1; // ±8 %

template <class T> ulvo::refptr<T> translatorOf(const ulvo::refptr<Property>& property)
{
    if (!property)
        return {};
    const ulvo::refptr<Translator> translator = property->translator();
    return ulvo::refptr<T>(qobject_cast<T*>(translator.get()));
}

SpeedSliderDeck* deckOf(ulvo::INode* parent)
{
    return dynamic_cast<SpeedSliderDeck*>(parent);
}

bool isPositiveTempo(double bpm)
{
    return std::isfinite(bpm) && bpm > 0.0;
}

State tempoState(float bpm, float minimum, float maximum, const char* format)
{
    const float position = NormalizedFloatTranslator::normalize(bpm, minimum, maximum, 0);
    return NormalizedFloatTranslator::createInitialState(position, position, minimum, maximum, 0.0f, format, 0);
}

} // namespace

SpeedSliderControl::SpeedSliderControl(
    ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, int deckIndex, VantorTimer*)
    : RefcountedStateNode(parent, std::string(), map, false)
    , m_deckIndex(deckIndex)
    , m_deck(deckOf(parent))
    , m_deckLife(dynamic_cast<ulvo::refcounted*>(m_deck))
    , m_flashTimer(new QTimer)
    , m_neutralFilter(new TimedSimpleFilter)
{
    const bool embedded = map && Configuration::isEmbedded(map);
    // Moves from controller threads are taken up on the main thread.
    constexpr int kObserve = Observe | Force | NotifyInIdle;

    m_speedState.bind(registerProperty("SpeedState",
        NormalizedFloatTranslator::createInitialState(
            0.5f, 0.5f, -100.0f, 100.0f, 0.01f, embedded ? "%+.2f%" : "%+.1f", 0),
        Force));

    m_defaultRangePreference = preferences.property(EnginePreference::DefaultSpeedRange);
    if (m_defaultRangePreference)
        m_defaultRangePreference->addObserver(this);
    const int rangeIndex = rangeIndexFromPreference(m_defaultRangePreference);
    m_lastRangeIndex = static_cast<std::uint8_t>(rangeIndex);
    QStringList ranges;
    for (const std::uint8_t range : kSpeedRanges)
        ranges << QString::number(range);
    m_speedRange.bind(registerProperty("SpeedRange",
        StringListTranslator::createInitialState(rangeIndex, rangeIndex, ranges, 0, false), kObserve | Listed));

    // The fader's position is what it stores; it shows the offset in percent
    // over the selected range (kept in step by showSpeedRange).
    const float shownRange = kSpeedRanges[static_cast<std::size_t>(rangeIndex)];
    m_speed.bind(registerProperty("Speed",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -shownRange, shownRange, 0.0f, "%+.1f %%", 0),
        kObserve));
    m_speedOffsetUp.bind(registerProperty(
        "SpeedOffsetUp", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Force));
    m_speedOffsetDown.bind(registerProperty(
        "SpeedOffsetDown", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Force));
    m_speedNeutral.bind(registerProperty(
        "SpeedNeutral", TwoStateTranslator::createInitialState(false, false, "Not Neutral", "Neutral", false), Force));
    if (m_speedNeutral.property)
        m_speedNeutral.property->addFilter(m_neutralFilter.get());
    connect(m_neutralFilter.get(), &TimedSimpleFilter::reset, this, &SpeedSliderControl::updateSpeedNeutral);

    const float maximumTempo = 2.0f * preferences.tempoLimits().second;
    const char* tempoFormat = embedded ? "%.1f" : "%.2f";
    const auto standard = static_cast<float>(kStandardTempo);
    m_currentBpm.bind(registerProperty("CurrentBPM", tempoState(standard, 0.0f, maximumTempo, tempoFormat), Force));
    m_currentMixerBpm.bind(registerProperty(
        "CurrentMixerBPM", tempoState(standard, kMixerTempoMinimum, kMixerTempoMaximum, tempoFormat), Force));
    m_flashState.bind(registerProperty(
        "TempoSyncedFlashState", TwoStateTranslator::createInitialState(false, false, "", "", false), Force));

    m_flashTimer->setTimerType(Qt::PreciseTimer);
    connect(m_flashTimer.get(), &QTimer::timeout, this, &SpeedSliderControl::updateTempoSyncedFlash);
    m_flashTimer->start(tempoSyncedFlashInterval());

    m_activeDecks = map ? map->getProperty(kActiveDecksPath) : ulvo::refptr<Property>();
    if (m_activeDecks)
        m_activeDecks->addObserver(this);
}

SpeedSliderControl::~SpeedSliderControl()
{
    if (m_speedNeutral.property)
        m_speedNeutral.property->removeFilter(m_neutralFilter.get());
}

int SpeedSliderControl::rangeIndexFromPreference(const ulvo::refptr<Property>& preference)
{
    const auto list = translatorOf<StringListTranslator>(preference);
    const int index = list ? list->currentIdx() : kDefaultRangeIndex;
    return index >= 0 && index < static_cast<int>(kSpeedRanges.size()) ? index : kDefaultRangeIndex;
}

void SpeedSliderControl::stateChanged(Property* property)
{
    if (!property)
        return;
    // Side data (editable mark, flashing, texts) moves no value; for the
    // fader it may still have moved the pick-up indicators.
    if (m_speed.is(property)) {
        // Its shown range moved, not its position.
        if (m_showingRange)
            return;
        FaderReading fader;
        if (!readFader(fader))
            return;
        if (fader.data.header.lastChangeType > 4)
            refreshIndicators(fader.data);
        else
            onSpeedChanged(fader);
        return;
    }
    if (m_speedRange.is(property)) {
        if (!m_speedRange || m_speedRange->lastChangeType() <= 4)
            onSpeedRangeChanged();
        showSpeedRange();
        return;
    }
    const ulvo::refptr<Translator> translator = property->translator();
    const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
    if (controller && controller->lastChangeType() > 4)
        return;
    if (property == m_defaultRangePreference.get())
        onPDefaultSpeedRangeChanged();
    else if (property == m_activeDecks.get())
        refreshIndicators();
}

// Heard for the observed properties; the others only this control writes.
// A store of a new type may come from any thread; the main thread reads the
// typed handles, so they are refreshed there.
void SpeedSliderControl::translatorChanged(Property* property, Translator*)
{
    if (QThread::currentThread() != thread()) {
        const ulvo::refptr<Property> changed(property);
        QMetaObject::invokeMethod(
            this, [this, changed] { translatorChanged(changed.get(), nullptr); }, Qt::QueuedConnection);
        return;
    }
    if (m_speed.is(property))
        m_speed.refresh();
    else if (m_speedRange.is(property))
        m_speedRange.refresh();
}

float SpeedSliderControl::faderValue() const
{
    return m_speed ? m_speed->value() : 0.5f;
}

void SpeedSliderControl::switchTo(const Typed<TwoStateTranslator>& twoState, bool on)
{
    if (twoState && twoState->state() != on)
        twoState->toggle(on);
}

bool SpeedSliderControl::readFader(NormalizedFloatData& out) const
{
    FaderReading reading;
    if (!readFader(reading))
        return false;
    out = reading.data;
    return true;
}

bool SpeedSliderControl::readFader(FaderReading& out) const
{
    if (!m_speed.property)
        return false;
    out.state = m_speed.property->stateThrough(m_speed.translator.get());
    return out.state.type() == NormalizedFloatTranslator::kStateType && NormalizedFloatData::read(out.state, out.data);
}

void SpeedSliderControl::onSpeedChanged(const FaderReading& fader)
{
    // The range is read once for the whole move. An index "SpeedRange" does
    // not list gives the range every other reader takes for it.
    const int rangeIndex = speedRangeIndex();
    const bool listed = rangeIndex >= 0 && rangeIndex < static_cast<int>(kSpeedRanges.size());
    const std::uint8_t range = speedRange(listed ? static_cast<std::uint8_t>(rangeIndex) : kCurrentRangeIndex);
    const double next = computeSpeedMultiplier(fader.data.value, range);
    if (ulvo::isNegligibleSpeedChange(m_multiplier, next)) {
        // The value stands; a hardware fader may still have moved its soft value.
        refreshIndicators(fader.data);
        return;
    }
    if ((m_multiplier < 1.0 && next > 1.0) || (m_multiplier >= 1.0 && next <= 1.0))
        blinkNeturalLED();
    applySpeedMultiplier(next, true, rangeIndex, &fader);
}

void SpeedSliderControl::onSpeedRangeChanged()
{
    if (m_rangeComesWithSpeed) {
        // The speed that comes with the range is applied right after.
    } else if (deckHasSomethingLoaded()) {
        // The speed stays; the fader moves to it in the new range.
        if (!speedIsNeutral())
            setSpeedMultiplier(m_multiplier, false);
    } else {
        // The fader stays; the speed follows it in the new range.
        storeMultiplier(computeSpeedMultiplier(faderValue(), 0));
        updateSpeedState();
        updateCurrentBPM();
    }
    // A widening inside the steps above may already have selected a wider one.
    noteRangeTaken();
}

void SpeedSliderControl::noteRangeTaken()
{
    // An index "SpeedRange" does not list is no range taken over: it is kept
    // as the current-range mark, which no preference index equals, so the
    // next preference change is still taken.
    const int index = speedRangeIndex();
    const bool listed = index >= 0 && index < static_cast<int>(kSpeedRanges.size());
    m_lastRangeIndex = listed ? static_cast<std::uint8_t>(index) : kCurrentRangeIndex;
}

void SpeedSliderControl::refreshIndicators()
{
    NormalizedFloatData fader;
    if (readFader(fader))
        refreshIndicators(fader);
}

void SpeedSliderControl::refreshIndicatorsAfter(const FaderReading& fader)
{
    // Sharing the bytes means no store since the reading (every store brings new ones).
    if (m_speed.property && m_speed.property->stateThrough(m_speed.translator.get()).sharesBytesWith(fader.state))
        refreshIndicators(fader.data);
    else
        refreshIndicators();
}

void SpeedSliderControl::refreshIndicators(const NormalizedFloatData& fader)
{
    switchTo(m_speedNeutral, kNeutralLow < fader.value && fader.value < kNeutralHigh);
    switchTo(m_speedOffsetUp, fader.value < fader.softValue);
    switchTo(m_speedOffsetDown, fader.value > fader.softValue);
}

void SpeedSliderControl::storeMultiplier(double multiplier)
{
    m_multiplier = multiplier;
    m_sharedMultiplier.store(multiplier, std::memory_order_relaxed);
    publishTempo();
}

void SpeedSliderControl::publishTempo()
{
    m_sharedBpm.store(m_originalBpm * m_multiplier, std::memory_order_relaxed);
}

bool SpeedSliderControl::deckHasSomethingLoaded() const
{
    const ulvo::refptr<ulvo::refcounted> alive = m_deckLife.lock();
    return alive && m_deck->somethingLoaded();
}

void SpeedSliderControl::setCurrentBPM(double bpm)
{
    if (!isPositiveTempo(bpm)) {
        qCWarning(lcSpeedSlider) << "Deck" << m_deckIndex + 1 << "refused the tempo" << bpm;
        return;
    }
    const double ratio = bpm / m_originalBpm;
    if (!ulvo::isNegligibleSpeedChange(m_multiplier, ratio))
        setSpeedMultiplier(ratio, false);
}

double SpeedSliderControl::currentBPM() const
{
    return m_sharedBpm.load(std::memory_order_relaxed);
}

void SpeedSliderControl::setOriginalBPM(double bpm)
{
    if (!isPositiveTempo(bpm)) {
        qCWarning(lcSpeedSlider) << "Deck" << m_deckIndex + 1 << "refused the original tempo" << bpm;
        return;
    }
    if (ulvo::isNegligibleSpeedChange(m_originalBpm, bpm))
        return;
    m_originalBpm = bpm;
    publishTempo();
    updateCurrentBPM();
}

double SpeedSliderControl::speedMultiplier() const
{
    return std::max(m_sharedMultiplier.load(std::memory_order_relaxed), kMinimumSpeedMultiplier);
}

void SpeedSliderControl::setSpeedMultiplier(double multiplier, bool fromFader)
{
    applySpeedMultiplier(multiplier, fromFader, speedRangeIndex(), nullptr);
}

void SpeedSliderControl::applySpeedMultiplier(
    double multiplier, bool fromFader, int rangeIndex, const FaderReading* fader)
{
    if (!std::isfinite(multiplier)) {
        qCWarning(lcSpeedSlider) << "Deck" << m_deckIndex + 1 << "refused the speed multiplier" << multiplier;
        return;
    }
    storeMultiplier(multiplier);
    // A widening runs the range step at once, which may already change the multiplier.
    widenSpeedRangeFrom(rangeIndex, multiplier);
    if (!fromFader) {
        // Beyond the fader's ends the end's speed applies (observed at once).
        const double position = std::clamp(currentlySelectedNormalizedSpeedSlider(), 0.0, 1.0);
        if (m_speed)
            m_speed->setValue(static_cast<float>(position), TakeOver::kNone, 0);
    }
    retellTempo();
    updateSpeedState();
    updateCurrentBPM();
    if (fader)
        refreshIndicatorsAfter(*fader);
    else
        refreshIndicators();
}

void SpeedSliderControl::retellTempo()
{
    if (const ulvo::refptr<ulvo::refcounted> alive = m_deckLife.lock())
        m_deck->tempoChanged(currentBPM());
}

bool SpeedSliderControl::holdsSpeed(int rangeIndex, double multiplier) const
{
    // The multiplier first: it is the cheapest to compare and what differs most often.
    if (!std::isfinite(multiplier) || multiplier != m_multiplier || !holdsSpeedRange(rangeIndex)
        || !speedMultiplierFitsRange(multiplier, kSpeedRanges[static_cast<std::size_t>(rangeIndex)]))
        return false;
    NormalizedFloatData fader;
    if (!readFader(fader))
        return false;
    const auto position = static_cast<float>(std::clamp(currentlySelectedNormalizedSpeedSlider(), 0.0, 1.0));
    if (fader.value != position || fader.softValue != position)
        return false;
    // The full write is a software move (take-over 0, change type 0): it
    // would reset a hardware fader's pick-up state, so that must rest too.
    if (fader.header.lastTakeOverType != 0 || fader.header.lastChangeType != 0 || fader.header.locked != 1)
        return false;
    // With the soft value on the fader, no pick-up indicator is lit.
    const bool neutral = kNeutralLow < position && position < kNeutralHigh;
    if ((m_speedNeutral && m_speedNeutral->state() != neutral) || (m_speedOffsetUp && m_speedOffsetUp->state())
        || (m_speedOffsetDown && m_speedOffsetDown->state()))
        return false;
    const auto bpm = static_cast<float>(m_originalBpm * m_multiplier);
    if (m_speedState && m_speedState->unnormalized() != static_cast<float>(100.0 * m_multiplier - 100.0))
        return false;
    if (m_currentBpm && m_currentBpm->unnormalized() != bpm)
        return false;
    const bool mixerTempoStands = !std::isfinite(bpm) || bpm <= 0.0f;
    return mixerTempoStands || !m_currentMixerBpm || m_currentMixerBpm->unnormalized() == mixerTempo(bpm);
}

bool SpeedSliderControl::holdsSpeedRange(int rangeIndex) const
{
    return rangeIndex >= 0 && rangeIndex < static_cast<int>(kSpeedRanges.size()) && rangeIndex == m_lastRangeIndex
        && rangeIndex == speedRangeIndex();
}

void SpeedSliderControl::setSpeedRangeAndMultiplier(int rangeIndex, double multiplier)
{
    if (!std::isfinite(multiplier)) {
        qCWarning(lcSpeedSlider) << "Deck" << m_deckIndex + 1 << "refused the speed multiplier" << multiplier;
        return;
    }
    const bool listed = rangeIndex >= 0 && rangeIndex < static_cast<int>(kSpeedRanges.size());
    if (listed) {
        const QScopedValueRollback<bool> withSpeed(m_rangeComesWithSpeed, true);
        setSpeedRangeIndex(rangeIndex);
    }
    applySpeedMultiplier(multiplier, false, speedRangeIndex(), nullptr);
    // Noted once the speed has widened the range where it had to, also where
    // the writes told no one (a change type that moves no value is kept by
    // them) or a report is still on its way.
    if (listed)
        noteRangeTaken();
}

int SpeedSliderControl::speedRangeIndex() const
{
    return m_speedRange ? m_speedRange->currentIdx() : m_lastRangeIndex;
}

void SpeedSliderControl::setSpeedRangeIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kSpeedRanges.size()))
        return;
    if (m_speedRange)
        m_speedRange->setCurrentIdx(index);
}

std::uint8_t SpeedSliderControl::speedRange(std::uint8_t index) const
{
    if (index >= kSpeedRanges.size()) {
        const int current = speedRangeIndex();
        index = static_cast<std::uint8_t>(
            current >= 0 && current < static_cast<int>(kSpeedRanges.size()) ? current : kDefaultRangeIndex);
    }
    return kSpeedRanges[index];
}

double SpeedSliderControl::computeSpeedMultiplier(double position, unsigned range) const
{
    const double r = range == 0 ? currentlySelectedSpeedRange() : range;
    return 1.0 + r * (2.0 * position - 1.0) / 100.0;
}

double SpeedSliderControl::normalizedSpeedSlider(double multiplier, std::uint8_t rangeIndex) const
{
    const double m = std::isinf(multiplier) ? m_multiplier : multiplier;
    const double r = speedRange(rangeIndex) / 100.0;
    return (m - (1.0 - r)) / (2.0 * r);
}

double SpeedSliderControl::currentlySelectedNormalizedSpeedSlider() const
{
    return normalizedSpeedSlider(m_multiplier, kCurrentRangeIndex);
}

bool SpeedSliderControl::speedMultiplierFitsRange(double multiplier, unsigned range) const
{
    const double r = (range == 0 ? currentlySelectedSpeedRange() : range) / 100.0;
    return 1.0 - r - kFitSlack <= multiplier && multiplier <= 1.0 + r + kFitSlack;
}

void SpeedSliderControl::adjustSpeedRangeToMultiplier(double multiplier)
{
    widenSpeedRangeFrom(speedRangeIndex(), multiplier);
}

void SpeedSliderControl::widenSpeedRangeFrom(int start, double multiplier)
{
    if (start < 0)
        return;
    int index = start;
    const int last = static_cast<int>(kSpeedRanges.size()) - 1;
    while (index < last && !speedMultiplierFitsRange(multiplier, kSpeedRanges[static_cast<std::size_t>(index)]))
        ++index;
    if (index != start)
        setSpeedRangeIndex(index);
}

bool SpeedSliderControl::speedIsNeutral() const
{
    const float v = faderValue();
    return kNeutralLow < v && v < kNeutralHigh;
}

void SpeedSliderControl::setSpeedSliderEditable(bool editable)
{
    if (m_speed && m_speed->editable() != editable)
        m_speed->setEditable(editable);
}

void SpeedSliderControl::setCurrentTempoEditable(bool editable)
{
    if (m_currentBpm && m_currentBpm->editable() != editable)
        m_currentBpm->setEditable(editable);
}

void SpeedSliderControl::resetSoftTakeover()
{
    if (m_speed)
        m_speed->setValue(m_speed->softValue(), TakeOver::kNone, 0);
    switchTo(m_speedOffsetUp, false);
    switchTo(m_speedOffsetDown, false);
    updateSpeedNeutral();
}

void SpeedSliderControl::blinkNeturalLED()
{
    // After the current event, so that the move's own indicator update is done.
    QTimer::singleShot(0, m_neutralFilter.get(), [weak = ulvo::weakptr<SpeedSliderControl>(this)] {
        const ulvo::refptr<SpeedSliderControl> self = weak.lock();
        if (!self)
            return;
        switchTo(self->m_speedNeutral, true);
        self->m_neutralFilter->holdFor(kNeutralBlinkMilliseconds);
    });
}

int SpeedSliderControl::tempoSyncedFlashInterval() const
{
    const double bpm = currentBPM();
    if (!isPositiveTempo(bpm))
        return kMaximumFlashIntervalMilliseconds;
    const double half = std::trunc(60.0 / bpm * 1000.0 * 0.5);
    // At least 1 ms: a zero interval would fire on every turn of the loop.
    return static_cast<int>(std::clamp(half, 1.0, static_cast<double>(kMaximumFlashIntervalMilliseconds)));
}

void SpeedSliderControl::updateSpeedNeutral()
{
    switchTo(m_speedNeutral, speedIsNeutral());
}

void SpeedSliderControl::updateSpeedTakeoverOffset()
{
    NormalizedFloatData fader;
    if (!readFader(fader))
        return;
    switchTo(m_speedOffsetUp, fader.value < fader.softValue);
    switchTo(m_speedOffsetDown, fader.value > fader.softValue);
}

void SpeedSliderControl::publish(Typed<NormalizedFloatTranslator>& display, float value)
{
    // The displays are not observed: a store of a new type is noticed here,
    // so the write is never computed from a translator the display dropped.
    if (display.property && !display.property->holdsTranslator(display.translator.get()))
        display.refresh();
    if (!display)
        return;
    // The displays are this control's own outputs, which nothing else
    // writes: stored directly, with the translator the control holds. Where
    // that is not open (filters on the display, a map that defers the
    // change, no map) the ordinary change is sent instead. The store runs
    // observers and the translator's signals, which may store the display
    // anew and so drop the control's handle: this reference keeps the
    // translator alive until the store is done.
    const ulvo::refptr<NormalizedFloatTranslator> held = display.translator;
    const bool stored = display.property->storeOwnOutput(
        held.get(), [raw = held.get(), value](Translator& translator, const State& current) {
            const auto* normalized
                = &translator == raw ? raw : qobject_cast<const NormalizedFloatTranslator*>(&translator);
            return normalized ? normalized->stateWithUnnormalized(current, value) : State();
        });
    if (!stored)
        held->setUnnormalized(value);
}

namespace
{

// `current` showing ±`range` %, the position kept; `changeType` < 0 keeps the last change type.
State withShownRange(const State& current, float range, std::int32_t changeType)
{
    NormalizedFloatData data;
    if (current.type() != NormalizedFloatTranslator::kStateType || !NormalizedFloatData::read(current, data))
        return State();
    data.minimum = -range;
    data.maximum = range;
    if (changeType >= 0)
        data.header.lastChangeType = changeType;
    State next = current.deepCopy();
    data.write(next.mutableData());
    return next;
}

} // namespace

void SpeedSliderControl::showSpeedRange()
{
    if (m_speed.property && !m_speed.property->holdsTranslator(m_speed.translator.get()))
        m_speed.refresh();
    if (!m_speed)
        return;
    const auto range = static_cast<float>(currentlySelectedSpeedRange());
    if (m_speed->minimum() == -range && m_speed->maximum() == range)
        return;
    // Stored in place, so that no move coming in between is lost and the
    // observers are told at once, while this control knows it moved nothing.
    const ulvo::refptr<NormalizedFloatTranslator> held = m_speed.translator;
    {
        const QScopedValueRollback<bool> showing(m_showingRange, true);
        if (m_speed.property->storeOwnOutput(
                held.get(), [range](Translator&, const State& current) { return withShownRange(current, range, -1); }))
            return;
    }
    // Where the store is not open the ordinary replace goes, marked as side
    // data (change type 5) so that it moves no value whenever it is told.
    const State next = withShownRange(held->propertyState(), range, 5);
    if (!next.isEmpty())
        held->sendStateReplace(next);
}

void SpeedSliderControl::updateSpeedState()
{
    publish(m_speedState, static_cast<float>(100.0 * m_multiplier - 100.0));
}

void SpeedSliderControl::updateCurrentBPM()
{
    const double bpm = m_originalBpm * m_multiplier;
    publish(m_currentBpm, static_cast<float>(bpm));
    updateCurrentMixerBPM(static_cast<float>(bpm));
}

void SpeedSliderControl::updateCurrentMixerBPM(float bpm)
{
    // Zero, negative and non-finite tempi leave it unchanged: the folding
    // below would never end for them.
    if (!std::isfinite(bpm) || bpm <= 0.0f)
        return;
    publish(m_currentMixerBpm, mixerTempo(bpm));
}

float SpeedSliderControl::mixerTempo(float bpm)
{
    float folded = bpm;
    while (folded < kMixerTempoMinimum)
        folded *= 2.0f;
    while (folded > kMixerTempoMaximum)
        folded *= 0.5f;
    return folded;
}

void SpeedSliderControl::updateTempoSyncedFlash()
{
    if (m_flashState)
        m_flashState->toggle(!m_flashState->state());
    m_flashTimer->setInterval(tempoSyncedFlashInterval());
}

void SpeedSliderControl::onPDefaultSpeedRangeChanged()
{
    const ulvo::refptr<ulvo::refcounted> alive = m_deckLife.lock();
    if (!alive || !m_deck->hasTrackDeck())
        return;
    const auto preference = translatorOf<StringListTranslator>(m_defaultRangePreference);
    if (!preference)
        return;
    const int index = preference->currentIdx();
    if (index < 0 || index >= static_cast<int>(kSpeedRanges.size()) || index == m_lastRangeIndex)
        return;
    if (speedIsNeutral()) {
        setSpeedRangeIndex(index);
        return;
    }
    const unsigned range = kSpeedRanges[static_cast<std::size_t>(index)];
    if (m_deck->trackDeckIsPlaying()) {
        // A playing deck keeps its speed: only a range that holds it is taken.
        if (speedMultiplierFitsRange(m_multiplier, range))
            setSpeedRangeIndex(index);
        return;
    }
    // A stopped deck keeps its fader position; the speed follows the new range.
    storeMultiplier(computeSpeedMultiplier(currentlySelectedNormalizedSpeedSlider(), range));
    setSpeedRangeIndex(index);
}

void SpeedSliderControl::prepareExit()
{
    m_flashTimer->stop();
    m_neutralFilter->disconnect(this);
}
