#include "engine/deck/testdeck.h"

#include "playback/deck/position/scratchmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/playbackmodifier.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
Q_LOGGING_CATEGORY(lcDeck, "ulvo.vantor.engine")
} // namespace

using Side = EventManager::Side;

TestDeck::TestDeck(int deckIndex, unsigned int deckCount)
    : m_stack(new PositionModifierStack(deckIndex, deckCount))
    , m_platterAngles(kMaxPlatterBlock, 0.0)
{
    m_stack->setBeatAudioReader(std::make_shared<DummyBeatAudioReader>());
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &TestDeck::onLoad, Side::Audio);
    m->subscribe(this, &TestDeck::onSetBeat, Side::Audio);
    m->subscribe(this, &TestDeck::onSetQuantize, Side::Audio);
    m->subscribe(this, &TestDeck::onTurnPlatter, Side::Audio);
    m->subscribe(this, &TestDeck::onMuteFadeOutStop, Side::Audio);
    m->subscribe(this, &TestDeck::onRequestedCue, Side::Idle);
    m_hotCues.fill(std::nan(""));
    // The stages that filter events by deck learn this deck's index.
    StackEvents::SetDeckIndex index(static_cast<unsigned int>(deckIndex));
    m->executeEventInIdle(index);
}

TestDeck::~TestDeck()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &TestDeck::onLoad, Side::Audio);
    m->unsubscribe(this, &TestDeck::onSetBeat, Side::Audio);
    m->unsubscribe(this, &TestDeck::onSetQuantize, Side::Audio);
    m->unsubscribe(this, &TestDeck::onTurnPlatter, Side::Audio);
    m->unsubscribe(this, &TestDeck::onMuteFadeOutStop, Side::Audio);
    m->unsubscribe(this, &TestDeck::onRequestedCue, Side::Idle);
    // As a track deck: nothing renders the stack now.
    m_stack->releaseOtherDecks();
}

void TestDeck::setSampleRate(double rate)
{
    m_stack->setSampleRate(rate);
}

bool TestDeck::reset(qkStreamInfo* info)
{
    const bool ok = Dsp::reset(info);
    if (info && sampleRate() > 0.0f)
        setSampleRate(static_cast<double>(sampleRate()));
    return ok;
}

bool TestDeck::queue(std::unique_ptr<Event> e)
{
    return e && m_stack->eventManager()->scheduleEventForAudio(std::move(e));
}

bool TestDeck::load(std::shared_ptr<ElastiqueSampleProvider> provider, double bpm, double offsetSeconds)
{
    if (!provider || !(provider->sampleRate() > 0.0) || !std::isfinite(provider->sampleRate()) || !std::isfinite(bpm)
        || !(bpm > 0.0) || !std::isfinite(offsetSeconds)) {
        qCWarning(lcDeck) << "The test deck's track was refused: rate" << (provider ? provider->sampleRate() : 0.0)
                          << "tempo" << bpm << "offset" << offsetSeconds;
        return false;
    }
    const double rate = provider->sampleRate();
    auto e = std::make_unique<TestDeckEvents::Load>();
    e->start.beatGrid
        = ulvo::refptr<BeatGrid>(new BeatGrid(rate, provider->lengthInSamples(), offsetSeconds * rate, bpm, true));
    e->start.reader = std::make_shared<BeatAudioReader>(provider, false, 0);
    const ulvo::refptr<BeatGrid> grid = e->start.beatGrid;
    if (!queue(std::move(e)))
        return false;
    m_grid = grid;
    m_trackLength = provider->lengthInSamples();
    m_trackRate = rate;
    m_cue = std::nan("");
    m_previewing = false;
    m_hotCues.fill(std::nan(""));
    return true;
}

bool TestDeck::setGrid(double bpm, double offsetSeconds, int options)
{
    if (!m_grid || !std::isfinite(bpm) || !(bpm > 0.0) || !std::isfinite(offsetSeconds)) {
        qCWarning(lcDeck) << "The grid was refused: tempo" << bpm << "offset" << offsetSeconds
                          << (m_grid ? "" : "(no track)");
        return false;
    }
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(m_trackRate, m_trackLength, offsetSeconds * m_trackRate, bpm, true));
    QString why;
    auto e = BeatGridEvents::BeatGridUpdated::create(
        grid, 1.0, options, static_cast<unsigned int>(m_stack->deckIndex()), &why);
    if (!e) {
        qCWarning(lcDeck).noquote() << "The grid was refused:" << why;
        return false;
    }
    if (!queue(std::move(e)))
        return false;
    m_grid = grid;
    return true;
}

bool TestDeck::loopIn()
{
    return queue(std::make_unique<LoopEvents::SetLoopIn>());
}

bool TestDeck::loopOut(bool smart)
{
    auto e = std::make_unique<LoopEvents::SetLoopOut>();
    e->smart = smart;
    return queue(std::move(e));
}

bool TestDeck::autoLoop(int index, bool fromStart)
{
    QString why;
    std::unique_ptr<LoopEvents::CreateAutoLoop> e = LoopEvents::CreateAutoLoop::create(index, fromStart, &why);
    if (!e) {
        qWarning().noquote() << "auto loop refused:" << why;
        return false;
    }
    return queue(std::move(e));
}

bool TestDeck::halveLoop()
{
    return queue(std::make_unique<LoopEvents::HalveAutoLoop>());
}

bool TestDeck::doubleLoop()
{
    return queue(std::make_unique<LoopEvents::DoubleAutoLoop>());
}

bool TestDeck::shiftLoop(double beats)
{
    if (!std::isfinite(beats) || beats == 0.0)
        return false;
    if (beats > 0.0)
        return queue(std::make_unique<LoopEvents::ShiftRight>());
    return queue(std::make_unique<LoopEvents::ShiftLeft>());
}

bool TestDeck::reloop()
{
    return queue(std::make_unique<LoopEvents::Reloop>());
}

bool TestDeck::setHotCue(int n, double beat)
{
    if (n < 1 || n > kHotCues || !std::isfinite(beat)) {
        qCWarning(lcDeck) << "Hot cue" << n << "refused at" << beat;
        return false;
    }
    m_hotCues[static_cast<std::size_t>(n - 1)] = beat;
    return true;
}

bool TestDeck::hotCueDown(int n)
{
    if (n < 1 || n > kHotCues || !std::isfinite(m_hotCues[static_cast<std::size_t>(n - 1)]))
        return false;
    return queue(std::make_unique<CueEvents::TriggerQuickCue>(m_hotCues[static_cast<std::size_t>(n - 1)]));
}

bool TestDeck::hotCueUp(int n)
{
    if (n < 1 || n > kHotCues)
        return false;
    // The return to the cue is made at the end of a stop fade: a deck that
    // only previewed is stopped first, or it would run on past the cue.
    if (!playing() && !stop())
        return false;
    return queue(CueEvents::ReleaseQuickCue::create(m_hotCues[static_cast<std::size_t>(n - 1)]));
}

bool TestDeck::setCue()
{
    return queue(std::make_unique<CueEvents::RequestCue>());
}

void TestDeck::onRequestedCue(CueEvents::RequestCue* e)
{
    if (!std::isfinite(e->value))
        return;
    m_cue = e->value;
    if (!playing() && !queue(CueEvents::TriggerCue::create(m_cue)))
        qCWarning(lcDeck) << "The deck did not go to its new cue point: its queue is full";
}

bool TestDeck::cueDown()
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

bool TestDeck::cueUp()
{
    if (!m_previewing)
        return true;
    m_previewing = false;
    return stop() && queue(CueEvents::TriggerCue::create(m_cue));
}

bool TestDeck::doubleFrom(const TestDeck& other)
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

bool TestDeck::play(bool force)
{
    return queue(std::make_unique<PlaybackEvents::Play>(force));
}

bool TestDeck::stop()
{
    return queue(std::make_unique<PlaybackEvents::Stop>());
}

bool TestDeck::stopImmediately()
{
    return queue(std::make_unique<PlaybackEvents::StopImmediately>());
}

bool TestDeck::setTempo(double bpm)
{
    return queue(PlaybackEvents::TempoChange::create(bpm));
}

bool TestDeck::setDirection(ulvoDj::PlayDirection direction)
{
    return queue(std::make_unique<PlaybackEvents::DirectionChange>(direction, false));
}

bool TestDeck::nudge(double factor)
{
    return queue(NudgeEvents::Nudge::create(factor));
}

bool TestDeck::setBeat(double beat)
{
    return queue(std::make_unique<TestDeckEvents::SetBeat>(beat));
}

bool TestDeck::createLoop(double start, double end)
{
    QString why;
    std::unique_ptr<LoopEvents::CreateLoopAt> e = LoopEvents::CreateLoopAt::create(start, end, &why);
    if (!e) {
        qWarning().noquote() << "loop refused:" << why;
        return false;
    }
    return queue(std::move(e));
}

bool TestDeck::exitLoop()
{
    return queue(std::make_unique<LoopEvents::Disable>());
}

bool TestDeck::loopRoll(int divider)
{
    QString why;
    std::unique_ptr<LoopRollEvents::DividerChange> e = LoopRollEvents::DividerChange::create(divider, &why);
    if (!e) {
        qWarning().noquote() << "loop roll refused:" << why;
        return false;
    }
    return queue(std::move(e));
}

bool TestDeck::seek(Seek what)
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

bool TestDeck::jumpTo(double beat)
{
    return std::isfinite(beat) && queue(std::make_unique<JumpEvents::Jump>(beat));
}

bool TestDeck::jumpBy(double beats)
{
    return std::isfinite(beats) && queue(std::make_unique<JumpEvents::JumpByBeats>(beats));
}

bool TestDeck::jumpQuantized(double beat)
{
    return std::isfinite(beat) && queue(std::make_unique<CueEvents::TriggerQuickCue>(beat));
}

bool TestDeck::setQuantize(double beats)
{
    return std::isfinite(beats) && beats >= 0.0 && beats <= 64.0
        && queue(std::make_unique<TestDeckEvents::SetQuantize>(beats));
}

bool TestDeck::setSlipMode(bool on)
{
    return queue(std::make_unique<SlipModeEvents::ActiveChangeEvent>(on));
}

bool TestDeck::setRampDownTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 60.0) {
        qCWarning(lcDeck) << "a brake time must be 0 to 60 seconds:" << seconds;
        return false;
    }
    // As the deck control does: the time is the idle side's at once, so a
    // stop queued beside it already brakes over it.
    RampDownEvents::ChangeRampTime e(seconds);
    m_stack->eventManager()->executeEventInIdle(e);
    return true;
}

bool TestDeck::scratch(bool on)
{
    if (on)
        return queue(std::make_unique<ScratchEvents::Start>());
    return queue(std::make_unique<ScratchEvents::Stop>());
}

bool TestDeck::turnPlatter(double degreesPerFrame, double seconds)
{
    const double rate = m_stack->sampleRate();
    if (!std::isfinite(degreesPerFrame) || !std::isfinite(seconds) || seconds < 0.0 || seconds > 60.0
        || !(rate > 0.0)) {
        qCWarning(lcDeck) << "a platter turn needs finite degrees a frame and 0 to 60 seconds";
        return false;
    }
    return queue(std::make_unique<TestDeckEvents::TurnPlatter>(degreesPerFrame, std::lround(seconds * rate)));
}

bool TestDeck::setSlicer(bool on, bool fixed)
{
    if (!on)
        return queue(std::make_unique<SlicerEvents::Deactivate>());
    return queue(std::make_unique<SlicerEvents::Fixed>(fixed)) && queue(std::make_unique<SlicerEvents::Activate>());
}

bool TestDeck::playSlice(int slice)
{
    if (slice < 0 || slice >= static_cast<int>(SlicerEvents::PlaySlice::kSlices)) {
        qCWarning(lcDeck) << "a slice pad is 0 to 7:" << slice;
        return false;
    }
    return queue(SlicerEvents::PlaySlice::create(static_cast<unsigned int>(slice)));
}

bool TestDeck::releaseSlice()
{
    return queue(std::make_unique<SlicerEvents::StopSlicing>());
}

void TestDeck::onTurnPlatter(TestDeckEvents::TurnPlatter* e)
{
    m_platterDegrees = e->degreesPerFrame;
    m_platterFrames = e->frames;
}

void TestDeck::supplyPlatterAngles(unsigned int frames) noexcept
{
    // One angle a frame while the turn lasts; an empty buffer after it, so
    // the platter holds the deck.
    const long wanted = std::min<long>(std::min<long>(frames, m_platterFrames), kMaxPlatterBlock);
    const unsigned int n = wanted > 0 ? static_cast<unsigned int>(wanted) : 0u;
    std::fill_n(m_platterAngles.begin(), n, m_platterDegrees);
    m_platterFrames -= n;
    m_stack->scratchModifier()->setScratchAngleData(m_platterAngles.data(), n);
}

bool TestDeck::playing() const noexcept
{
    return m_stack->playbackModifier()->playingSnapshot();
}

void TestDeck::onLoad(TestDeckEvents::Load* e)
{
    m_holding = false;
    m_stack->eventManager()->executeEventInAudio(&e->start);
}

void TestDeck::onSetBeat(TestDeckEvents::SetBeat* e)
{
    m_stack->setBeat(e->value);
}

void TestDeck::onSetQuantize(TestDeckEvents::SetQuantize* e)
{
    BeatQuantizer& q = m_stack->beatQuantizer();
    q.setThirtysecondToQuantizeTo(static_cast<int>(std::lround(e->value * 8.0)));
    q.setAnalyzed(true);
}

void TestDeck::onMuteFadeOutStop(MuteFadeOutEvents::Stop*)
{
    m_muteStops.fetch_add(1, std::memory_order_relaxed);
}

void TestDeck::catchFault(PositionFaultSlot& slot) noexcept
{
    const PositionFault f = slot.take();
    if (!m_caught.raised())
        m_caught.raise(f.kind, f.value);
    m_faults.fetch_add(1, std::memory_order_relaxed);
    if (!m_holding) {
        m_holding = true;
        m_stack->eventManager()->executeEventInAudio(&m_holdEvent);
    }
}

void TestDeck::audio(
    unsigned int, float**, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (!out || numOut < 2 || !out[0] || !out[1])
        return;
    PositionModifierStack& stack = *m_stack;
    stack.eventManager()->processAudioEvents();
    if (stack.fault().raised())
        catchFault(stack.fault());
    stack.preAudioUpdate();
    stack.calculateBeatBoundaries();
    supplyPlatterAngles(frames);
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    // The reader changes only with an event, before the frames.
    BeatAudioReaderBase* reader = stack.reader();
    if (reader && m_holding)
        reader->setMuted(true);
    const double blockTime = m_positionRing ? m_clock.getAbsoluteTime() : 0.0;
    const double from = reader ? reader->lastSamplePosition() : 0.0;
    for (unsigned int i = 0; i < frames; ++i) {
        const double beat = stack.processStackReturnBeat();
        float frame[2] = { 0.0f, 0.0f };
        if (reader)
            reader->audio(beat, 2, frame);
        left[i] = frame[0];
        right[i] = frame[1];
        ++m_frames;
    }
    // A position refused during the frames holds the deck from the next block on.
    if (stack.fault().raised())
        catchFault(stack.fault());
    if (reader && reader->fault().raised())
        catchFault(reader->fault());
    stack.publishBlockState();
    if (m_positionRing && reader)
        writeWaveformPosition(from, reader->lastSamplePosition(), frames, blockTime);
}

void TestDeck::writeWaveformPosition(double from, double to, unsigned int frames, double time) noexcept
{
    WaveformPositionRecord r;
    r.fromPosition = from;
    r.toPosition = to;
    const double rate = m_stack->sampleRate();
    r.duration = rate > 0.0 ? frames / rate : 0.0;
    r.slipFrom = from;
    r.slipTo = to;
    r.time = time;
    const WaveformPositionRecord& p = m_lastRecord;
    const bool same = r.fromPosition == p.fromPosition && r.toPosition == p.toPosition && r.duration == p.duration
        && r.slipFrom == p.slipFrom && r.slipTo == p.slipTo;
    if (same)
        return;
    if (m_positionRing->write(&r, sizeof r))
        m_lastRecord = r;
}

void TestDeck::idle()
{
    m_stack->idle();
    const PositionFault f = m_caught.take();
    if (f) {
        m_lastFaultText = f.text();
        qCWarning(lcDeck).noquote() << m_lastFaultText;
    }
}
