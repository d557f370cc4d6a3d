#pragma once
// The in-place radix-2 complex transform of the chord display and the
// spectral effects, and the overlapped-frame base those effects derive from:
// it cuts a mono input into Hann-windowed frames staggered by N / overlap,
// hands each full frame's spectrum to processSpectrum, transforms back and
// overlap-adds the windowed result (latency N; an unchanged spectrum at
// overlap 4 comes out 2.99994 times the input). Transforms and render
// allocate nothing; reset allocates (off the audio thread).

#include <memory>
#include <vector>

// n complex values as 2n interleaved floats (real, imaginary), unscaled in
// both directions (forward then inverse multiplies by n). False, and the
// data untouched, when n is not a power of two (n ≤ 0 does nothing).
[[nodiscard]] bool FFT(float* data, int n, bool inverse) noexcept;

class OverlapFFT
{
public:
    static constexpr int kMaxOverlap = 4;

    OverlapFFT() = default;
    virtual ~OverlapFFT() = default;
    OverlapFFT(const OverlapFFT&) = delete;
    OverlapFFT& operator=(const OverlapFFT&) = delete;

    // A frame size that is not a power of two (or below 2) or an overlap
    // outside 1..4 is refused: false, nothing changed. A new frame size
    // reallocates; every frame is zeroed and re-staggered.
    [[nodiscard]] bool reset(int frameSize, int overlapCount);
    // Input channel 0 from `offset`; the same result into output channels 0 and 1.
    void render(float** inputs, float** outputs, long count, long offset) noexcept;

    int frameSize() const noexcept { return m_frameSize; }
    int overlapCount() const noexcept { return m_overlapCount; }
    const float* window() const noexcept { return m_window.data(); }

protected:
    // The frame after the forward transform; may be changed in place.
    virtual void processSpectrum(float* spectrum, int frameSize) noexcept = 0;

private:
    int m_frameSize = 0;
    int m_overlapCount = 0;
    std::vector<float> m_window;
    std::vector<float> m_frames[kMaxOverlap];
    int m_framePosition[kMaxOverlap] = {};
};
