#include "soundengine/dsp/analysis/fft.h"

#include <algorithm>
#include <cmath>

namespace
{

bool isPowerOfTwo(int n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

bool FFT(float* data, int n, bool inverse) noexcept
{
    if (n <= 0)
        return true;
    if (!isPowerOfTwo(n))
        return false;
    const int floats = 2 * n;
    for (int i = 0, j = 0; i < n; ++i) {
        if (j > i) {
            std::swap(data[2 * j], data[2 * i]);
            std::swap(data[2 * j + 1], data[2 * i + 1]);
        }
        int bit = n >> 1;
        while (bit > 0 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (int span = 2; span < floats; span *= 2) {
        const double theta = (inverse ? 2.0 * M_PI : -2.0 * M_PI) / span;
        const double sine = std::sin(theta);
        const double cosineLessOne = std::cos(theta) - 1.0;
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < span; m += 2) {
            for (int i = m; i < floats; i += 2 * span) {
                const int j = i + span;
                // Loaded once: the stores below may not be read back.
                const double xr = data[i], xi = data[i + 1], yr = data[j], yi = data[j + 1];
                const double tr = wr * yr - wi * yi;
                const double ti = wr * yi + wi * yr;
                data[j] = static_cast<float>(xr - tr);
                data[j + 1] = static_cast<float>(xi - ti);
                data[i] = static_cast<float>(xr + tr);
                data[i + 1] = static_cast<float>(xi + ti);
            }
            const double nextR = wr + wr * cosineLessOne - wi * sine;
            const double nextI = wi + wi * cosineLessOne + wr * sine;
            wr = nextR;
            wi = nextI;
        }
    }
    return true;
}

bool OverlapFFT::reset(int frameSize, int overlapCount)
{
    if (!isPowerOfTwo(frameSize) || frameSize < 2 || overlapCount < 1 || overlapCount > kMaxOverlap)
        return false;
    if (frameSize != m_frameSize) {
        m_frameSize = frameSize;
        m_window.resize(static_cast<std::size_t>(frameSize));
        const double scale = static_cast<double>(0.7071f) / std::sqrt(static_cast<double>(frameSize));
        for (int i = 0; i < frameSize; ++i)
            m_window[static_cast<std::size_t>(i)]
                = static_cast<float>((1.0 - std::cos(2.0 * M_PI * i / frameSize)) * scale);
        for (std::vector<float>& frame : m_frames)
            frame.resize(2 * static_cast<std::size_t>(frameSize));
    }
    m_overlapCount = overlapCount;
    for (int j = 0; j < kMaxOverlap; ++j) {
        std::fill(m_frames[j].begin(), m_frames[j].end(), 0.0f);
        m_framePosition[j] = j * frameSize / overlapCount;
    }
    return true;
}

void OverlapFFT::render(float** inputs, float** outputs, long count, long offset) noexcept
{
    if (m_frameSize == 0)
        return;
    const float* in = inputs[0] + offset;
    for (long n = 0; n < count; ++n) {
        const float x = in[n];
        float sum = 0.0f;
        for (int j = 0; j < m_overlapCount; ++j) {
            float* frame = m_frames[j].data();
            int k = m_framePosition[j];
            const float w = m_window[static_cast<std::size_t>(k)];
            sum += frame[2 * k] * w;
            frame[2 * k] = x * w;
            frame[2 * k + 1] = 0.0f;
            if (++k == m_frameSize) {
                // The size was checked in reset: the transforms cannot refuse.
                (void)FFT(frame, m_frameSize, false);
                processSpectrum(frame, m_frameSize);
                (void)FFT(frame, m_frameSize, true);
                k = 0;
            }
            m_framePosition[j] = k;
        }
        outputs[0][offset + n] = sum;
        outputs[1][offset + n] = sum;
    }
}
