#include "soundengine/parts/effects/utility/oscilloscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Every rate up to this one fits the ring made at construction.
constexpr float kUsualTopRate = 192000.0f;

int ringFor(float rate)
{
    return std::max(1, static_cast<int>(rate * Oscilloscope::kSeconds));
}

std::int16_t saturated(float value) noexcept
{
    return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

} // namespace

Oscilloscope::Oscilloscope(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect({}, parent, info)
    , m_minimum(kMaxColumns)
    , m_maximum(kMaxColumns)
{
    prepare(std::max(sampleRate(), kUsualTopRate));
    reset(info);
}

Oscilloscope::~Oscilloscope() = default;

void Oscilloscope::prepare(float sampleRate)
{
    const int needed = ringFor(sampleRate);
    if (needed <= m_capacity)
        return;
    m_ring = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(needed));
    m_capacity = needed;
    m_length.store(std::min(m_length.load(std::memory_order_relaxed), m_capacity), std::memory_order_relaxed);
}

void Oscilloscope::reset(qkStreamInfo* info) noexcept
{
    // The stream's rate at every reset: the quarter second and the 20 ms follow it.
    ZqEffect::reset(info);
    const int length = std::min(ringFor(sampleRate()), m_capacity);
    for (int i = 0; i < length; ++i)
        m_ring[static_cast<std::size_t>(i)].store(0.0f, std::memory_order_relaxed);
    m_write.store(0, std::memory_order_relaxed);
    m_length.store(length, std::memory_order_relaxed);
    m_previous = 0.0f;
    m_trigger.store(0.0f, std::memory_order_relaxed);
}

void Oscilloscope::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    (void)out;
    (void)flags;
    const int length = m_length.load(std::memory_order_relaxed);
    if (length <= 0)
        return;
    const float* left = in[0] + offset;
    const float* right = in[1] + offset;
    int write = m_write.load(std::memory_order_relaxed);
    float trigger = m_trigger.load(std::memory_order_relaxed);
    for (long j = 0; j < frames; ++j) {
        const float s = left[j] + right[j];
        if (s > 0.0f && s * m_previous <= 0.0f)
            trigger = m_previous / (m_previous - s) + static_cast<float>(write);
        m_ring[static_cast<std::size_t>(write)].store(m_previous + s, std::memory_order_relaxed);
        if (++write >= length)
            write = 0;
        m_previous = s;
    }
    m_write.store(write, std::memory_order_relaxed);
    m_trigger.store(trigger, std::memory_order_relaxed);
}

bool Oscilloscope::setData(long id, const void* data, long size)
{
    if (id != 0 || size != static_cast<long>(sizeof(Request)) || !data)
        return false;
    Request request;
    std::memcpy(&request, data, sizeof request);
    if (request.columns > kMaxColumns || (request.columns > 0 && !request.pairs))
        return false;
    fill(request.columns, request.pairs);
    return true;
}

void Oscilloscope::fill(int columns, std::int16_t* pairs) noexcept
{
    m_walked = 0;
    const int length = m_length.load(std::memory_order_relaxed);
    if (columns < 1 || length <= 0)
        return;
    const float h = std::min(1.0f, static_cast<float>(columns) / (sampleRate() * 0.02f));
    int at = std::clamp(static_cast<int>(m_trigger.load(std::memory_order_relaxed)), 0, length - 1);
    float low = 10.0f, high = -10.0f, counter = 0.0f, g = 0.0f;
    int column = columns - 1;
    while (column >= 0) {
        const float v = m_ring[static_cast<std::size_t>(at)].load(std::memory_order_relaxed);
        ++m_walked;
        low = std::min(low, v);
        high = std::max(high, v);
        counter += h;
        if (counter >= 1.0f) {
            m_minimum[static_cast<std::size_t>(column)] = low;
            m_maximum[static_cast<std::size_t>(column)] = high;
            g = std::max({ g, -low, high });
            low = 10.0f;
            high = -10.0f;
            counter -= 1.0f;
            --column;
        }
        if (--at < 0)
            at = length - 1;
    }
    const float d = g > 1.0f ? 32760.0f / g : 34398.0f / (g + 0.05f);
    for (int c = 0; c < columns; ++c) {
        pairs[2 * c] = saturated(m_minimum[static_cast<std::size_t>(c)] * d);
        pairs[2 * c + 1] = saturated(m_maximum[static_cast<std::size_t>(c)] * d);
    }
}
