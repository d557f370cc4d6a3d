#pragma once
// The RMS level of a stretch of samples.

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{

// Of v[from, to); 0 for an empty stretch, NaN for one that runs past the
// end (which no comparison then passes).
inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    if (to > v.size())
        return std::nan("");
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

} // namespace testsupport
