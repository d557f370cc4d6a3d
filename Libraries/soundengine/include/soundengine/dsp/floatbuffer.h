#pragma once
// An owned, zeroed float buffer of a main count plus some extra floats (room
// that interpolating readers may run into), for delay lines and work blocks.
// Sized on the control side; clear() is for the rendering thread and
// allocates nothing.

#include <cstddef>
#include <vector>

class FloatBuffer
{
public:
    // Holds count + extra floats, all 0. It reallocates only when that total
    // changes; the counts always become the ones given, so an owner reading
    // "main count + its spare floats" never reads past the end. A total of 0
    // leaves the buffer as it is (neither freed nor cleared).
    void reset(std::size_t count, std::size_t extra = 0);
    void clear() noexcept;
    // The first `count` floats only (at most all of them).
    void clear(std::size_t count) noexcept;
    // Null until the first reset with a total above 0.
    float* data() noexcept { return m_data.empty() ? nullptr : m_data.data(); }
    const float* data() const noexcept { return m_data.empty() ? nullptr : m_data.data(); }
    // The main count (without the extra floats) and the extra floats.
    std::size_t count() const noexcept { return m_count; }
    std::size_t extraCount() const noexcept { return m_extra; }
    // Every float held.
    std::size_t size() const noexcept { return m_data.size(); }

private:
    std::vector<float> m_data;
    std::size_t m_count = 0;
    std::size_t m_extra = 0;
};
