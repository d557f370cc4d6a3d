#include "soundengine/parts/effects/beatcutter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The part's own parameter types, built once and shared read-only.
struct Types {
    qkParameterTypeString speed { "1/8 note|1/16 note|1/8 triplet|1/16 triplet", -1 };
    qkParameterTypeSquared probability { 0.0f, 100.0f, "%.0f", "%" };
    qkParameterTypeString scratchType { "1|2|3|4|5|6|Random|Oct Up|Oct Down", -1 };
    qkParameterTypeFloat rate { 68.0f, 2.0f, "%.1f", "ms" };
    qkParameterTypeFloat sweep { -12.0f, 12.0f, "%+.2f", "semi" };
};

const Types& types()
{
    static const Types t;
    return t;
}

constexpr std::int32_t kButton = 0x6275746E; // 'butn'

std::vector<qkParameterInfo> table()
{
    const Types& t = types();
    const auto p
        = [](const char* name, const char* label, float value, const qkParameterType* type, std::int32_t kind = 0,
              std::int32_t flags = 0) { return qkParameterInfo(0, name, kind, value, label, type, nullptr, flags); };
    std::vector<qkParameterInfo> rows {
        p("Speed", "Speed", 0.33f, &t.speed, 0, 2),
        p("Repeat", "Repeat Probability", 0.0f, &t.probability),
        p("RepeatNow", "Repeat", 0.0f, &ZqEffect::P_OffOn(), kButton),
        p("Reorder", "Re-order Probability", 0.0f, &t.probability),
        p("ReorderNow", "Re-order", 0.0f, &ZqEffect::P_OffOn(), kButton),
        p("Gate", "Gate Probability", 0.0f, &t.probability),
        p("GateNow", "Gate", 0.0f, &ZqEffect::P_OffOn(), kButton),
        p("GateTime", "Gate Time", 0.33f, &ZqEffect::P_Percent()),
        p("AutoPan", "Auto Pan", 0.5f, &ZqEffect::P_Percent()),
        p("Scratch", "Scratch Probability", 0.0f, &t.probability),
        p("ScratchNow", "Scratch", 0.0f, &ZqEffect::P_OffOn(), kButton),
        p("ScratchType", "Scratch Type", 0.75f, &t.scratchType, 0, 2),
        p("Freeze", "Freeze Probability", 0.0f, &t.probability),
        p("FreezeNow", "Freeze", 0.0f, &ZqEffect::P_OffOn(), kButton),
        p("Rate", "Rate", 0.5f, &t.rate),
        p("RandomRate", "Random Rate", 0.0f, &ZqEffect::P_Percent()),
        p("Sweep", "Sweep", 0.5f, &t.sweep),
        p("RandomSweep", "Random Sweep", 0.0f, &ZqEffect::P_Percent()),
        p("Steps", nullptr, 0.0f, nullptr),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

int choice(float value, int count) noexcept
{
    return std::clamp(static_cast<int>(std::lround(value * static_cast<float>(count - 1))), 0, count - 1);
}

int floorMod(long long n, int m) noexcept
{
    const long long r = n % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

// Speed of the scratch types 1 to 6: the fall of the speed over the slice.
constexpr float kScratchFall[7] = { 0.0f, 0.4f, 1.1f, 1.52f, 1.3f, 2.8f, 1.3f };

} // namespace

int BeatCutter::stepCount(int speed) noexcept
{
    return speed >= 2 ? 12 : 16;
}

float BeatCutter::stepLength(int speed) noexcept
{
    constexpr float kLengths[4] = { 0.5f, 0.25f, 2.0f / 3.0f, 1.0f / 3.0f };
    return kLengths[std::clamp(speed, 0, 3)];
}

BeatCutter::BeatCutter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    // 18 parameters; the step weights are a data record.
    initParams(qkDSP::getParameterInfo(0), kParameters, kParameters + 1);
    for (auto& b : m_sharedSteps)
        b.store(kDefaultWeight, std::memory_order_relaxed);
    m_steps.fill(kDefaultWeight);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

BeatCutter::~BeatCutter() = default;

void BeatCutter::prepare(float sampleRate)
{
    const auto frames = static_cast<std::size_t>(sampleRate * 4.0f) + kPreparedBlock;
    if (m_ring.count() < 2 * frames)
        m_ring.reset(2 * frames, 2);
}

void BeatCutter::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void BeatCutter::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kSpeed:
        m_speed.store(choice(v, 4), relaxed);
        break;
    case kRepeat:
        m_repeatProbability.store(v * v, relaxed);
        break;
    case kReorder:
        m_reorderProbability.store(v * v, relaxed);
        break;
    case kGate:
        m_gateProbability.store(v * v, relaxed);
        break;
    case kScratch:
        m_scratchProbability.store(v * v, relaxed);
        break;
    case kFreeze:
        m_freezeProbability.store(v * v, relaxed);
        break;
    case kRepeatNow:
        m_repeatNow.store(v >= 0.5f, relaxed);
        break;
    case kReorderNow:
        m_reorderNow.store(v >= 0.5f, relaxed);
        break;
    case kGateNow:
        m_gateNow.store(v >= 0.5f, relaxed);
        break;
    case kScratchNow:
        m_scratchNow.store(v >= 0.5f, relaxed);
        break;
    case kFreezeNow:
        m_freezeNow.store(v >= 0.5f, relaxed);
        break;
    case kGateTime:
        m_gateTime.store(v, relaxed);
        break;
    case kAutoPan:
        m_autoPanDepth.store(0.5f * v * v, relaxed);
        break;
    case kScratchType:
        m_scratchType.store(choice(v, 9), relaxed);
        break;
    case kRate:
        m_rateFrames.store(types().rate.value2float(v) * 0.001f * sampleRate(), relaxed);
        break;
    case kRandomRate:
        m_randomRate.store(v, relaxed);
        break;
    case kSweep:
        m_sweep.store(2.0f * v - 1.0f, relaxed);
        break;
    case kRandomSweep:
        m_randomSweep.store(v * v, relaxed);
        break;
    default:
        break;
    }
}

bool BeatCutter::setData(long id, const void* data, long length)
{
    if (id != kStepsId || length != kStepBytes || !data)
        return false;
    const std::lock_guard<std::mutex> lock(m_stepsWriting);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_stepsVersion.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kStepBytes; ++i)
        m_sharedSteps[static_cast<std::size_t>(i)].store(bytes[i], std::memory_order_relaxed);
    m_stepsVersion.fetch_add(1, std::memory_order_release);
    return true;
}

const char* BeatCutter::getData(long id, long& length)
{
    length = 0;
    if (id == kStepsId) {
        for (int i = 0; i < kStepBytes; ++i)
            m_stepsOut[static_cast<std::size_t>(i)]
                = static_cast<char>(m_sharedSteps[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));
        length = kStepBytes;
        return m_stepsOut.data();
    }
    if (id == kCurrentStepId) {
        m_stepOut = currentStep();
        length = sizeof(m_stepOut);
        return reinterpret_cast<const char*>(&m_stepOut);
    }
    return nullptr;
}

void BeatCutter::idle()
{
    ZqEffect::idle();
    if (qkDSP_Parent* up = parent(); up && --m_idleCountdown <= 0) {
        m_idleCountdown = 10;
        long size = 0;
        const char* groove = up->getData(kGrooveId, size);
        // Only the 16 offsets count: any other answer leaves the groove.
        constexpr long kGrooveBytes = GrooveOffset::kGrooveSixteenths * sizeof(float);
        if (groove && size == kGrooveBytes && !m_grooveWaiting.load(std::memory_order_acquire)) {
            std::memcpy(m_grooveHandover.data(), groove, kGrooveBytes);
            m_grooveWaiting.store(true, std::memory_order_release);
        }
    }
    const std::uint32_t written = m_stepsWritten.load(std::memory_order_acquire);
    if (written - m_stepsRead > static_cast<std::uint32_t>(kStepRing))
        m_stepsRead = written - static_cast<std::uint32_t>(kStepRing);
    for (; m_stepsRead != written; ++m_stepsRead) {
        const std::int64_t frame = m_stepStarts[m_stepsRead % kStepRing];
        notifyObservers(qkObserver::kDataChanged, static_cast<int>(kStepStartNotice), 0.0f, &frame,
            static_cast<int>(sizeof(frame)));
    }
}

void BeatCutter::takeHandovers() noexcept
{
    if (m_grooveWaiting.load(std::memory_order_acquire)) {
        m_groove.setGroove(m_grooveHandover.data());
        m_grooveWaiting.store(false, std::memory_order_release);
    }
    // The weights as a whole, or those of the last block while a write is under way.
    const std::uint32_t before = m_stepsVersion.load(std::memory_order_acquire);
    if ((before & 1u) == 0) {
        std::array<std::uint8_t, kStepBytes> read {};
        for (int i = 0; i < kStepBytes; ++i)
            read[static_cast<std::size_t>(i)]
                = m_sharedSteps[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_stepsVersion.load(std::memory_order_relaxed) == before)
            m_steps = read;
    }
    const int speed = m_speed.load(std::memory_order_relaxed);
    m_stepCount = stepCount(speed);
    m_stepLength = stepLength(speed);
}

void BeatCutter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const qkStreamInfo* stream = streamInfo();
    if (stream)
        m_groove.setBarLength(stream->getBeatsPerBar());
    m_historyCount = m_historyIndex = 0;
    const float rate = sampleRate();
    const int maxFrames = stream ? std::max(1, stream->getMaxFrames()) : kPreparedBlock;
    const auto wanted = static_cast<std::size_t>(2 * (static_cast<int>(rate * 4.0f) + maxFrames));
    if (info && m_ring.count() < wanted)
        prepare(rate); // the owner's thread: grows only
    if (info && m_ring.count() < wanted)
        m_ring.reset(wanted, 2);
    m_ringLength = m_ring.count() >= wanted ? static_cast<int>(wanted) : 0;
    m_ring.clear();
    m_write = m_ringLength - 1;
    m_framesPerMs = std::max(1, static_cast<int>(std::floor(rate * 0.001f)));
    m_fadeStep = 1.0f / static_cast<float>(m_framesPerMs);
    for (Slice& s : m_slices)
        s.init(*this);
    m_nextStep = 0;
    m_active = 0;
    m_nextTrigBeat = -1.0;
    m_pan = 0.5f;
    m_repeatCounter = 0;
    m_framesRendered = 0;
    m_lastTrigger = Trigger();
    m_currentStep.store(0, std::memory_order_relaxed);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    takeHandovers();
}

void BeatCutter::resync(long flags, double) noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream)
        return;
    if (flags & kResyncBarLength)
        m_groove.setBarLength(stream->getBeatsPerBar());
    if (flags & (kResyncRunning | kResyncJump))
        m_nextTrigBeat = stream->getCurrentBeat();
}

float BeatCutter::stepFrames() const noexcept
{
    const double fpb = streamInfo()->getFramesPerBeat();
    const float frames = static_cast<float>(fpb) * m_stepLength;
    // No tempo (or a tempo beyond reason): a step stays within the ring.
    const float most = static_cast<float>(m_ringLength / 8);
    return std::isfinite(frames) ? std::clamp(frames, 1.0f, std::max(1.0f, most)) : std::max(1.0f, most);
}

void BeatCutter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    const qkStreamInfo* stream = streamInfo();
    if (!stream || m_ringLength == 0) {
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    takeHandovers();
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        renderSilent(frames);
        m_framesRendered += frames;
        return;
    }
    flags &= ~kOutputSilent;
    const long chunk = std::max<long>(1, m_ringLength / 2 - static_cast<long>(sampleRate() * 4.0f));
    for (long done = 0; done < frames; done += chunk)
        renderChunk(in, out, std::min(chunk, frames - done), offset + done, done);
    m_framesRendered += frames;
}

void BeatCutter::writeRing(const float* left, const float* right, long frames) noexcept
{
    float* ring = m_ring.data();
    for (long i = 0; i < frames; ++i) {
        const int p = m_write;
        ring[p] = left ? left[i] : 0.0f;
        ring[p - 1] = right ? right[i] : 0.0f;
        m_write -= 2;
        if (p <= 1) {
            m_write += m_ringLength;
            ring[m_ringLength] = ring[0];
            ring[m_ringLength + 1] = ring[1];
        }
    }
}

void BeatCutter::renderSilent(long frames) noexcept
{
    writeRing(nullptr, nullptr, frames);
    const qkStreamInfo* stream = streamInfo();
    const double origin = stream->getReferenceBeat() - m_framesPerMs * stream->getBeatsPerFrame();
    const auto k = static_cast<long long>((stream->getCurrentBeat() + m_stepLength - origin) / m_stepLength + 0.1);
    m_nextStep = floorMod(k, m_stepCount);
    m_currentStep.store((m_stepCount + m_nextStep - 1) % m_stepCount, std::memory_order_relaxed);
    m_historyCount = m_historyIndex = 0;
}

void BeatCutter::renderChunk(float** in, float** out, long frames, long offset, long framesIn) noexcept
{
    const qkStreamInfo* stream = streamInfo();
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const int startWrite = m_write;
    writeRing(in[0] + offset, in[1] + offset, frames);
    const int endWrite = m_write;
    std::fill(outL, outL + frames, 0.0f);
    std::fill(outR, outR + frames, 0.0f);

    const double bpf = stream->getBeatsPerFrame();
    const double fpb = stream->getFramesPerBeat();
    double beat = stream->getCurrentBeat() + bpf * static_cast<double>(framesIn);
    const double end = static_cast<double>(frames) * bpf + beat;
    m_write = startWrite;
    long done = 0;
    bool triggered = false;
    while (end > m_nextTrigBeat && done < frames) {
        long n = beat >= m_nextTrigBeat ? 0 : static_cast<long>(fpb * (m_nextTrigBeat - beat));
        // Two triggers at one frame would not move on: the second waits a frame.
        if (n == 0 && triggered)
            n = 1;
        n = std::clamp<long>(n, 0, frames - done);
        for (Slice& s : m_slices)
            s.render(*this, outL + done, outR + done, n);
        beat += static_cast<double>(n) * bpf;
        m_write -= static_cast<int>(2 * n);
        while (m_write < 0)
            m_write += m_ringLength;
        done += n;
        if (done >= frames && n > 0)
            break;
        triggerNextSlice(beat, framesIn + done);
        triggered = true;
    }
    for (Slice& s : m_slices)
        s.render(*this, outL + done, outR + done, frames - done);
    m_write = endWrite;
}

void BeatCutter::triggerNextSlice(double beat, long frameInBlock) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // 1. The old slice fades out over 1 ms.
    Slice& old = m_slices[static_cast<std::size_t>(m_active)];
    old.framesLeft = 0;
    m_active = 1 - m_active;
    Slice& slice = m_slices[static_cast<std::size_t>(m_active)];

    // 2.
    const float w = weight(m_nextStep);
    const float frames = stepFrames();

    // 3. Gate and auto-pan.
    bool gated = false;
    float gateLength = frames;
    const float gateTime = m_gateTime.load(relaxed);
    if (gateTime < 0.995f) {
        const float r = m_random.unipolarRandom();
        if (m_gateNow.load(relaxed) || m_gateProbability.load(relaxed) * w > r || m_pan < 0.49f) {
            gateLength = gateTime * frames;
            m_pan = 1.0f - m_pan;
            const float depth = m_autoPanDepth.load(relaxed);
            if (depth == 0.0f)
                m_pan = 0.5f;
            else if (m_pan <= 0.5f)
                m_pan = std::max(0.0f, m_pan - depth);
            gated = true;
        } else {
            m_pan = 0.5f;
        }
    } else {
        m_pan = 0.5f;
    }

    // 4. Repeat and re-order.
    int pos = m_stepCount + m_nextStep;
    int back = 0;
    float r = m_random.unipolarRandom();
    const bool repeat
        = (m_repeatNow.load(relaxed) && (m_nextStep & 1) != 0) || m_repeatProbability.load(relaxed) * w > r;
    if (repeat && m_repeatCounter == 0) {
        back = 1;
        m_repeatCounter = 1;
    } else {
        m_repeatCounter = 0;
        r = m_random.unipolarRandom();
        if (m_reorderNow.load(relaxed) || m_reorderProbability.load(relaxed) * w > r) {
            back = static_cast<int>(r * 10000.0f) & 7;
            pos -= back;
        }
    }
    m_currentStep.store(floorMod(pos, m_stepCount), relaxed);

    // 5. Frames back to the back-th most recent trigger.
    int offset = 0;
    if (back > m_historyCount) {
        offset = back;
    } else if (back > 0) {
        int d = m_history[static_cast<std::size_t>((back + m_historyIndex - 1) & 7)] - m_write;
        while (d < 0)
            d += m_ringLength;
        offset = d / 2;
    }

    // 6. History.
    m_historyIndex = m_historyIndex == 0 ? 7 : m_historyIndex - 1;
    m_history[static_cast<std::size_t>(m_historyIndex)] = m_write;
    m_historyCount = std::min(m_historyCount + 1, 8);

    // 7. Type and length.
    double advance = m_stepLength;
    float length = gateLength;
    int type = 0;
    r = m_random.unipolarRandom();
    if (m_scratchNow.load(relaxed) || m_scratchProbability.load(relaxed) * w > r) {
        gated = true;
        length = std::min(frames, gateLength);
        const int scratch = m_scratchType.load(relaxed);
        if (scratch == kOctDown) {
            type = -2;
        } else if (scratch == kOctUp) {
            type = -3;
            // Twice as fast as the input: start far enough back never to pass it.
            offset = std::max(offset, static_cast<int>(static_cast<float>(m_framesPerMs) + frames));
        } else {
            const int t = scratch == kRandomScratch ? static_cast<int>(r * 10000.0f) % 6 : std::clamp(scratch, 0, 5);
            type = t + 1;
            if (t >= 3) {
                advance *= 2.0;
                length *= 2.0f;
            }
            if (t == 5) {
                advance *= 2.0;
                length *= 2.0f;
            }
        }
    } else {
        r = m_random.unipolarRandom();
        const float freeze = m_freezeProbability.load(relaxed);
        if (m_freezeNow.load(relaxed) || freeze * w > r) {
            type = -1;
            if (r < freeze * 0.5f && weight((m_nextStep + 1) % m_stepCount) > w * 0.5f) {
                length = 2.0f * gateLength;
                advance = 2.0 * m_stepLength;
                gated = true;
            }
        }
    }
    if (!gated)
        length = 4.0f * frames;
    // Never more than half the ring back (the history is the ring's).
    offset = std::clamp(offset, 0, m_ringLength / 2 - 1);

    // 8.
    const int lengthFrames = std::max(1, static_cast<int>(length));
    slice.trigger(*this, lengthFrames, offset, type, m_pan);
    slice.highPass = old.highPass;
    m_lastTrigger = Trigger { offset, type, m_pan, lengthFrames, back, beat, m_lastTrigger.count + 1 };

    // 9.
    setNextTrigBeat(beat, advance);

    const std::uint32_t n = m_stepsWritten.load(relaxed);
    m_stepStarts[n % kStepRing] = m_framesRendered + frameInBlock;
    m_stepsWritten.store(n + 1, std::memory_order_release);
}

void BeatCutter::setNextTrigBeat(double beat, double advance) noexcept
{
    const qkStreamInfo* stream = streamInfo();
    const double origin = stream->getReferenceBeat() - m_framesPerMs * stream->getBeatsPerFrame();
    const double steps = (advance + beat - origin) / m_stepLength + 0.1;
    const auto k = std::isfinite(steps) ? static_cast<long long>(std::clamp(steps, -1e15, 1e15)) : 0LL;
    m_nextStep = floorMod(k, m_stepCount);
    const double at = static_cast<double>(k) * m_stepLength;
    // Triggers land on the frame at or before their beat: the floor keeps a
    // frame in hand so that two triggers are never less than 0.05 beat apart.
    m_nextTrigBeat = std::max(beat + 0.05 + stream->getBeatsPerFrame(), at + m_groove.at(at) + origin);
}

void BeatCutter::Slice::init(const BeatCutter& owner) noexcept
{
    framesLeft = 0;
    segmentLeft = 0;
    amplitude = 0.0f;
    fadeStep = owner.m_fadeStep;
    coefficient = 100.0f / owner.sampleRate();
    highPass = {};
    start = read = 0;
    fraction = 0.0f;
    speed = 1.0f;
    speedIncrement = 0.0f;
    speedMultiplier = 1.0f;
}

void BeatCutter::Slice::trigger(BeatCutter& owner, int length, int offset, int type, float pan) noexcept
{
    const int ring = owner.m_ringLength;
    framesLeft = length;
    start = owner.m_write + 2 * offset;
    while (start >= ring)
        start -= ring;
    start -= 1;
    read = start;
    // 4/3 against the centre pan law's 3/4: unity at the centre.
    constexpr float kGain = 4.0f / 3.0f;
    float gain = kGain;
    fraction = 0.0f;
    speedIncrement = 0.0f;
    speedMultiplier = 1.0f;
    segmentLeft = 0;
    const float rate = owner.sampleRate();
    if (type == -1) {
        rateFactor = 1.0f + owner.m_random.bipolarRandom() * owner.m_randomRate.load(std::memory_order_relaxed);
        const int segment = std::max(static_cast<int>(owner.m_rateFrames.load(std::memory_order_relaxed) * rateFactor),
            static_cast<int>(rate * 0.001f));
        segmentLeft = std::max(1, segment);
        gain = (static_cast<float>(segment) / (rate * 0.001f) * 0.006f + 0.5f) * kGain;
        const float sweep = owner.m_sweep.load(std::memory_order_relaxed);
        const float s
            = sweep + (owner.m_random.bipolarRandom() - sweep) * owner.m_randomSweep.load(std::memory_order_relaxed);
        // A slice no longer than its segment never restarts: no sweep to spread.
        if (length != segment) {
            const float exponent = s * static_cast<float>(segment) / static_cast<float>(length - segment) * 0.693f;
            speedMultiplier = std::exp(std::clamp(exponent, -20.0f, 20.0f));
        }
        speed = 1.0f;
    } else {
        speed = type == -2 ? 0.5f : type == -3 ? 2.0f : 1.0f;
        if (type >= 1 && type <= 6)
            speedIncrement = -kScratchFall[type] / static_cast<float>(std::max(1, length));
    }
    amplitude = 0.0f;
    leftGain = (1.0f - pan * pan) * gain;
    rightGain = (2.0f * pan - pan * pan) * gain;
}

float BeatCutter::Slice::valueAt(const float* ring, int e, int channel) const noexcept
{
    const int i = e + (channel == 0 ? 1 : 0);
    return ring[i] + (ring[i + 2] - ring[i]) * fraction;
}

void BeatCutter::Slice::render(const BeatCutter& owner, float* left, float* right, long frames) noexcept
{
    const float* ring = owner.m_ring.data();
    const int length = owner.m_ringLength;
    const float l20 = owner.sampleRate() * 0.02f;
    for (long i = 0; i < frames; ++i) {
        if (framesLeft < 2) {
            amplitude -= fadeStep;
            if (amplitude <= 0.0f) {
                amplitude = 0.0f;
                return;
            }
        } else if (amplitude < 1.0f) {
            // Held at 1: the sum of a rounded ramp would overshoot and crossfades would not add up.
            amplitude = std::min(1.0f, amplitude + fadeStep);
        }
        --framesLeft;
        if (segmentLeft > 0 && --segmentLeft == 0) {
            // A freeze restart: back to the start, the pitch swept once more.
            segmentLeft = static_cast<int>(owner.m_rateFrames.load(std::memory_order_relaxed) * rateFactor);
            float c = 1.0f;
            if (static_cast<float>(segmentLeft) < l20) {
                segmentLeft = std::max(segmentLeft, static_cast<int>(l20 * 0.05f));
                const float q = static_cast<float>(segmentLeft) / l20;
                c = q * q;
            }
            segmentLeft = std::max(1, segmentLeft);
            for (int ch = 0; ch < 2; ++ch)
                highPass[static_cast<std::size_t>(ch)] -= (valueAt(ring, read, ch) - valueAt(ring, start, ch)) * c;
            read = start;
            speed = std::min(4.0f, speed * speedMultiplier);
        }
        const float vL = valueAt(ring, read, 0);
        const float vR = valueAt(ring, read, 1);
        speed += speedIncrement;
        fraction -= speed;
        while (fraction < 0.0f) {
            fraction += 1.0f;
            read -= 2;
            if (read < 0)
                read += length;
        }
        while (fraction > 1.0f) {
            fraction -= 1.0f;
            read += 2;
            if (read >= length)
                read -= length;
        }
        highPass[0] += (vL - highPass[0]) * coefficient;
        highPass[1] += (vR - highPass[1]) * coefficient;
        left[i] += (vL - highPass[0]) * amplitude * leftGain;
        right[i] += (vR - highPass[1]) * amplitude * rightGain;
    }
}
