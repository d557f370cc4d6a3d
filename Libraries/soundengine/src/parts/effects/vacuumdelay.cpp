#include "soundengine/parts/effects/vacuumdelay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// The free time, 1 .. 8000 ms squared, shown as the time between echoes:
// half the type's value.
class qkParameterTypeDelayTime : public qkParameterTypeSquared
{
public:
    qkParameterTypeDelayTime()
        : qkParameterTypeSquared(1.0f, 8000.0f, "%.0f", "ms")
    {
    }
    void value2string(char* buffer, float value) const override
    {
        float x = value2float(value) * 0.5f;
        if (x < 1.5f)
            x = 1.01f;
        if (x < 999.5f)
            std::snprintf(buffer, kParameterTextSize, "%.0f", static_cast<double>(x));
        else
            std::snprintf(buffer, kParameterTextSize, "%.2f", 0.001 * static_cast<double>(x));
    }
    void units2string(char* buffer, float value) const override
    {
        std::snprintf(buffer, kParameterTextSize, "%s", value < 0.5f ? "ms" : "s");
    }
};

// The class's own types; they behave like the effect base's.
struct VacuumDelayTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeDelayTime time;
    qkParameterTypeString noteValues { "32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4", -1 };
    qkParameterTypeFloat percent { 0.0f, 100.0f, "%.0f", "%" };
};

const VacuumDelayTypes& types()
{
    static const VacuumDelayTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const VacuumDelayTypes& t = types();
    return {
        entry("Mode", "Delay Ping-Pong", 1.0f, &t.onOff),
        entry("Sync", "Delay Sync", 1.0f, &t.onOff),
        entry("Time", "Delay Time", 0.44f, &t.time),
        entry("Feedback", "Delay Feedback", 0.4f, &t.percent),
        entry("LowCut", "Delay Low Cut", 0.1f, &t.percent),
        entry("HighCut", "Delay High Cut", 0.7f, &t.percent),
        entry("Mix", "Delay Mix", 0.4f, &t.percent),
    };
}

constexpr float kSyncFactors[VacuumDelay::kSyncChoices] = { 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f,
    4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 16.0f };

int bufferFloatsFor(float rate) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return 2 * static_cast<int>(r * VacuumDelay::kMaxDelaySeconds);
}

} // namespace

float VacuumDelay::syncBeats(int choice) noexcept
{
    return kSyncFactors[std::clamp(choice, 0, kSyncChoices - 1)];
}

VacuumDelay::VacuumDelay(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_freeTimeInfo = *qkDSP::getParameterInfo(kTime);
    m_syncedTimeInfo = m_freeTimeInfo;
    m_syncedTimeInfo.type = &types().noteValues;
    m_length = bufferFloatsFor(44100.0f);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    settle();
}

VacuumDelay::~VacuumDelay() = default;

void VacuumDelay::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(bufferFloatsFor(sampleRate));
    if (m_buffer.size() < needed)
        m_buffer.reset(needed);
}

int VacuumDelay::usableLength(float rate) const noexcept
{
    const int wanted = bufferFloatsFor(rate);
    const int room = static_cast<int>(m_buffer.size()) & ~1;
    return std::max(4, std::min(wanted, room));
}

const qkParameterInfo* VacuumDelay::getParameterInfo(long index)
{
    if (index == kTime)
        return m_sync.load(std::memory_order_relaxed) ? &m_syncedTimeInfo : &m_freeTimeInfo;
    return qkDSP::getParameterInfo(index);
}

void VacuumDelay::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void VacuumDelay::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const float v = index >= 0 && index < kParameters ? getParameter(index) : 0.0f;
    switch (index) {
    case kMode:
        m_pingPong.store(v > 0.5f, relaxed);
        m_target[kCrossfeed].store(v > 0.5f ? 0.0f : 0.5f, relaxed);
        derive(kTime);
        break;
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        derive(kTime);
        break;
    case kTime: {
        // The loop length in frames; the buffer holds two floats a frame
        // (before it exists, the floats it will hold at this rate).
        const int limit = m_buffer.data() ? usableLength(rate) : bufferFloatsFor(rate);
        double frames = 0.0;
        if (m_sync.load(relaxed)) {
            const int choice = std::min(kSyncChoices - 1, static_cast<int>(19.0f * v + 0.5f));
            double perBeat = streamFramesPerBeat();
            if (!(perBeat > 0.0) || !std::isfinite(perBeat))
                perBeat = 0.5 * static_cast<double>(rate); // 120 BPM until a tempo is known
            frames = perBeat * static_cast<double>(kSyncFactors[choice]);
            while (2.0 * std::floor(frames) > limit)
                frames *= 0.5;
        } else {
            frames = static_cast<double>(types().time.value2float(v)) * 0.001 * static_cast<double>(rate);
        }
        const int whole = static_cast<int>(std::floor(frames));
        const int d2 = std::clamp(2 * (whole / 2) - 1, 1, limit - 3);
        const int d1 = m_pingPong.load(relaxed) ? std::clamp(2 * whole, 2, limit - 2) : d2;
        m_d1Target.store(d1, relaxed);
        m_d2Target.store(d2, relaxed);
        break;
    }
    case kFeedback:
        m_target[kFeedbackGain].store((1.0f - (1.0f - v) * (1.0f - v)) * 0.98f, relaxed);
        break;
    case kLowCut:
        m_lowCut.store(onePoleCoeff(20.0f * std::exp(3.912023f * v) / rate), relaxed);
        break;
    case kHighCut:
        m_highCut.store(v > 0.99f ? 1.0f : onePoleCoeff(1000.0f * std::exp(2.9957323f * v) / rate), relaxed);
        break;
    case kMix:
        m_target[kWet].store(v * v, relaxed);
        m_target[kDry].store(1.0f - v * v, relaxed);
        break;
    default:
        break;
    }
    requestChange();
}

void VacuumDelay::settle() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    m_d1 = m_nextD1 = m_d1Target.load(relaxed);
    m_d2 = m_nextD2 = m_d2Target.load(relaxed);
    m_pingPongNow = m_nextPingPong = m_pingPong.load(relaxed);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(relaxed);
    m_p = 0.0f;
    m_applied = m_changes.load(std::memory_order_acquire);
}

long VacuumDelay::midi(const unsigned char* message)
{
    if (message && message[0] == 0xB0 && message[1] == 120) {
        m_highA = m_lowA = m_highB = m_lowB = 0.0f;
        m_tailCounter = 0;
    }
    return 1;
}

void VacuumDelay::clearLines() noexcept
{
    m_buffer.clear();
    m_highA = m_lowA = m_highB = m_lowB = 0.0f;
}

void VacuumDelay::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_highA = m_lowA = m_highB = m_lowB = 0.0f;
    if (!info)
        return;
    const float rate = sampleRate();
    // On the owner's thread: the buffer grows to what the rate needs.
    prepare(rate);
    m_length = usableLength(rate);
    m_buffer.clear();
    m_write = 0;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    settle();
    m_writeGain = 0.0f;
    m_step = 32.0f / rate;
    const long maxFrames = info ? info->getMaxFrames() : 0;
    if (maxFrames > 0 && static_cast<float>(maxFrames) * m_step > 1.0f)
        m_step = 1.0f / static_cast<float>(maxFrames);
}

void VacuumDelay::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    takeTempo();
    if (m_sync.load(std::memory_order_relaxed))
        derive(kTime);
}

VacuumDelay::Taps VacuumDelay::read(int d1, int d2, bool pingPong) const noexcept
{
    const float* b = m_buffer.data();
    const auto at = [this, b](int d) {
        int i = m_write - d;
        if (i < 0)
            i += m_length;
        return b[i];
    };
    Taps t;
    if (pingPong) {
        t.a = at(d1);
        t.b = at(d2);
    } else {
        t.a = at(d2);
        t.b = at(d2 - 1);
    }
    return t;
}

void VacuumDelay::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    if (!m_buffer.data()) {
        // Not reset to a stream yet: the input passes.
        flags &= ~kOutputSilent;
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    const bool inputSilent = (flags & kInputSilent) != 0;
    const std::int32_t changes = m_changes.load(std::memory_order_acquire);
    bool fading = changes != m_applied || m_p != 0.0f;
    flags &= ~kOutputSilent;
    // The tail outlasts the longer tap: an echo still in the buffer re-arms
    // it when it sounds, so silent input never cuts an echo off.
    const std::int64_t tail = tailLength() + std::max(std::max(m_d1, m_nextD1), 2 * std::max(m_d2, m_nextD2)) / 2;
    bool running = true;
    if (!inputSilent)
        m_tailCounter = tail;
    else if (m_tailCounter >= 1)
        m_tailCounter -= frames;
    else
        running = false;
    if (!running && !fading) {
        flags |= kOutputSilent;
        return;
    }

    // The write gain fades the echo path in after a reset.
    float writeIncrement = (1.0f - m_writeGain) * dezipStep();
    if (std::fabs(writeIncrement) < 1e-6f) {
        writeIncrement = 0.0f;
        m_writeGain = 1.0f;
    }
    const float hc = m_highCut.load(relaxed);
    const float lc = m_lowCut.load(relaxed);

    float step = 0.0f;
    float increment[kGains] {};
    if (fading) {
        if (m_p == 0.0f) {
            m_applied = changes;
            m_nextD1 = m_d1Target.load(relaxed);
            m_nextD2 = m_d2Target.load(relaxed);
            m_nextPingPong = m_pingPong.load(relaxed);
        }
        step = m_step;
        if (m_p + step * static_cast<float>(frames) > 1.0f)
            step = (1.0f - m_p) / static_cast<float>(frames);
        for (int i = 0; i < kGains; ++i)
            increment[i] = (m_target[i].load(relaxed) - m_current[i]) * step / (1.0f - m_p);
    }

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* b = m_buffer.data();
    const auto filter = [hc, lc](float x, float& y, float& z) {
        y += (x - y) * hc;
        z += (y - z) * lc;
        return y - z;
    };
    for (long n = 0; n < frames; ++n) {
        Taps t = read(m_d1, m_d2, m_pingPongNow);
        if (fading) {
            m_p += step;
            const Taps next = read(m_nextD1, m_nextD2, m_nextPingPong);
            t.a += (next.a - t.a) * m_p;
            t.b += (next.b - t.b) * m_p;
            for (int i = 0; i < kGains; ++i)
                m_current[i] += increment[i];
        }
        const float a = filter(t.a, m_highA, m_lowA);
        const float bb = filter(t.b, m_highB, m_lowB);
        const float fb = m_current[kFeedbackGain];
        const float wet = m_current[kWet];
        const float dry = m_current[kDry];
        const float xL = inL[n];
        const float xR = inR[n];
        m_writeGain += writeIncrement;
        const bool pingPong = fading ? m_nextPingPong : m_pingPongNow;
        if (pingPong) {
            // The feedback source passes through the first tap's filters
            // when it is the longer one, else through the second's.
            const float source = (fading ? m_nextD1 > m_nextD2 : m_d1 > m_d2) ? a : bb;
            const float w = (fb * source + (xL + xR) * 0.5f) * m_writeGain + ZqEffect::DENORM;
            b[m_write] = w;
            b[m_write + 1] = w;
            const float c = m_current[kCrossfeed];
            outL[n] = (a - c * (a - bb)) * wet + xL * dry;
            outR[n] = (bb + c * (a - bb)) * wet + xR * dry;
        } else {
            b[m_write] = (fb * a + xL) * m_writeGain + ZqEffect::DENORM;
            b[m_write + 1] = (fb * bb + xR) * m_writeGain + ZqEffect::DENORM;
            outL[n] = a * wet + xL * dry;
            outR[n] = bb * wet + xR * dry;
        }
        m_write += 2;
        if (m_write >= m_length)
            m_write = 0;
    }
    if (fading && m_p > 0.99f) {
        m_d1 = m_nextD1;
        m_d2 = m_nextD2;
        m_pingPongNow = m_nextPingPong;
        for (int i = 0; i < kGains; ++i)
            m_current[i] = m_target[i].load(relaxed);
        m_p = 0.0f;
    }

    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tail;
}
