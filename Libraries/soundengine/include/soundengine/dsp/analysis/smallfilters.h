#pragma once
// Four small fixed filters of the synthesizers, effects and the pitch
// analysis: a two-branch allpass half-band decimator, the same allpass pair
// with a first-order warp (a matched lowpass/highpass split at any
// crossover), a 90-degree allpass pair for frequency shifting, and a
// reflection-coefficient lattice with linear-prediction analysis. Single
// precision except the warped lowpass (double). Processing allocates
// nothing; `LatticeFilter::setCoeffs` allocates and runs off the audio thread.

#include <vector>

// Decimation by two: DC gain 2 per input pair.
struct HalfBand5pole {
    float outA = 0.0f;
    float coefA = 0.155f;
    float stateA1 = 0.0f, stateA2 = 0.0f;
    float outB = 0.0f;
    float coefB = 0.6092f;
    float stateB1 = 0.0f, stateB2 = 0.0f;
    float previousInput = 0.0f;

    void init() noexcept { *this = HalfBand5pole(); }
    // One output for the input pair (x1 then x2).
    float decimate(float x1, float x2) noexcept;
};

// The allpass pair with a warp section; f in setFrequency is the crossover
// as a fraction of the Nyquist frequency (0.5: a quarter of the rate).
struct WarpedLowpass5pole {
    double u1 = 0.0, u2 = 0.0;
    double b1state = 0.0, b2state = 0.0;
    double a1state = 0.0, a2state = 0.0;
    double w1state = 0.0;
    double warp = 0.0;
    double branch1c1 = 0.0, branch1c2 = 0.0;
    double branch2c1 = 0.0, branch2c2 = 0.0;
    double inputOffset = -1e-10;
    double prototype1 = 0.1489, prototype2 = 0.6017;

    WarpedLowpass5pole() noexcept { init(); }
    void init() noexcept;
    void setFrequency(float f) noexcept;
    // One sample: the lowpass output, and the highpass one when asked for.
    double process(double x, double* highpass = nullptr) noexcept;
};

// Two chains of six allpass sections in z² whose outputs are in quadrature.
struct HilbertFilter {
    static constexpr int kSections = 6;
    struct Section {
        float y1 = 0.0f, y2 = 0.0f;
    };
    float x1 = 0.0f, x2 = 0.0f;
    Section chainA[kSections];
    Section chainB[kSections];
    float signPattern[4] = { 1.0f, -1.0f, -1.0f, 1.0f };
    float outB = 0.0f, outA = 0.0f;
    float antiDenormal = -1e-10f;
    float coefficientsA[kSections] = { 0.063835949f, 0.42210123f, 0.73875016f, 0.89827627f, 0.96340972f, 0.98931813f };
    float coefficientsB[kSections] = { 0.22562177f, 0.60083312f, 0.83503032f, 0.93838328f, 0.97909510f, 0.99672395f };

    void init() noexcept { *this = HilbertFilter(); }
    // One sample: sets outA and outB.
    void process(float x) noexcept;

private:
    float previousChainB = 0.0f;
};

// A lattice over interleaved channels (one state set each): `render` the
// all-pole synthesis, `renderInverse` the all-zero analysis; the inverse then
// the forward with the same coefficients and gain 1 is the identity.
class LatticeFilter
{
public:
    // The largest order the coefficient analysis takes (its scratch lives on the stack).
    static constexpr long kMaxAnalysisOrder = 128;

    LatticeFilter() = default;
    // Keeps the coefficient and gain arrays (owned by the caller, who keeps
    // them alive). The state is reallocated when the order changes or the
    // channels would not fit it; off the audio thread.
    void setCoeffs(float* coefficients, long order, float* gain, long channels);
    void reset() noexcept;
    void render(float* samples, long count, long stride) noexcept;
    void renderInverse(float* samples, long count, long stride) noexcept;
    // Reflection coefficients of `audio` (autocorrelation, then the
    // Levinson recursion); answers the prediction error's root, 0 when it
    // falls below 1e-20 or the order is above kMaxAnalysisOrder.
    float audio2coeffs(float* coefficientsOut, long order, const float* audio, long length) const noexcept;
    float autocorr2coeffs(float* coefficientsOut, long order, const float* autocorrelation) const noexcept;

    long channels() const noexcept { return m_channels; }
    long order() const noexcept { return m_order; }

private:
    float* stateSet() noexcept;

    long m_channels = 1;
    long m_currentChannel = 0;
    long m_order = 0;
    float* m_gain = nullptr;
    float* m_coefficients = nullptr;
    // m_channels sets of order + 1 synthesis states.
    std::vector<float> m_state;
};
