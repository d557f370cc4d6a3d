#pragma once
// What the audio devices offer: the sample rates of a device's rate ranges
// (the candidate rates strictly inside a range, and its ends), the buffer
// sizes of a frame-size range (powers of two from 32 to 8192), and the bounds
// on values that come from the system.

#include <cstddef>
#include <utility>
#include <vector>

namespace ulvoAudio
{

// The sizes offered when a range allows them.
inline constexpr unsigned kBufferSizeCandidates[] = { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 };
inline constexpr unsigned kSmallestBufferSize = 32;
inline constexpr unsigned kLargestBufferSize = 8192;
// Channels of one direction a device may report; more are not used.
inline constexpr int kMaxChannels = 256;
// Rates a device may report; others are not offered.
inline constexpr unsigned kLowestSampleRate = 8000;
inline constexpr unsigned kHighestSampleRate = 768000;
// Rates of one device.
inline constexpr std::size_t kMaxSampleRates = 64;

// One (minimum, maximum) range in Hz per entry, merged into one ascending
// list without duplicates; ends are truncated toward zero.
std::vector<unsigned> sampleRatesFromRanges(const std::vector<std::pair<double, double>>& ranges);

// The candidates inside [minimum, maximum] (truncated toward zero), ascending;
// `largest` grows to the largest of them and never shrinks.
std::vector<unsigned> bufferSizesFromRange(double minimum, double maximum, unsigned& largest);

// A list of rates from the system, sorted, without duplicates and without
// values outside [kLowestSampleRate, kHighestSampleRate], at most
// kMaxSampleRates of them.
std::vector<unsigned> boundedSampleRates(std::vector<unsigned> rates);

// The values in both ascending lists.
std::vector<unsigned> commonValues(const std::vector<unsigned>& a, const std::vector<unsigned>& b);

bool contains(const std::vector<unsigned>& values, unsigned value);

} // namespace ulvoAudio
