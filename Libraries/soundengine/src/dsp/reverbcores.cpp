#include "soundengine/dsp/reverbcores.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kDenorm = 1e-8f;
constexpr float kMaxDelaySeconds = 0.249f;

unsigned int powerOfTwoAtLeast(double n)
{
    unsigned int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// The ring length a rate needs, within the allocated capacity.
unsigned int ringFor(double seconds, float rate, unsigned int capacity)
{
    return std::min(powerOfTwoAtLeast(static_cast<double>(rate) * seconds + 2.0), capacity);
}

constexpr double kEarlyRingSeconds = 2.0 * 0.249 + 0.12;

// The room patterns: the time of the latest reflection in milliseconds.
constexpr std::array<float, ReverbERdelayW2::kRooms> kRoomMs { 8.0f, 26.0f, 18.0f, 22.0f, 35.0f, 50.0f, 15.0f, 31.0f,
    62.0f, 81.0f, 96.0f, 110.0f, 87.0f, 41.0f, 28.0f };
// Where each tap lies within the room's time, and how loud it is.
constexpr std::array<float, ReverbERdelayW2::kTaps> kTapPlace { 0.11f, 0.19f, 0.27f, 0.38f, 0.47f, 0.61f, 0.78f, 1.0f };
constexpr std::array<float, ReverbERdelayW2::kTaps> kTapGain { 0.62f, -0.51f, 0.44f, -0.37f, 0.31f, -0.26f, 0.21f,
    -0.17f };

// The late reverb's line lengths at the largest room, and its diffusers', in milliseconds.
constexpr std::array<float, ReverbAlgoW2eco::kLines> kLineMs { 31.3f, 37.9f, 41.7f, 46.3f, 53.9f, 59.1f, 67.3f, 73.7f };
constexpr std::array<float, 2> kDiffuserMs { 4.7f, 3.3f };

float clampUnit(float x)
{
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
}

} // namespace

// --- early reflections -------------------------------------------------------------

ReverbERdelayW2::ReverbERdelayW2()
{
    m_capacity = ringFor(kEarlyRingSeconds, kCapacityRate, 1u << 30);
    m_left.reset(m_capacity);
    m_right.reset(m_capacity);
    m_mask = ringFor(kEarlyRingSeconds, m_rate, m_capacity) - 1;
}

int ReverbERdelayW2::delaySamples(float seconds) const noexcept
{
    return std::clamp(static_cast<int>(m_rate * seconds), 0, static_cast<int>(m_mask));
}

void ReverbERdelayW2::reset(float sampleRate) noexcept
{
    m_rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0f;
    m_mask = ringFor(kEarlyRingSeconds, m_rate, m_capacity) - 1;
    clearAllBuffer();
    applyTargets();
}

void ReverbERdelayW2::setPredelay(float x) noexcept
{
    m_predelayTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}

void ReverbERdelayW2::setReverbDelay(float x) noexcept
{
    m_reverbDelayTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}

void ReverbERdelayW2::setERSpread(float x) noexcept
{
    m_spreadTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}

void ReverbERdelayW2::setERType(int index) noexcept
{
    m_typeTarget.store(std::clamp(index, 0, kRooms), std::memory_order_relaxed);
    pending();
}

void ReverbERdelayW2::clearAllBuffer() noexcept
{
    m_left.clear(m_mask + 1);
    m_right.clear(m_mask + 1);
    m_write = 0;
}

void ReverbERdelayW2::applyTargets() noexcept
{
    m_pending.store(0, std::memory_order_release);
    const auto samples = [this](float x) { return static_cast<int>(m_rate * kMaxDelaySeconds * x); };
    const int predelay = samples(m_predelayTarget.load(std::memory_order_relaxed));
    m_lateDelay
        = std::min(predelay + samples(m_reverbDelayTarget.load(std::memory_order_relaxed)), static_cast<int>(m_mask));
    const int type = m_typeTarget.load(std::memory_order_relaxed);
    m_active = type > 0;
    if (!m_active)
        return;
    const float spread = 0.01f + 0.99f * m_spreadTarget.load(std::memory_order_relaxed);
    const float roomSeconds = kRoomMs[static_cast<std::size_t>(type - 1)] * 0.001f * spread;
    for (std::size_t k = 0; k < kTaps; ++k) {
        // The right side hears each reflection a little later than the left.
        m_tapLeft[k] = std::min(predelay + delaySamples(roomSeconds * kTapPlace[k]), static_cast<int>(m_mask));
        m_tapRight[k] = std::min(predelay + delaySamples(roomSeconds * kTapPlace[k] * 1.07f), static_cast<int>(m_mask));
        m_gainDirect[k] = kTapGain[k] * (k % 2 == 0 ? 0.8f : 0.45f);
        m_gainCross[k] = kTapGain[k] * (k % 2 == 0 ? 0.45f : 0.8f);
    }
}

void ReverbERdelayW2::render(float* revL, float* revR, float* erL, float* erR, long frames) noexcept
{
    if (changePending())
        applyTargets();
    float* left = m_left.data();
    float* right = m_right.data();
    for (long i = 0; i < frames; ++i) {
        left[m_write] = revL[i];
        right[m_write] = revR[i];
        float l = 0.0f, r = 0.0f;
        if (m_active) {
            for (std::size_t k = 0; k < kTaps; ++k) {
                const unsigned int atL = (m_write - static_cast<unsigned int>(m_tapLeft[k])) & m_mask;
                const unsigned int atR = (m_write - static_cast<unsigned int>(m_tapRight[k])) & m_mask;
                l += m_gainDirect[k] * left[atL] + m_gainCross[k] * right[atL];
                r += m_gainDirect[k] * right[atR] + m_gainCross[k] * left[atR];
            }
        }
        erL[i] = l;
        erR[i] = r;
        const unsigned int late = (m_write - static_cast<unsigned int>(m_lateDelay)) & m_mask;
        revL[i] = left[late];
        revR[i] = right[late];
        m_write = (m_write + 1) & m_mask;
    }
}

// --- late reverb -------------------------------------------------------------------

ReverbAlgoW2eco::ReverbAlgoW2eco()
{
    m_lineCapacity = ringFor(kLineMs.back() * 0.001, kCapacityRate, 1u << 30);
    m_diffuserCapacity = ringFor(kDiffuserMs.front() * 0.001, kCapacityRate, 1u << 30);
    for (Channel& channel : m_channels) {
        for (FloatBuffer& line : channel.lines)
            line.reset(m_lineCapacity);
        for (FloatBuffer& diffuser : channel.diffusers)
            diffuser.reset(m_diffuserCapacity);
    }
    m_lineMask = ringFor(kLineMs.back() * 0.001, m_rate, m_lineCapacity) - 1;
    m_diffuserMask = ringFor(kDiffuserMs.front() * 0.001, m_rate, m_diffuserCapacity) - 1;
}

void ReverbAlgoW2eco::reset(float sampleRate) noexcept
{
    m_rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0f;
    // The line ring is never shorter than a diffuser's, so one write index serves both.
    m_lineMask = ringFor(kLineMs.back() * 0.001, m_rate, m_lineCapacity) - 1;
    m_diffuserMask = ringFor(kDiffuserMs.front() * 0.001, m_rate, m_diffuserCapacity) - 1;
    clearAllBuffer();
    applyTargets();
}

void ReverbAlgoW2eco::setroomsize(float x) noexcept
{
    m_roomTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setrtimemain(float x) noexcept
{
    m_timeTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setrtimelow(float x) noexcept
{
    m_lowTimeTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setrtimehigh(float x) noexcept
{
    m_highTimeTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setdensity(float x) noexcept
{
    m_densityTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setambience(float x) noexcept
{
    m_ambienceTarget.store(clampUnit(x), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setrtfreqlow(float f) noexcept
{
    m_lowFrequencyTarget.store(std::clamp(std::isfinite(f) ? f : 0.01f, 1e-5f, 0.99f), std::memory_order_relaxed);
    pending();
}
void ReverbAlgoW2eco::setrtfreqhigh(float f) noexcept
{
    m_highFrequencyTarget.store(std::clamp(std::isfinite(f) ? f : 0.3f, 1e-5f, 0.99f), std::memory_order_relaxed);
    pending();
}

void ReverbAlgoW2eco::clearAllBuffer() noexcept
{
    for (Channel& channel : m_channels) {
        for (FloatBuffer& line : channel.lines)
            line.clear(m_lineMask + 1);
        for (FloatBuffer& diffuser : channel.diffusers)
            diffuser.clear(m_diffuserMask + 1);
        channel.low = {};
        channel.high = {};
    }
    m_write = 0;
}

void ReverbAlgoW2eco::applyTargets() noexcept
{
    m_pending.store(0, std::memory_order_release);
    const float x = m_timeTarget.load(std::memory_order_relaxed);
    const float seconds = x > 0.99f ? 1.0e4f : (x + 0.45f) / (1.0f - x);
    const auto bandSeconds = [seconds](float v) { return std::max(0.05f, seconds * std::pow(4.0f, 2.0f * v - 1.0f)); };
    const float low = bandSeconds(m_lowTimeTarget.load(std::memory_order_relaxed));
    const float high = bandSeconds(m_highTimeTarget.load(std::memory_order_relaxed));
    const float mid = std::max(0.05f, seconds);
    const float room = 0.3f + 0.7f * m_roomTarget.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < kLines; ++k) {
        Line& line = m_lines[k];
        line.length
            = std::clamp(static_cast<int>(kLineMs[k] * 0.001f * room * m_rate), 1, static_cast<int>(m_lineMask));
        // -60 dB after the band's time, for one pass through this line.
        const auto gain
            = [&](float t) { return std::pow(10.0f, -3.0f * static_cast<float>(line.length) / (t * m_rate)); };
        line.gainLow = gain(low);
        line.gainMid = gain(mid);
        line.gainHigh = gain(high);
        // The band split can add up above its largest gain between the
        // crossovers; scaled so that it never does, the network stays stable.
        const float largest = std::max({ line.gainLow, line.gainMid, line.gainHigh });
        const float bound
            = line.gainMid + std::fabs(line.gainHigh - line.gainMid) + std::fabs(line.gainLow - line.gainMid);
        if (bound > largest) {
            const float scale = largest / bound;
            line.gainLow *= scale;
            line.gainMid *= scale;
            line.gainHigh *= scale;
        }
    }
    for (std::size_t d = 0; d < 2; ++d)
        m_diffuserLength[d] = std::clamp(static_cast<int>(kDiffuserMs[d] * 0.001f * (0.5f + 0.5f * room) * m_rate), 1,
            static_cast<int>(m_diffuserMask));
    const auto onePole = [](float f) { return 1.0f - std::exp(-3.1415927f * f); };
    m_lowCoefficient = onePole(m_lowFrequencyTarget.load(std::memory_order_relaxed));
    m_highCoefficient = onePole(m_highFrequencyTarget.load(std::memory_order_relaxed));
    m_diffusion = 0.75f * m_densityTarget.load(std::memory_order_relaxed);
    m_ambience = m_ambienceTarget.load(std::memory_order_relaxed);
}

float ReverbAlgoW2eco::renderSample(Channel& channel, float x) noexcept
{
    // Two diffusing allpasses.
    float u = x;
    for (std::size_t d = 0; d < 2; ++d) {
        float* ring = channel.diffusers[d].data();
        const float delayed = ring[(m_write - static_cast<unsigned int>(m_diffuserLength[d])) & m_diffuserMask];
        const float v = u + m_diffusion * delayed;
        ring[m_write & m_diffuserMask] = v + kDenorm;
        u = delayed - m_diffusion * v;
    }
    std::array<float, kLines> taps;
    float sum = 0.0f;
    for (std::size_t k = 0; k < kLines; ++k) {
        const Line& line = m_lines[k];
        const float r = channel.lines[k].data()[(m_write - static_cast<unsigned int>(line.length)) & m_lineMask];
        float& low = channel.low[k];
        float& high = channel.high[k];
        low += m_lowCoefficient * (r - low) + kDenorm;
        high += m_highCoefficient * (r - high) + kDenorm;
        const float damped = line.gainLow * low + line.gainMid * (high - low) + line.gainHigh * (r - high);
        taps[k] = damped;
        sum += damped;
    }
    // Householder feedback: every line hears all others.
    const float feedback = sum * (2.0f / kLines);
    for (std::size_t k = 0; k < kLines; ++k)
        channel.lines[k].data()[m_write & m_lineMask] = taps[k] - feedback + 0.5f * u;
    return sum * 0.3f + m_ambience * 0.5f * u;
}

void ReverbAlgoW2eco::render(float* left, float* right, long frames) noexcept
{
    if (changePending())
        applyTargets();
    for (long i = 0; i < frames; ++i) {
        left[i] = renderSample(m_channels[0], left[i]);
        right[i] = renderSample(m_channels[1], right[i]);
        m_write = (m_write + 1) & m_lineMask;
    }
}
