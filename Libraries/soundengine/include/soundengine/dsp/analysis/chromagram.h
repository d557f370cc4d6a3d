#pragma once
// A magnitude spectrum folded into pitch classes (C = 0 up to B = 11), and
// the key that six triad templates find in them. For the chord display.

class Chromagram
{
public:
    static constexpr int kMaxClasses = 12;
    // Below this the class expression turns negative: such bins are skipped.
    static constexpr double kLowestHz = 7.94;

    explicit Chromagram(int n = kMaxClasses);
    virtual ~Chromagram() = default;

    void clear() noexcept;
    float& operator[](int i) noexcept { return m_values[i]; }
    float operator[](int i) const noexcept { return m_values[i]; }
    int size() const noexcept { return m_n; }

    // Bins firstBin to lastBin (both included), bin k at k·binHz.
    void fromFFT(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept;
    // The same with the harmonic product m[k]·m[k/2]·m[k/4].
    void fromFFTwithHPS(const float* magnitudes, int firstBin, int lastBin, float binHz) noexcept;
    void normalize() noexcept;
    // Clears every class not strictly above both circular neighbours.
    void keepPeaksOnly() noexcept;
    // The key's root class, and whether it is minor; without a place for the
    // minor flag, (key + 3) mod 12.
    int key(bool* minor) const noexcept;

    // The class of a frequency; −1 below kLowestHz.
    static int classOf(double hz) noexcept;

private:
    template <typename Magnitude> void fold(int firstBin, int lastBin, float binHz, Magnitude magnitude) noexcept;

    int m_n = kMaxClasses;
    float m_values[kMaxClasses] = {};
};
