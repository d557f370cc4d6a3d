#include "playback/djfx/utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace djfx
{

void ValueSmoother::reset(float v) noexcept
{
    if (std::isnan(v))
        return;
    m_value = v;
    m_target = v;
    m_atTarget = true;
    m_step = &ValueSmoother::doNothing;
}

void ValueSmoother::setTarget(float t) noexcept
{
    if (std::isnan(t))
        return;
    m_target = t;
    calculateThreshold();
    m_atTarget = std::fabs(t - m_value) <= m_threshold;
    if (m_atTarget) {
        m_value = t;
        m_step = &ValueSmoother::doNothing;
    } else {
        m_step = &ValueSmoother::doSmooth;
    }
}

void ValueSmoother::calculateThreshold() noexcept
{
    const float neighbour = std::fabs(std::nextafter(m_target, 2.0f * m_target) - m_target);
    m_threshold = std::max(2.0f * neighbour, 0.01f * std::fabs(m_target - m_value));
}

bool ValueSmoother::shouldStopSmoothing() noexcept
{
    m_atTarget = m_threshold >= std::fabs(m_target - m_value);
    return m_atTarget;
}

void ValueSmoother::doSmooth() noexcept
{
    m_value = m_value + (m_target - m_value) * m_factor;
    if (shouldStopSmoothing()) {
        m_value = m_target;
        m_step = &ValueSmoother::doNothing;
    }
}

void ValueSmoother::setSampleRate(float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    m_sampleRate = sampleRate;
    calculateSmoothingFactor();
}

void ValueSmoother::setTimeConstant(std::chrono::milliseconds timeConstant) noexcept
{
    m_timeConstantMs = std::max<std::int64_t>(0, timeConstant.count());
    calculateSmoothingFactor();
}

void ValueSmoother::calculateSmoothingFactor() noexcept
{
    // A glide shorter than one sample is a jump: a factor above 1 would
    // overshoot and never settle.
    const float steps = static_cast<float>(m_timeConstantMs) / 1000.0f * m_sampleRate;
    m_factor = steps > 1.0f ? 1.0f / steps : 1.0f;
}

RingBuffer::RingBuffer()
    : m_left(new float[kCapacity]())
    , m_right(new float[kCapacity]())
{
}

RingBuffer::~RingBuffer() = default;

void RingBuffer::reset() noexcept
{
    std::fill_n(m_left.get(), kCapacity, 0.0f);
    std::fill_n(m_right.get(), kCapacity, 0.0f);
    m_position = 0;
}

void RingBuffer::write(float left, float right) noexcept
{
    if (m_position >= kCapacity)
        m_position = 0;
    m_left[m_position] = left;
    m_right[m_position] = right;
    ++m_position;
    if (m_position == kCapacity)
        m_position = 0;
}

void RingBuffer::writeBlock(float** in, std::size_t frames) noexcept
{
    if (frames == 0)
        return;
    std::size_t skip = 0;
    if (frames > kCapacity) {
        skip = frames - kCapacity;
        frames = kCapacity;
    }
    const float* left = in[0] + skip;
    const float* right = in[1] + skip;
    if (frames <= kCapacity - m_position) {
        std::memcpy(m_left.get() + m_position, left, frames * sizeof(float));
        std::memcpy(m_right.get() + m_position, right, frames * sizeof(float));
        m_position += frames;
    } else if (m_position == kCapacity) {
        std::memcpy(m_left.get(), left, frames * sizeof(float));
        std::memcpy(m_right.get(), right, frames * sizeof(float));
        m_position = frames;
    } else {
        const std::size_t tail = kCapacity - m_position;
        std::memcpy(m_left.get() + m_position, left, tail * sizeof(float));
        std::memcpy(m_right.get() + m_position, right, tail * sizeof(float));
        std::memcpy(m_left.get(), left + tail, (frames - tail) * sizeof(float));
        std::memcpy(m_right.get(), right + tail, (frames - tail) * sizeof(float));
        m_position = frames - tail;
    }
}

void RingBuffer::read(float& left, float& right, int offset) const noexcept
{
    constexpr auto kCap = static_cast<std::int64_t>(kCapacity);
    const std::int64_t d = std::clamp<std::int64_t>(offset, -(kCap - 1), 0);
    std::int64_t index = static_cast<std::int64_t>(m_position) - 1 + d;
    if (index < 0)
        index += kCap;
    left = m_left[static_cast<std::size_t>(index)];
    right = m_right[static_cast<std::size_t>(index)];
}

void RingBuffer::readAbs(float& left, float& right, int index) const noexcept
{
    constexpr auto kCap = static_cast<std::int64_t>(kCapacity);
    std::int64_t i = static_cast<std::int64_t>(index) % kCap;
    if (i < 0)
        i += kCap;
    left = m_left[static_cast<std::size_t>(i)];
    right = m_right[static_cast<std::size_t>(i)];
}

int timeMsToSamples(float ms, float sampleRate) noexcept
{
    const float samples = ms * 0.001f * sampleRate + 0.5f;
    if (std::isnan(samples))
        return 0;
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    return static_cast<int>(std::clamp(samples, -kLimit, kLimit));
}

float tempoToBeatLengthMs(float tempo, float beats) noexcept
{
    return beats * 60000.0f / tempo;
}

void nullBuffer(float** buffers, std::size_t frames) noexcept
{
    if (frames == 0)
        return;
    std::fill_n(buffers[0], frames, 0.0f);
    std::fill_n(buffers[1], frames, 0.0f);
}

void copyBuffer(float** source, float** destination, std::size_t frames) noexcept
{
    if (frames == 0)
        return;
    for (int c = 0; c < 2; ++c) {
        if (source[c] != destination[c])
            std::memmove(destination[c], source[c], frames * sizeof(float));
    }
}

std::size_t tableIndex(float x, std::size_t size) noexcept
{
    if (std::isnan(x) || size == 0)
        return 0;
    const float last = static_cast<float>(size - 1);
    return static_cast<std::size_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * last));
}

} // namespace djfx
