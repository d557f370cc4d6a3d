#include "playback/dsp/buffersourcedsp.h"

#include <algorithm>
#include <cstring>

namespace ulvo
{

BufferSourceDsp::BufferSourceDsp(std::vector<float> left, std::vector<float> right)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_length(std::min(m_left.size(), m_right.size()))
{
}

BufferSourceDsp::~BufferSourceDsp() = default;

void BufferSourceDsp::audio(
    unsigned int, float**, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (!out || numOut < 2 || !out[0] || !out[1])
        return;
    const std::size_t position = m_position.load(std::memory_order_relaxed);
    const std::size_t available = position < m_length ? std::min<std::size_t>(frames, m_length - position) : 0;
    const float* sources[2] = { m_left.data(), m_right.data() };
    for (int c = 0; c < 2; ++c) {
        float* o = out[c] + offset;
        if (available > 0)
            std::memcpy(o, sources[c] + position, sizeof(float) * available);
        std::memset(o + available, 0, sizeof(float) * (frames - available));
    }
    m_position.store(position + available, std::memory_order_relaxed);
}

} // namespace ulvo
