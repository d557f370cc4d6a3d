#include "engine/deck/timedisplaycontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"

#include <QObject>

#include <cmath>
#include <limits>

namespace
{
constexpr int kBarsLimit = 16777216;

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

void setInteger(const ulvo::refptr<Property>& property, int value)
{
    ulvo::refptr<Translator> holder;
    if (auto* integer = translatorOf<IntegerTranslator>(property, holder)) {
        if (integer->getUnnormalized() != value)
            integer->setUnnormalized(value);
    }
}
} // namespace

TimeDisplayControl::TimeDisplayControl(
    RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences, TrackDeckControl* owner)
    : m_owner(owner)
    , m_map(map)
{
    if (!node || !map)
        return;
    m_pSongPosition = node->registerProperty(
        "SongPosition", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, -1.0f, "%.2f %%", 0), 0);
    m_pElapsed = node->registerProperty("ElapsedTime", TimeTranslator::createInitialState(), StateNode::NotifyInIdle);
    m_pRemaining
        = node->registerProperty("RemainingTime", TimeTranslator::createInitialState(), StateNode::NotifyInIdle);
    m_pBarsElapsed = node->registerProperty(
        "BarsElapsed", IntegerTranslator::createInitialState(0, -kBarsLimit, kBarsLimit), StateNode::NotifyInIdle);
    m_pBarsRemaining = node->registerProperty(
        "BarsRemaining", IntegerTranslator::createInitialState(0, -kBarsLimit, kBarsLimit), StateNode::NotifyInIdle);
    m_pTimeDisplayMode = preferences.find(EnginePreference::TimeDisplayMode);
    m_pWarningTime = preferences.find(EnginePreference::TrackEndWarningTime);
    if (m_pTimeDisplayMode)
        m_pTimeDisplayMode->addObserver(this);
    if (m_pWarningTime)
        m_pWarningTime->addObserver(this);
}

TimeDisplayControl::~TimeDisplayControl() = default;

// ---- the rules ----

double TimeDisplayControl::songPosition(double elapsed, double length) noexcept
{
    if (!(length > 0.0))
        return 0.0;
    const double fraction = elapsed / length;
    return std::isfinite(fraction) ? fraction : 0.0;
}

bool TimeDisplayControl::trackEndWarning(
    int warningSeconds, bool playing, double elapsed, double length, ulvoDj::PlayDirection direction) noexcept
{
    const double w = static_cast<double>(warningSeconds);
    if (warningSeconds <= 0 || !playing || !(length > 2.0 * w))
        return false;
    const double x = direction == ulvoDj::PlayDirection::Forward ? length - elapsed : elapsed;
    return x > 0.0 && x < w;
}

int TimeDisplayControl::barsElapsed(double position, double cueBeats) noexcept
{
    const double f = std::fmod(cueBeats / 4.0, 1.0);
    const double o = position - cueBeats + 4.0 * f;
    const double bars = o >= 0.0 ? std::floor((o + 4.0) / 4.0) : std::ceil((o - 4.0) / 4.0);
    if (!std::isfinite(bars))
        return 0;
    return static_cast<int>(std::fmax(-kBarsLimit, std::fmin(kBarsLimit, bars)));
}

int TimeDisplayControl::barsRemaining(double lengthInBeats, double position) noexcept
{
    const double bars = std::trunc((lengthInBeats - position) / 4.0 + 1.0);
    if (!std::isfinite(bars))
        return 0;
    return static_cast<int>(std::fmax(-kBarsLimit, std::fmin(kBarsLimit, bars)));
}

int TimeDisplayControl::warningSecondsFromPreference(float value) noexcept
{
    const double v = static_cast<double>(value);
    if (!std::isfinite(v) || v + 0.5 >= static_cast<double>(std::numeric_limits<int>::max())
        || v <= static_cast<double>(std::numeric_limits<int>::min()))
        return 0;
    const double n = std::trunc(v + 0.5);
    if (std::fabs(v - n) <= 1.1920929e-7 * v)
        return static_cast<int>(n);
    return static_cast<int>(std::trunc(v));
}

TimeDisplayControl::TimeParts TimeDisplayControl::timeParts(double seconds) noexcept
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 3600.0 * 1.0e6)
        return { 0, 0, 0, 0 };
    const double hours = std::trunc(seconds / 3600.0);
    double rest = seconds - hours * 3600.0;
    const double minutes = std::trunc(rest / 60.0);
    rest -= minutes * 60.0;
    const double whole = std::trunc(rest);
    const double hundredths = std::trunc((rest - whole) * 100.0);
    return { static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(whole),
        static_cast<int>(hundredths) };
}

// ---- the deck's events ----

void TimeDisplayControl::takeBeatFromReader()
{
    // The sample the rendering thread read last, counted in the track's own
    // grid: the reader's grid is the rendering thread's to replace.
    const ulvo::refptr<TrackDeck> deck = m_owner ? m_owner->trackDeck() : nullptr;
    const std::shared_ptr<BeatAudioReaderBase> reader = deck ? deck->beatAudioReader() : nullptr;
    const ulvo::refptr<BeatGrid> grid = m_track ? m_track->beatGrid() : nullptr;
    if (reader && grid)
        m_beat = grid->positionInSamplesToPositionInBeats(reader->lastSamplePosition());
}

void TimeDisplayControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
    takeBeatFromReader();
    m_dirty = true;
}

void TimeDisplayControl::fileUnloaded()
{
    ulvo::refptr<Translator> elapsedHolder;
    ulvo::refptr<Translator> remainingHolder;
    auto* elapsed = translatorOf<TimeTranslator>(m_pElapsed, elapsedHolder);
    auto* remaining = translatorOf<TimeTranslator>(m_pRemaining, remainingHolder);
    if (elapsed && elapsed->enabled()) {
        elapsed->setEnabled(false);
        if (remaining)
            remaining->setEnabled(false);
    }
    if (elapsed && elapsed->flashing()) {
        elapsed->setFlashing(false);
        if (remaining)
            remaining->setFlashing(false);
    }
    m_track = nullptr;
    m_beat = 0.0;
}

void TimeDisplayControl::beatChanged(double beat)
{
    m_beat = beat;
}

void TimeDisplayControl::playbackStopped()
{
    toggleTimeFlashing(false);
}

void TimeDisplayControl::onTempoChanged()
{
    takeBeatFromReader();
}

void TimeDisplayControl::setDirection(ulvoDj::PlayDirection direction)
{
    m_direction = direction;
}

void TimeDisplayControl::stateChanged(Property* property)
{
    if (!property || (m_map && m_map->isUpdatingObservers()))
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_pWarningTime.get()) {
        if (auto* value = translatorOf<NormalizedFloatTranslator>(m_pWarningTime, holder))
            m_warningSeconds = warningSecondsFromPreference(value->unnormalized());
        if (m_warningSeconds == 0)
            toggleTimeFlashing(false);
    } else if (property == m_pTimeDisplayMode.get()) {
        if (auto* mode = translatorOf<TwoStateTranslator>(m_pTimeDisplayMode, holder))
            m_trackTimeMode = mode->state();
        takeBeatFromReader();
        m_dirty = true;
    }
}

// ---- publication ----

void TimeDisplayControl::idle()
{
    if (++m_idleCalls % 3 == 0)
        return;
    double position = m_beat;
    const ulvo::refptr<BeatGridControl> grids = m_owner ? m_owner->beatGridControl() : nullptr;
    const ulvo::refptr<BeatGrid> grid = grids ? grids->beatGrid() : nullptr;
    if (grid && m_owner->inSlipModeAction())
        position = grid->positionInSamplesToPositionInBeats(static_cast<double>(m_owner->slipModePosition()));
    setTimeDisplays(position);
    updateBarsElapsedRemaining(position);
}

void TimeDisplayControl::setTimeDisplays(double position)
{
    if (!m_track)
        return;
    const ulvo::refptr<BeatGrid> grid = m_track->beatGrid();
    const ulvo::refptr<TrackDeck> deck = m_owner ? m_owner->trackDeck() : nullptr;
    const std::shared_ptr<BeatAudioReaderBase> reader = deck ? deck->beatAudioReader() : nullptr;
    if (!grid || !reader)
        return;
    const ulvo::refptr<SpeedSliderControl> slider = m_owner->speedSliderControl();
    double speed = m_trackTimeMode || !slider ? 1.0 : slider->speedMultiplier();
    if (!(speed > 0.0) || !std::isfinite(speed))
        speed = 1.0;
    const double elapsed = grid->positionInBeatsToPositionInSeconds(position) / speed;
    // The length too: the deck's audio side may take a loaded track's reader
    // after the first idle call, and a paused deck's position stays put.
    const double length = grid->positionInBeatsToPositionInSeconds(reader->lastValidBeat()) / speed;
    if (elapsed == m_lastElapsed && length == m_lastLength && !m_dirty)
        return;
    m_lastElapsed = elapsed;
    m_lastLength = length;
    ulvo::refptr<Translator> holder;
    if (auto* fraction = translatorOf<NormalizedFloatTranslator>(m_pSongPosition, holder))
        fraction->setUnnormalized(static_cast<float>(songPosition(elapsed, length)));
    constexpr double kZero = 2.220446049250313e-16;
    // Until the times could be written (no rate or length yet) the next call tries again.
    m_dirty = !(m_track->sampleRate() > 0.0 && (std::fabs(elapsed) >= kZero || std::fabs(length) >= kZero));
    if (!m_dirty) {
        updateTimeFlashing(elapsed, length);
        updateTimeProperty(m_pElapsed, elapsed);
        updateTimeProperty(m_pRemaining, elapsed - length);
    }
}

void TimeDisplayControl::updateTimeProperty(const ulvo::refptr<Property>& property, double seconds)
{
    ulvo::refptr<Translator> holder;
    auto* time = translatorOf<TimeTranslator>(property, holder);
    if (!time)
        return;
    const TimeParts parts = timeParts(seconds);
    time->setTime(parts.hours, parts.minutes, parts.seconds, parts.hundredths);
}

void TimeDisplayControl::updateTimeFlashing(double elapsed, double length)
{
    const bool playing = m_owner && m_owner->isPlaying();
    toggleTimeFlashing(trackEndWarning(m_warningSeconds, playing, elapsed, length, m_direction));
}

void TimeDisplayControl::toggleTimeFlashing(bool on)
{
    ulvo::refptr<Translator> elapsedHolder;
    ulvo::refptr<Translator> remainingHolder;
    ulvo::refptr<Translator> positionHolder;
    auto* elapsed = translatorOf<TimeTranslator>(m_pElapsed, elapsedHolder);
    auto* remaining = translatorOf<TimeTranslator>(m_pRemaining, remainingHolder);
    auto* position = translatorOf<NormalizedFloatTranslator>(m_pSongPosition, positionHolder);
    if (elapsed && elapsed->flashing() != on) {
        elapsed->setFlashing(on);
        if (remaining)
            remaining->setFlashing(on);
    }
    if (position && position->flashing() != on)
        position->setFlashing(on);
}

void TimeDisplayControl::updateBarsElapsedRemaining(double position)
{
    double cueSamples = 0.0;
    double cueBeats = 0.0;
    if (m_track) {
        if (const ulvo::refptr<CueData> cues = m_track->cueData())
            cueSamples = cues->mainCuePosition();
        if (const ulvo::refptr<BeatGrid> grid = m_track->beatGrid())
            cueBeats = grid->positionInSamplesToPositionInBeats(cueSamples);
    }
    if (cueBeats == m_lastCueBeats && cueSamples == m_lastCueSamples && position == m_lastPosition)
        return;
    m_lastCueBeats = cueBeats;
    m_lastCueSamples = cueSamples;
    m_lastPosition = position;
    setInteger(m_pBarsElapsed, barsElapsed(position, cueBeats));
    const ulvo::refptr<TrackDeck> deck = m_owner ? m_owner->trackDeck() : nullptr;
    const std::shared_ptr<BeatAudioReaderBase> reader = deck ? deck->beatAudioReader() : nullptr;
    setInteger(m_pBarsRemaining, barsRemaining(reader ? reader->lengthInBeats() : 0.0, position));
}
