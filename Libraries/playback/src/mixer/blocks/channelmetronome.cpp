#include "playback/mixer/blocks/channelmetronome.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>

namespace
{

// A setting from outside: finite and within 0..1, or refused.
bool setting(float x, float& out) noexcept
{
    if (!std::isfinite(x))
        return false;
    out = std::clamp(x, 0.0f, 1.0f);
    return true;
}

} // namespace

ChannelMetronome::ChannelMetronome() = default;

ChannelMetronome::~ChannelMetronome() = default;

void ChannelMetronome::setLevel(float x) noexcept
{
    if (std::isfinite(x))
        m_level.store(x * x, std::memory_order_relaxed);
}

void ChannelMetronome::setAccent(float x) noexcept
{
    if (std::isfinite(x))
        m_accent.store(0.7f * x, std::memory_order_relaxed);
}

void ChannelMetronome::setDecay(float x) noexcept
{
    float v = 0.0f;
    if (!setting(x, v))
        return;
    m_decaySetting.store(v, std::memory_order_relaxed);
    if (prepared())
        updateDecay();
}

void ChannelMetronome::setPitch(float x) noexcept
{
    float v = 0.0f;
    if (!setting(x, v))
        return;
    m_pitchSetting.store(v, std::memory_order_relaxed);
    if (prepared())
        updatePitch();
}

void ChannelMetronome::setAccentPitch(float x) noexcept
{
    float v = 0.0f;
    if (!setting(x, v))
        return;
    m_accentPitchSetting.store(v, std::memory_order_relaxed);
    m_accentHalfPeriod.store(
        std::exp(-1.3863f * v) * m_halfPeriod.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void ChannelMetronome::updateDecay() noexcept
{
    const float rate = sampleRate();
    if (!(rate > 0.0f))
        return;
    const float x = m_decaySetting.load(std::memory_order_relaxed);
    m_decayFactor.store(std::exp(-std::exp(7.0f - 4.5f * x) / rate), std::memory_order_relaxed);
}

void ChannelMetronome::updatePitch() noexcept
{
    const float rate = sampleRate();
    if (!(rate > 0.0f))
        return;
    const float half = rate / (250.0f * std::exp(2.7725887f * m_pitchSetting.load(std::memory_order_relaxed)));
    m_halfPeriod.store(half, std::memory_order_relaxed);
    m_accentHalfPeriod.store(
        half * std::exp(-1.3863f * m_accentPitchSetting.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

bool ChannelMetronome::reset(qkStreamInfo* info)
{
    const bool ok = SyncableDspChain::reset(info);
    if (streamInfo()) {
        updateDecay();
        updatePitch();
    }
    return ok;
}

void ChannelMetronome::continueClick(float** out, long from, unsigned int frames) noexcept
{
    const float decay = m_decayFactor.load(std::memory_order_relaxed);
    float* left = out[0] + from;
    float* right = out[1] + from;
    for (unsigned int i = 0; i < frames && std::fabs(m_value) > kSilentLevel; ++i) {
        m_countdown -= 1.0f;
        if (m_countdown < 0.0f) {
            m_value = -m_value;
            m_countdown += m_currentHalfPeriod;
        }
        m_value *= decay;
        left[i] += m_value;
        right[i] += m_value;
    }
}

void ChannelMetronome::audio(
    unsigned int, float**, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (!enabled() || !out || numOut < 2 || frames == 0)
        return;
    const float level = m_level.load(std::memory_order_relaxed);
    if (level < kSilentLevel) {
        m_value = 0.0f;
        return;
    }
    const qkStreamInfo* const info = streamInfo();
    if (!info)
        return;
    const double framesPerBeat = info->getFramesPerBeat();
    const double t = 2.0 * (info->getCurrentBeat() - info->getReferenceBeat() - info->getBeatsPerFrame());
    if (!std::isfinite(t) || !std::isfinite(framesPerBeat) || std::fabs(t) > 1e15) {
        continueClick(out, offset, frames);
        return;
    }
    const auto i = static_cast<long long>(t);
    const double f = t - static_cast<double>(i);
    const long long n = f >= 0.0 ? i + 1 : i;
    const double fraction = f < 0.0 ? f + 1.0 : f;
    const double distance = std::trunc(framesPerBeat * (1.0 - fraction) * 0.5);
    const long long every = std::max(1LL, static_cast<long long>(8.0 / info->getSignatureDenominator()));
    const bool due = n % every == 0;
    if (!due || !(distance <= static_cast<double>(frames)) || distance < 0.0) {
        continueClick(out, offset, frames);
        return;
    }
    const auto d = static_cast<unsigned int>(distance);
    continueClick(out, offset, d);
    const long long bar
        = std::max(1LL, static_cast<long long>(info->getSignatureNominator() / info->getSignatureDenominator() * 8.0));
    const long long m = n % bar;
    const float accent = m_accent.load(std::memory_order_relaxed);
    if (m != 0) {
        m_currentHalfPeriod = m_halfPeriod.load(std::memory_order_relaxed);
        m_value = (1.0f - accent) * level;
    } else {
        m_currentHalfPeriod = m_accentHalfPeriod.load(std::memory_order_relaxed);
        m_value = (1.0f + accent) * level;
    }
    m_countdown = m_currentHalfPeriod;
    continueClick(out, offset + static_cast<long>(d), frames - d);
}
