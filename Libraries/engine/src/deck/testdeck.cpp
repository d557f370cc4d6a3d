#include "engine/deck/testdeck.h"

#include "engine/deck/events/eventmanager.h"
#include "engine/deck/position/playbackmodifier.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
Q_LOGGING_CATEGORY(lcDeck, "ulvo.vantor.engine")
} // namespace

using Side = EventManager::Side;

MemorySampleProvider::MemorySampleProvider(std::vector<float> left, std::vector<float> right, double sampleRate)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_length(static_cast<long>(std::min(m_left.size(), m_right.size())))
    , m_sampleRate(sampleRate)
    , m_streamed(m_length)
{
}

bool MemorySampleProvider::isPositionStreamed(int samplePos)
{
    return samplePos >= 0 && samplePos < m_streamed.load(std::memory_order_relaxed);
}

void MemorySampleProvider::readOneSample(double const& samplePos, unsigned int channels, float* frame)
{
    if (channels == 0)
        return;
    const bool inside = samplePos >= 0.0 && samplePos < static_cast<double>(m_length);
    const long i = inside ? static_cast<long>(samplePos) : 0;
    const std::size_t a = static_cast<std::size_t>(i);
    float l = 0.0f;
    float r = 0.0f;
    if (inside) {
        const float frac = static_cast<float>(samplePos - static_cast<double>(i));
        l = m_left[a];
        r = m_right[a];
        // The last frame fades towards silence beyond it.
        const float nextL = i + 1 < m_length ? m_left[a + 1] : 0.0f;
        const float nextR = i + 1 < m_length ? m_right[a + 1] : 0.0f;
        if (frac != 0.0f) {
            l += (nextL - l) * frac;
            r += (nextR - r) * frac;
        }
    }
    frame[0] = l;
    if (channels > 1)
        frame[1] = r;
    for (unsigned int c = 2; c < channels; ++c)
        frame[c] = 0.0f;
}

void MemorySampleProvider::readSamples(
    float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count)
{
    float frame[2];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(start) + i;
        readFrame(static_cast<std::int32_t>(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX)), 2, frame);
        for (std::uint32_t c = 0; c < channelCount && c < 2; ++c)
            channels[c][i] = frame[c];
    }
}

std::int32_t MemorySampleProvider::getTotalLength()
{
    return static_cast<std::int32_t>(std::min<long>(m_length, INT32_MAX));
}

void MemorySampleProvider::readInterpolatedFrame(double position, unsigned int, float* frame)
{
    readOneSample(directionTranslator()->fromVirtualPosition(position), 2, frame);
}

void MemorySampleProvider::readFrame(std::int32_t position, unsigned int, float* frame)
{
    const double at = std::floor(directionTranslator()->fromVirtualPosition(static_cast<double>(position)));
    readOneSample(at, 2, frame);
}

TestDeck::TestDeck(int deckIndex, unsigned int deckCount)
    : m_stack(new PositionModifierStack(deckIndex, deckCount))
{
    m_stack->setBeatAudioReader(std::make_shared<DummyBeatAudioReader>());
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &TestDeck::onLoad, Side::Audio);
    m->subscribe(this, &TestDeck::onSetBeat, Side::Audio);
    m->subscribe(this, &TestDeck::onSetQuantize, Side::Audio);
    m->subscribe(this, &TestDeck::onMuteFadeOutStop, Side::Audio);
}

TestDeck::~TestDeck()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &TestDeck::onLoad, Side::Audio);
    m->unsubscribe(this, &TestDeck::onSetBeat, Side::Audio);
    m->unsubscribe(this, &TestDeck::onSetQuantize, Side::Audio);
    m->unsubscribe(this, &TestDeck::onMuteFadeOutStop, Side::Audio);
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

bool TestDeck::load(std::shared_ptr<MemorySampleProvider> provider, double bpm, double offsetSeconds)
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
    return queue(std::move(e));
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
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    // The reader changes only with an event, before the frames.
    BeatAudioReaderBase* reader = stack.reader();
    if (reader && m_holding)
        reader->setMuted(true);
    for (unsigned int i = 0; i < frames; ++i) {
        const double beat = stack.processStackReturnBeat();
        float frame[2] = { 0.0f, 0.0f };
        if (reader)
            reader->audio(beat, 2, frame);
        left[i] = frame[0];
        right[i] = frame[1];
    }
    // A position refused during the frames holds the deck from the next block on.
    if (stack.fault().raised())
        catchFault(stack.fault());
    if (reader && reader->fault().raised())
        catchFault(reader->fault());
    stack.publishBlockState();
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
