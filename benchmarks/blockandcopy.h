#pragma once
// A block of samples and the place its copy goes, in one buffer, the copy
// half a page off the block's page offset. Two allocations of their own can
// land a whole number of pages and a few bytes apart: the processor then
// takes each load of a copy for one that hangs on the store just before it,
// and a memcpy between them runs up to 20 times slower, depending on what
// the benchmarks before it left on the heap. A reference copy must not.

#include <cstddef>
#include <vector>

namespace bench
{

class BlockAndCopy
{
public:
    explicit BlockAndCopy(std::size_t samples, float value = 0.0f)
        : m_offset(copyOffset(samples))
        , m_buffer(m_offset + samples, value)
    {
    }

    float* block() noexcept { return m_buffer.data(); }
    float* copy() noexcept { return m_buffer.data() + m_offset; }

private:
    static constexpr std::size_t kPage = 4096 / sizeof(float);
    static std::size_t copyOffset(std::size_t samples) { return (samples + kPage - 1) / kPage * kPage + kPage / 2; }

    std::size_t m_offset;
    std::vector<float> m_buffer;
};

} // namespace bench
