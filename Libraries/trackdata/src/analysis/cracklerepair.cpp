#include "trackdata/analysis/cracklerepair.h"

#include <algorithm>
#include <cmath>

CrackleRepair::CrackleRepair(float sampleRate)
    : m_context(static_cast<std::size_t>(std::max(1.0, kContextSeconds * static_cast<double>(sampleRate))))
    , m_gap(static_cast<std::size_t>(std::max(1.0, kGapSeconds * static_cast<double>(sampleRate))))
    , m_longest(static_cast<std::size_t>(std::max(1.0, kLongestClickSeconds * static_cast<double>(sampleRate))))
    // Flagged steps this close belong to one click (a ringing impulse changes sign).
    , m_merge(std::max<std::size_t>(1, m_longest / 4))
    , m_rateSpan(static_cast<std::uint64_t>(std::max(1.0, kRateSeconds * static_cast<double>(sampleRate))))
    , m_leastRecent(static_cast<std::size_t>(kRateSeconds * kLeastClicksPerSecond))
{
}

namespace
{

// Whether a step can stand above kStepRatio times the mean of the `length`
// steps summing to `sum`: a test on products that is never false where the
// test on the rounded mean is true. The mean rounded to double, then to
// float, then multiplied by the ratio in float lies within 2^-22 of the
// exact product, and this test says no only to steps 2^-20 below it (and
// to none where a sum is not a number), so it settles almost every step of
// music without a division.
constexpr double kRatioBelow = static_cast<double>(CrackleRepair::kStepRatio) * (1.0 - 1.0 / 1048576.0);

inline bool mayStandAbove(float step, double sum, double length)
{
    return !(static_cast<double>(step) * length <= kRatioBelow * sum);
}

} // namespace

const float* CrackleRepair::process(const float* samples, std::uint64_t count)
{
    const auto n = static_cast<std::size_t>(count);
    if (n == 0) {
        m_out.clear();
        return samples;
    }
    // The steps of the history, then of the block: index h + i is sample i's.
    const std::size_t h = m_history.size();
    m_steps.resize(h + n);
    std::copy(m_history.begin(), m_history.end(), m_steps.begin());
    m_sums.resize(m_steps.size() + 1);
    m_sums[0] = 0.0;
    for (std::size_t k = 0; k < h; ++k)
        m_sums[k + 1] = m_sums[k] + static_cast<double>(m_steps[k]);
    float previous = m_last;
    float peak = m_peak;
    double sum = m_sums[h];
    for (std::size_t i = 0; i < n; ++i) {
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        const float step = std::abs(x - previous);
        m_steps[h + i] = step;
        sum += static_cast<double>(step);
        m_sums[h + i + 1] = sum;
        peak = std::max(peak, std::abs(x));
        previous = x;
    }
    m_peak = peak;
    const float leastStep = kLeastStep * std::clamp(m_peak / kLoudPeak, 1.0f / 251.0f, 1.0f);
    const auto mean = [this](std::size_t from, std::size_t to) {
        return to > from ? static_cast<float>((m_sums[to] - m_sums[from]) / static_cast<double>(to - from)) : 0.0f;
    };
    const std::size_t total = m_steps.size();
    // Steps are judged where the music after them is heard in full.
    const std::size_t judged = n > m_gap + m_context ? n - m_gap - m_context : 0;
    const auto isClickStep = [&](std::size_t i) {
        const std::size_t k = h + i;
        const float step = m_steps[k];
        if (!(step > leastStep))
            return false;
        const std::size_t beforeFrom = k >= m_gap + m_context ? k - m_gap - m_context : 0;
        const std::size_t beforeTo = k >= m_gap ? k - m_gap : 0;
        const std::size_t afterFrom = std::min(total, k + m_gap + 1);
        const std::size_t afterTo = std::min(total, k + m_gap + 1 + m_context);
        if (beforeTo > beforeFrom
            && !mayStandAbove(step, m_sums[beforeTo] - m_sums[beforeFrom], static_cast<double>(beforeTo - beforeFrom)))
            return false;
        if (afterTo > afterFrom
            && !mayStandAbove(step, m_sums[afterTo] - m_sums[afterFrom], static_cast<double>(afterTo - afterFrom)))
            return false;
        const float before = k >= m_gap ? mean(beforeFrom, beforeTo) : 0.0f;
        const float after = mean(afterFrom, afterTo);
        return step > kStepRatio * std::max(before, after);
    };
    // Most steps of music fall short of the music before them: told at
    // once, before the full test.
    const double context = static_cast<double>(m_context);
    const auto belowTheMusicBefore = [&](std::size_t i) {
        const std::size_t k = h + i;
        return k >= m_gap + m_context
            && !mayStandAbove(m_steps[k], m_sums[k - m_gap] - m_sums[k - m_gap - m_context], context);
    };
    // The block is copied out only once a click in it is bridged.
    bool copied = false;
    for (std::size_t i = 0; i < judged;) {
        if (belowTheMusicBefore(i) || !isClickStep(i)) {
            ++i;
            continue;
        }
        // The run of click steps, gaps shorter than m_merge bridged.
        std::size_t last = i;
        for (std::size_t j = i + 1; j < n && j <= last + m_merge; ++j)
            if (isClickStep(j))
                last = j;
        const bool click = last - i + 1 <= m_longest && last < judged && i > 0 && last + 1 < n;
        if (click) {
            const std::uint64_t at = m_position + i;
            while (!m_recent.empty() && m_recent.front() + m_rateSpan < at)
                m_recent.pop_front();
            m_recent.push_back(at);
        }
        if (click && m_recent.size() > m_leastRecent) {
            if (!copied) {
                m_out.assign(samples, samples + n);
                copied = true;
            }
            // The click's samples lie from the first step to before the
            // last: the line from the sample before it to the one after
            // (neither of which an earlier bridge changed).
            const float from = m_out[i - 1];
            const float to = m_out[last];
            const std::size_t span = last - i + 1;
            for (std::size_t j = i; j < last; ++j)
                m_out[j] = from + (to - from) * static_cast<float>(j - i + 1) / static_cast<float>(span);
            ++m_repaired;
        }
        i = last + 1;
    }
    // The last steps are the music before the next block.
    const std::size_t keep = std::min(total, m_gap + m_context);
    m_history.assign(m_steps.end() - static_cast<std::ptrdiff_t>(keep), m_steps.end());
    m_last = std::isfinite(samples[n - 1]) ? samples[n - 1] : 0.0f;
    m_position += n;
    return copied ? m_out.data() : samples;
}
