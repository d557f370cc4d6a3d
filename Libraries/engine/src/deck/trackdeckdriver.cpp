#include "engine/deck/trackdeckdriver.h"

#include "engine/deck/trackdeckbinding.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/playbackmodifier.h"

#include "state/statemap.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
Q_LOGGING_CATEGORY(lcDriver, "ulvo.vantor.engine")

using Side = EventManager::Side;

// The longest block a reset announces.
constexpr int kMaxBlockFrames = 8192;

// The event a factory made, or null after a warning with the factory's reason.
template <class E> std::unique_ptr<Event> made(std::unique_ptr<E> e, const char* what, const QString& why)
{
    if (!e)
        qWarning().noquote() << what << "refused:" << why;
    return e;
}
} // namespace

// The deck's scratch interface: a platter that turns as the commands say. At
// the start of every part of a block it hands the stack one angle a frame
// while a turn lasts, and an empty buffer after it, so that a held scratch
// holds the deck.
class TrackDeckDriver::Platter : public ScratchControlAudioInterface, public ulvo::refcounted
{
public:
    explicit Platter(TrackDeck* deck)
        : m_deck(deck)
        , m_angles(TrackDeck::kMaxPartFrames, 0.0)
    {
    }

    // Audio thread: the turn from the next part on.
    void turn(double degreesPerFrame, long frames) noexcept
    {
        m_degrees = degreesPerFrame;
        m_frames = frames;
    }

    void audio(float**, unsigned int frames, double) override
    {
        const long wanted = std::min<long>(std::min<long>(frames, m_frames), static_cast<long>(m_angles.size()));
        const unsigned int n = wanted > 0 ? static_cast<unsigned int>(wanted) : 0u;
        std::fill_n(m_angles.begin(), n, m_degrees);
        m_frames -= n;
        m_deck->setScratchAngleData(m_angles.data(), n);
    }
    void idle() override { }
    void setSpeedMultiplier(const double&) override { }
    void setTimeStretching(bool) override { }
    void setPlayState(const PlayState&) override { }
    double tempo() const override { return m_tempo; }
    void setTempo(double bpm) override { m_tempo = bpm; }
    void trackLoaded() override { }

private:
    // The deck holds the platter: a plain pointer back.
    TrackDeck* const m_deck;
    std::vector<double> m_angles;
    double m_degrees = 0.0;
    long m_frames = 0;
    double m_tempo = 0.0;
};

TrackDeckDriver::TrackDeckDriver(int deckIndex, unsigned int deckCount)
    : TrackDeckDriver(deckIndex, deckCount, Setup {})
{
}

TrackDeckDriver::TrackDeckDriver(int deckIndex, unsigned int deckCount, Setup setup)
    : m_deck(makeTrackDeck(
        static_cast<EDeck>(deckIndex), nullptr, std::move(setup.map), setup.timer, deckCount, setup.settings))
    , m_platter(new Platter(m_deck.get()))
{
    m_hotCues.fill(std::nan(""));
    EventManager* m = m_deck->eventManager();
    m->subscribe(this, &TrackDeckDriver::onSetBeat, Side::Audio);
    m->subscribe(this, &TrackDeckDriver::onTurnPlatter, Side::Audio);
    m->subscribe(this, &TrackDeckDriver::onMuteFadeOutStop, Side::Audio);
    m->subscribe(this, &TrackDeckDriver::onRequestedCue, Side::Idle);
    if (!m_deck->setScratchControlAudioInterface(m_platter))
        qCWarning(lcDriver) << "The deck's platter was not handed over: its queue is full";
}

TrackDeckDriver::~TrackDeckDriver()
{
    EventManager* m = m_deck->eventManager();
    m->unsubscribe(this, &TrackDeckDriver::onSetBeat, Side::Audio);
    m->unsubscribe(this, &TrackDeckDriver::onTurnPlatter, Side::Audio);
    m->unsubscribe(this, &TrackDeckDriver::onMuteFadeOutStop, Side::Audio);
    m->unsubscribe(this, &TrackDeckDriver::onRequestedCue, Side::Idle);
}

void TrackDeckDriver::setSampleRate(double rate)
{
    m_stream.setSampleRate(static_cast<float>(rate));
    m_stream.setMaxFrames(kMaxBlockFrames);
    (void)m_deck->reset(&m_stream);
}

bool TrackDeckDriver::queue(std::unique_ptr<Event> e)
{
    return e && m_deck->eventManager()->scheduleEventForAudio(std::move(e));
}

bool TrackDeckDriver::load(std::shared_ptr<ElastiqueSampleProvider> provider, double bpm, double offsetSeconds)
{
    if (!provider || !(provider->sampleRate() > 0.0) || !std::isfinite(provider->sampleRate()) || !std::isfinite(bpm)
        || !(bpm > 0.0) || !std::isfinite(offsetSeconds)) {
        qCWarning(lcDriver) << "The deck's track was refused: rate" << (provider ? provider->sampleRate() : 0.0)
                            << "tempo" << bpm << "offset" << offsetSeconds;
        return false;
    }
    const double rate = provider->sampleRate();
    const double length = provider->lengthInSamples();
    TrackDeckLoad load;
    load.beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(rate, length, offsetSeconds * rate, bpm, true));
    load.source = std::move(provider);
    load.name = QStringLiteral("deck %1's track").arg(m_deck->deckIndex() + 1);
    const ulvo::refptr<BeatGrid> grid = load.beatGrid;
    if (!m_deck->load(std::move(load)))
        return false;
    m_grid = grid;
    m_trackLength = length;
    m_trackRate = rate;
    m_cue = std::nan("");
    m_previewing = false;
    m_hotCues.fill(std::nan(""));
    return true;
}

bool TrackDeckDriver::setGrid(double bpm, double offsetSeconds, int options)
{
    if (!m_grid || !std::isfinite(bpm) || !(bpm > 0.0) || !std::isfinite(offsetSeconds)) {
        qCWarning(lcDriver) << "The grid was refused: tempo" << bpm << "offset" << offsetSeconds
                            << (m_grid ? "" : "(no track)");
        return false;
    }
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(m_trackRate, m_trackLength, offsetSeconds * m_trackRate, bpm, true));
    QString why;
    auto e = BeatGridEvents::BeatGridUpdated::create(
        grid, 1.0, options, static_cast<unsigned int>(m_deck->deckIndex()), &why);
    if (!e) {
        qCWarning(lcDriver).noquote() << "The grid was refused:" << why;
        return false;
    }
    if (!queue(std::move(e)))
        return false;
    m_grid = grid;
    return true;
}

bool TrackDeckDriver::loopIn()
{
    return queue(std::make_unique<LoopEvents::SetLoopIn>());
}

bool TrackDeckDriver::loopOut(bool smart)
{
    auto e = std::make_unique<LoopEvents::SetLoopOut>();
    e->smart = smart;
    return queue(std::move(e));
}

bool TrackDeckDriver::autoLoop(int index, bool fromStart)
{
    QString why;
    return queue(made(LoopEvents::CreateAutoLoop::create(index, fromStart, &why), "auto loop", why));
}

bool TrackDeckDriver::halveLoop()
{
    return queue(std::make_unique<LoopEvents::HalveAutoLoop>());
}

bool TrackDeckDriver::doubleLoop()
{
    return queue(std::make_unique<LoopEvents::DoubleAutoLoop>());
}

bool TrackDeckDriver::shiftLoop(double beats)
{
    if (!std::isfinite(beats) || beats == 0.0)
        return false;
    if (beats > 0.0)
        return queue(std::make_unique<LoopEvents::ShiftRight>());
    return queue(std::make_unique<LoopEvents::ShiftLeft>());
}

bool TrackDeckDriver::reloop()
{
    return queue(std::make_unique<LoopEvents::Reloop>());
}

bool TrackDeckDriver::setHotCue(int n, double beat)
{
    if (n < 1 || n > kHotCues || !std::isfinite(beat)) {
        qCWarning(lcDriver) << "Hot cue" << n << "refused at" << beat;
        return false;
    }
    m_hotCues[static_cast<std::size_t>(n - 1)] = beat;
    return true;
}

bool TrackDeckDriver::hotCueDown(int n)
{
    if (n < 1 || n > kHotCues || !std::isfinite(m_hotCues[static_cast<std::size_t>(n - 1)]))
        return false;
    return queue(std::make_unique<CueEvents::TriggerQuickCue>(m_hotCues[static_cast<std::size_t>(n - 1)]));
}

bool TrackDeckDriver::hotCueUp(int n)
{
    if (n < 1 || n > kHotCues)
        return false;
    // The return to the cue is made at the end of a stop fade: a deck that
    // only previewed is stopped first, or it would run on past the cue.
    if (!playing() && !stop())
        return false;
    return queue(CueEvents::ReleaseQuickCue::create(m_hotCues[static_cast<std::size_t>(n - 1)]));
}

bool TrackDeckDriver::setCue()
{
    return queue(std::make_unique<CueEvents::RequestCue>());
}

void TrackDeckDriver::onRequestedCue(CueEvents::RequestCue* e)
{
    if (!std::isfinite(e->value))
        return;
    m_cue = e->value;
    if (!playing() && !queue(CueEvents::TriggerCue::create(m_cue)))
        qCWarning(lcDriver) << "The deck did not go to its new cue point: its queue is full";
}

bool TrackDeckDriver::cueDown()
{
    if (!std::isfinite(m_cue))
        return setCue();
    if (playing()) {
        m_previewing = false;
        return stop() && queue(CueEvents::TriggerCue::create(m_cue));
    }
    m_previewing = true;
    return queue(CueEvents::TriggerCue::create(m_cue)) && play(true);
}

bool TrackDeckDriver::cueUp()
{
    if (!m_previewing)
        return true;
    m_previewing = false;
    return stop() && queue(CueEvents::TriggerCue::create(m_cue));
}

bool TrackDeckDriver::doubleFrom(const TrackDeckDriver& other)
{
    if (&other == this || !m_grid || !other.m_grid)
        return false;
    // The other deck's point of the audio, in seconds, then in this deck's beats.
    const double seconds = other.m_grid->positionInBeatsToPositionInSeconds(other.beat());
    const double beat = m_grid->positionInSamplesToPositionInBeats(seconds * m_trackRate);
    if (!queue(InstantDoubleEvents::Jump::create(beat)))
        return false;
    return other.playing() ? play(true) : true;
}

bool TrackDeckDriver::play(bool force)
{
    return queue(std::make_unique<PlaybackEvents::Play>(force));
}

bool TrackDeckDriver::stop()
{
    return queue(std::make_unique<PlaybackEvents::Stop>());
}

bool TrackDeckDriver::stopImmediately()
{
    return queue(std::make_unique<PlaybackEvents::StopImmediately>());
}

bool TrackDeckDriver::setTempo(double bpm)
{
    return queue(PlaybackEvents::TempoChange::create(bpm));
}

bool TrackDeckDriver::setDirection(ulvoDj::PlayDirection direction)
{
    return queue(std::make_unique<PlaybackEvents::DirectionChange>(direction, false));
}

bool TrackDeckDriver::nudge(double factor)
{
    return queue(NudgeEvents::Nudge::create(factor));
}

bool TrackDeckDriver::setBeat(double beat)
{
    return queue(std::make_unique<TrackDeckDriverEvents::SetBeat>(beat));
}

bool TrackDeckDriver::createLoop(double start, double end)
{
    QString why;
    return queue(made(LoopEvents::CreateLoopAt::create(start, end, &why), "loop", why));
}

bool TrackDeckDriver::exitLoop()
{
    return queue(std::make_unique<LoopEvents::Disable>());
}

bool TrackDeckDriver::loopRoll(int divider)
{
    QString why;
    return queue(made(LoopRollEvents::DividerChange::create(divider, &why), "loop roll", why));
}

bool TrackDeckDriver::seek(Seek what)
{
    bool queued = false;
    switch (what) {
    case Seek::Forward:
        queued = queue(std::make_unique<SeekEvents::ForwardStart>());
        break;
    case Seek::Backward:
        queued = queue(std::make_unique<SeekEvents::BackwardStart>());
        break;
    case Seek::End:
        // Releases the button last pressed.
        if (m_lastSeek == Seek::Backward)
            queued = queue(std::make_unique<SeekEvents::BackwardStop>());
        else
            queued = queue(std::make_unique<SeekEvents::ForwardStop>());
        break;
    }
    if (queued)
        m_lastSeek = what;
    return queued;
}

bool TrackDeckDriver::jumpTo(double beat)
{
    return std::isfinite(beat) && queue(std::make_unique<JumpEvents::Jump>(beat));
}

bool TrackDeckDriver::jumpBy(double beats)
{
    return std::isfinite(beats) && queue(std::make_unique<JumpEvents::JumpByBeats>(beats));
}

bool TrackDeckDriver::jumpQuantized(double beat)
{
    return std::isfinite(beat) && queue(std::make_unique<CueEvents::TriggerQuickCue>(beat));
}

bool TrackDeckDriver::setQuantize(double beats)
{
    if (!std::isfinite(beats) || beats < 0.0 || beats > 64.0)
        return false;
    // As for an analysed track: the grid stage learns it is analysed, then
    // the deck's quantiser takes the grid in thirty-second notes.
    return queue(std::make_unique<BeatGridEvents::Analyzed>())
        && m_deck->setNumberOf32ndToQuantizeTo(static_cast<int>(std::lround(beats * 8.0)));
}

bool TrackDeckDriver::setSlipMode(bool on)
{
    return queue(std::make_unique<SlipModeEvents::ActiveChangeEvent>(on));
}

bool TrackDeckDriver::setRampDownTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 60.0) {
        qCWarning(lcDriver) << "a brake time must be 0 to 60 seconds:" << seconds;
        return false;
    }
    // As the deck control does: the time is the idle side's at once, so a
    // stop queued beside it already brakes over it.
    RampDownEvents::ChangeRampTime e(seconds);
    m_deck->eventManager()->executeEventInIdle(e);
    return true;
}

bool TrackDeckDriver::scratch(bool on)
{
    if (on)
        return queue(std::make_unique<ScratchEvents::Start>());
    return queue(std::make_unique<ScratchEvents::Stop>());
}

bool TrackDeckDriver::turnPlatter(double degreesPerFrame, double seconds)
{
    const double rate = m_deck->stack().sampleRate();
    if (!std::isfinite(degreesPerFrame) || !std::isfinite(seconds) || seconds < 0.0 || seconds > 60.0
        || !(rate > 0.0)) {
        qCWarning(lcDriver) << "a platter turn needs finite degrees a frame and 0 to 60 seconds";
        return false;
    }
    return queue(std::make_unique<TrackDeckDriverEvents::TurnPlatter>(degreesPerFrame, std::lround(seconds * rate)));
}

bool TrackDeckDriver::setSlicer(bool on, bool fixed)
{
    if (!on)
        return queue(std::make_unique<SlicerEvents::Deactivate>());
    return queue(std::make_unique<SlicerEvents::Fixed>(fixed)) && queue(std::make_unique<SlicerEvents::Activate>());
}

bool TrackDeckDriver::playSlice(int slice)
{
    if (slice < 0 || slice >= static_cast<int>(SlicerEvents::PlaySlice::kSlices)) {
        qCWarning(lcDriver) << "a slice pad is 0 to 7:" << slice;
        return false;
    }
    return queue(SlicerEvents::PlaySlice::create(static_cast<unsigned int>(slice)));
}

bool TrackDeckDriver::releaseSlice()
{
    return queue(std::make_unique<SlicerEvents::StopSlicing>());
}

double TrackDeckDriver::beat() const noexcept
{
    return m_deck->stack().publishedBeat();
}

bool TrackDeckDriver::playing() const noexcept
{
    return m_deck->stack().playbackModifier()->playingSnapshot();
}

std::uint64_t TrackDeckDriver::framesRendered() const noexcept
{
    return m_deck->stack().framesStepped();
}

void TrackDeckDriver::onSetBeat(TrackDeckDriverEvents::SetBeat* e)
{
    m_deck->stack().setBeat(e->value);
}

void TrackDeckDriver::onTurnPlatter(TrackDeckDriverEvents::TurnPlatter* e)
{
    m_platter->turn(e->degreesPerFrame, e->frames);
}

void TrackDeckDriver::onMuteFadeOutStop(MuteFadeOutEvents::Stop*)
{
    m_muteStops.fetch_add(1, std::memory_order_relaxed);
}
