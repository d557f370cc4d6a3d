#include "devices/audioformats.h"

#include "ulvo/formatting.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

namespace ulvoAudio
{

namespace
{

// A system's double as a rate: truncated toward zero, 0 for what is not one.
unsigned truncatedRate(double value)
{
    if (!std::isfinite(value) || value < 0.0)
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<unsigned>::max()))
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(value);
}

} // namespace

std::vector<unsigned> sampleRatesFromRanges(const std::vector<std::pair<double, double>>& ranges)
{
    std::set<unsigned> rates;
    const QList<int> candidates = ulvoUtils::audio::defaultSampleRates();
    for (const auto& [minimum, maximum] : ranges) {
        if (minimum != maximum)
            for (int candidate : candidates)
                if (static_cast<double>(candidate) > minimum && static_cast<double>(candidate) < maximum)
                    rates.insert(static_cast<unsigned>(candidate));
        rates.insert(truncatedRate(minimum));
        rates.insert(truncatedRate(maximum));
    }
    return { rates.begin(), rates.end() };
}

std::vector<unsigned> bufferSizesFromRange(double minimum, double maximum, unsigned& largest)
{
    const unsigned low = truncatedRate(minimum);
    const unsigned high = truncatedRate(maximum);
    std::vector<unsigned> sizes;
    for (unsigned candidate : kBufferSizeCandidates)
        if (low <= candidate && candidate <= high) {
            sizes.push_back(candidate);
            largest = std::max(largest, candidate);
        }
    return sizes;
}

std::vector<unsigned> boundedSampleRates(std::vector<unsigned> rates)
{
    rates.erase(std::remove_if(rates.begin(), rates.end(),
                    [](unsigned rate) { return rate < kLowestSampleRate || rate > kHighestSampleRate; }),
        rates.end());
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    if (rates.size() > kMaxSampleRates)
        rates.resize(kMaxSampleRates);
    return rates;
}

std::vector<unsigned> commonValues(const std::vector<unsigned>& a, const std::vector<unsigned>& b)
{
    std::vector<unsigned> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return common;
}

bool contains(const std::vector<unsigned>& values, unsigned value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace ulvoAudio
