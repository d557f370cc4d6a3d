#include "soundengine/dsp/floatbuffer.h"

#include <algorithm>

void FloatBuffer::reset(std::size_t count, std::size_t extra)
{
    const std::size_t total = count + extra;
    if (total == 0)
        return;
    if (total != m_data.size())
        std::vector<float>(total, 0.0f).swap(m_data);
    else
        clear();
    m_count = count;
    m_extra = extra;
}

void FloatBuffer::clear() noexcept
{
    std::fill(m_data.begin(), m_data.end(), 0.0f);
}

void FloatBuffer::clear(std::size_t count) noexcept
{
    std::fill(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_data.size())), 0.0f);
}
