#pragma once
// An owned, zeroed float buffer of a main count plus some extra floats (room
// that interpolating readers may run into). Sized on the control side;
// clear() is for the rendering thread and allocates nothing.

#include <cstddef>
#include <vector>

class FloatBuffer
{
public:
    // count + extra floats, all 0; reallocates only when that total changes.
    void reset(std::size_t count, std::size_t extra = 0);
    void clear() noexcept;
    // The first `count` floats only (at most all of them).
    void clear(std::size_t count) noexcept;
    float* data() noexcept { return m_data.data(); }
    const float* data() const noexcept { return m_data.data(); }
    // The main count (without the extra floats).
    std::size_t count() const noexcept { return m_count; }

private:
    std::vector<float> m_data;
    std::size_t m_count = 0;
};
