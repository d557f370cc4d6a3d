#include "legacy/waveform.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Legacy
{

namespace
{

constexpr std::uint64_t kChunk = 49;

// Division by 32768 truncating toward zero, as the filters need it.
inline std::int64_t scale(std::int64_t v)
{
    return v / 32768;
}

// Decoded samples normally lie in -1..1; a NaN or a wild value must not make
// the conversion to an integer undefined (nor leave the range in which the
// four-lane filters below are exact).
constexpr float kLimit = 16.0f;

inline std::int64_t toFixed(float s)
{
    if (!(s == s))
        return 0;
    s = std::clamp(s, -kLimit, kLimit);
    return static_cast<std::int64_t>(s * 16383.0f);
}

#if defined(__x86_64__)
// Four chunks of 49 samples (at base, base + 49, + 98, + 147) filtered side by
// side in the lanes of double vectors; their peaks, shifted as the chunk
// filter shifts them, are added to sums. The values stay below 2^40, so every
// product and sum is exact and truncation gives the integer filter's results.
#define ULVO_K(v) _mm256_set1_pd((v) / 32768.0)
#define ULVO_TRUNC(v) _mm256_round_pd((v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)
__attribute__((target("avx2"))) void fourChunks(const float* base, std::uint64_t sums[4])
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128 lo = _mm_set1_ps(-kLimit), hi = _mm_set1_ps(kLimit), gain = _mm_set1_ps(16383.0f);
    __m256d x1 = _mm256_setzero_pd(), x2 = x1, l1 = x1, l2 = x1, h1 = x1, h2 = x1, m1 = x1, m2 = x1, t1 = x1, t2 = x1;
    __m256d pl = x1, pm = x1, pt = x1, px = x1;
    for (int i = 0; i < 49; ++i) {
        __m128 s = _mm_setr_ps(base[i], base[49 + i], base[98 + i], base[147 + i]);
        s = _mm_and_ps(s, _mm_cmpeq_ps(s, s)); // a NaN is 0
        s = _mm_min_ps(_mm_max_ps(s, lo), hi);
        const __m256d x = ULVO_TRUNC(_mm256_cvtps_pd(_mm_mul_ps(s, gain)));
        const __m256d x12 = _mm256_add_pd(x1, x1);
        const __m256d d = _mm256_add_pd(_mm256_sub_pd(x, x12), x2);
        const __m256d sum = _mm256_add_pd(_mm256_add_pd(x, x12), x2);
        const __m256d fl = _mm256_sub_pd(_mm256_mul_pd(ULVO_K(61904), l1), _mm256_mul_pd(ULVO_K(29236), l2));
        const __m256d fh = _mm256_sub_pd(_mm256_mul_pd(ULVO_K(61904), h1), _mm256_mul_pd(ULVO_K(29236), h2));
        const __m256d fm = _mm256_sub_pd(_mm256_mul_pd(ULVO_K(45542), m1), _mm256_mul_pd(ULVO_K(15824), m2));
        const __m256d ft = _mm256_sub_pd(_mm256_mul_pd(ULVO_K(45542), t1), _mm256_mul_pd(ULVO_K(15824), t2));
        const __m256d l = ULVO_TRUNC(_mm256_add_pd(_mm256_mul_pd(ULVO_K(25), sum), fl));
        const __m256d h = ULVO_TRUNC(_mm256_add_pd(_mm256_mul_pd(ULVO_K(30977), d), fh));
        const __m256d hm = _mm256_add_pd(_mm256_mul_pd(ULVO_K(1525), h1), _mm256_mul_pd(ULVO_K(763), h2));
        const __m256d m = ULVO_TRUNC(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ULVO_K(762), h), hm), fm));
        const __m256d t = ULVO_TRUNC(
            _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(ULVO_K(23533), d), _mm256_mul_pd(ULVO_K(1), x1)), ft));
        pl = _mm256_max_pd(pl, _mm256_and_pd(l, absMask));
        pm = _mm256_max_pd(pm, _mm256_and_pd(m, absMask));
        pt = _mm256_max_pd(pt, _mm256_and_pd(t, absMask));
        px = _mm256_max_pd(px, _mm256_and_pd(x, absMask));
        x2 = x1, x1 = x;
        l2 = l1, l1 = l;
        h2 = h1, h1 = h;
        m2 = m1, m1 = m;
        t2 = t1, t1 = t;
    }
    double peaks[4][4];
    _mm256_storeu_pd(peaks[0], pl);
    _mm256_storeu_pd(peaks[1], pm);
    _mm256_storeu_pd(peaks[2], pt);
    _mm256_storeu_pd(peaks[3], px);
    for (int j = 0; j < 4; ++j)
        for (int lane = 0; lane < 4; ++lane)
            sums[j] += static_cast<std::uint64_t>(peaks[j][lane]) >> 7;
}
#undef ULVO_K
#undef ULVO_TRUNC

bool haveFourLanes()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
void fourChunks(const float*, std::uint64_t*) { }
bool haveFourLanes()
{
    return false;
}
#endif

} // namespace

void Waveform::calculateWaveformChunk(const float* samples, std::uint64_t out[4], std::uint64_t count)
{
    std::int64_t x1 = 0, x2 = 0;
    std::int64_t l1 = 0, l2 = 0, h1 = 0, h2 = 0, m1 = 0, m2 = 0, t1 = 0, t2 = 0;
    std::int64_t pl = 0, pm = 0, pt = 0, px = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::int64_t x = toFixed(samples[i]);
        const std::int64_t l = scale(25 * x + 50 * x1 + 25 * x2 + 61904 * l1 - 29236 * l2);
        const std::int64_t h = scale(30977 * x - 61954 * x1 + 30977 * x2 + 61904 * h1 - 29236 * h2);
        const std::int64_t m = scale(762 * h + 1525 * h1 + 763 * h2 + 45542 * m1 - 15824 * m2);
        const std::int64_t t = scale(23533 * x - 47067 * x1 + 23533 * x2 + 45542 * t1 - 15824 * t2);
        pl = std::max(pl, l < 0 ? -l : l);
        pm = std::max(pm, m < 0 ? -m : m);
        pt = std::max(pt, t < 0 ? -t : t);
        px = std::max(px, x < 0 ? -x : x);
        x2 = x1, x1 = x;
        l2 = l1, l1 = l;
        h2 = h1, h1 = h;
        m2 = m1, m1 = m;
        t2 = t1, t1 = t;
    }
    out[0] = static_cast<std::uint64_t>(pl) >> 7;
    out[1] = static_cast<std::uint64_t>(pm) >> 7;
    out[2] = static_cast<std::uint64_t>(pt) >> 7;
    out[3] = static_cast<std::uint64_t>(px) >> 7;
}

void Waveform::processWaveformBuffer(const float* samples, std::uint64_t point, std::uint64_t count)
{
    if (point >= kPoints)
        return;
    std::uint64_t sums[4] = {};
    std::uint64_t chunks = 0;
    if (samples && static_cast<std::int64_t>(count) > 0) {
        // Every chunk but the last has 49 samples; four of them at a time go
        // through the lanes where the processor has them.
        std::uint64_t at = 0;
        if (haveFourLanes()) {
            const std::uint64_t full = (count - 1) / kChunk;
            for (std::uint64_t c = 0; c + 4 <= full; c += 4) {
                fourChunks(samples + at, sums);
                chunks += 4;
                at += 4 * kChunk;
            }
        }
        while (at < count) {
            const std::uint64_t n = count - at >= kChunk + 1 ? kChunk : count - at;
            std::uint64_t out[4];
            calculateWaveformChunk(samples + at, out, n);
            for (int j = 0; j < 4; ++j)
                sums[j] += out[j];
            ++chunks;
            at += n;
        }
    }
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint64_t value = chunks ? sums[j] / chunks : 0;
        m_buffers[j][point] = static_cast<std::int8_t>(std::min<std::uint64_t>(value, 127));
    }
}

} // namespace Legacy
