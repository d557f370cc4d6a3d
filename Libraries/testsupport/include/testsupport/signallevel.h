#pragma once
// The RMS level of a stretch of samples.

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{

// Of v[from, to); 0 for an empty stretch.
inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

} // namespace testsupport
