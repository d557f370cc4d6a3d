#include "soundengine/dsp/linbli.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

double sinc(double x)
{
    return std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

enum class Window { Hann, Blackman };

// A windowed sinc of `cutoff` (a fraction of the Nyquist frequency), `points`
// long at 64 points per sample, centred on `centre` (in points).
std::vector<double> windowedSinc(int points, double centre, double halfWidth, double cutoff, Window kind)
{
    std::vector<double> h(static_cast<std::size_t>(points));
    for (int e = 0; e < points; ++e) {
        const double d = (static_cast<double>(e) - centre) / 64.0;
        const double u = (static_cast<double>(e) - centre) / halfWidth;
        const double hann = 0.5 + 0.5 * std::cos(kPi * u);
        const double blackman = 0.42 + 0.5 * std::cos(kPi * u) + 0.08 * std::cos(2.0 * kPi * u);
        const double window = std::fabs(u) >= 1.0 ? 0.0 : kind == Window::Hann ? hann : blackman;
        h[static_cast<std::size_t>(e)] = cutoff * sinc(cutoff * d) * window;
    }
    return h;
}

// Scales every phase (the entries p, p + 64, …) to sum to `area`: an impulse
// then adds the same total wherever between two samples it falls.
void normalisePhases(std::vector<double>& h, double area)
{
    for (std::size_t p = 0; p < 64; ++p) {
        double sum = 0.0;
        for (std::size_t e = p; e < h.size(); e += 64)
            sum += h[e];
        for (std::size_t e = p; e < h.size(); e += 64)
            h[e] *= area / sum;
    }
}

// The linear-phase impulse at its 17 whole samples (entries 0, 64, ..., 1024).
constexpr double kLinearSamples[17] = { 0.0, -0.006548, -0.015417, 0.02656, -0.0433, 0.061997, -0.079669, 0.09515,
    0.908135, 0.080568, -0.073799, 0.059379, -0.042324, 0.026421, -0.015745, -0.00629, 0.0 };

// The linear-phase impulse through its whole samples: they are interpolated
// band-limited (a Lanczos kernel of 12 samples), the second half is mirrored
// onto the first (entry n = entry 1023 - n, the peak 0.908135 at 511 and
// 512), the whole samples and their mirror images take the values exactly,
// the first and last sample fade in and out, and every phase but those two
// is scaled to sum to 0.97511 (theirs sum to 0.975118).
std::vector<double> linearPhaseImpulse()
{
    constexpr int kPoints = 1024;
    constexpr double kKernel = 12.0;
    std::vector<double> through(static_cast<std::size_t>(kPoints));
    for (int e = 0; e < kPoints; ++e) {
        const double x = static_cast<double>(e) / 64.0;
        double sum = 0.0;
        for (int t = 0; t < 17; ++t) {
            const double d = x - t;
            if (std::fabs(d) < kKernel)
                sum += kLinearSamples[t] * sinc(d) * sinc(d / kKernel);
        }
        through[static_cast<std::size_t>(e)] = sum;
    }
    std::vector<double> h(static_cast<std::size_t>(kPoints));
    for (int e = 0; e < kPoints; ++e)
        h[static_cast<std::size_t>(e)] = through[static_cast<std::size_t>(std::max(e, kPoints - 1 - e))];
    // The whole samples exactly, and their mirror images.
    for (int t = 1; t < 16; ++t) {
        h[static_cast<std::size_t>(64 * t)] = kLinearSamples[t];
        h[static_cast<std::size_t>(kPoints - 1 - 64 * t)] = kLinearSamples[t];
    }
    // Up to the first whole sample's mirror image (entry 63), left as it is.
    for (int e = 0; e < 63; ++e) {
        const double fade = std::pow(std::sin(kPi * e / 126.0), 2.0);
        h[static_cast<std::size_t>(e)] *= fade;
        h[static_cast<std::size_t>(kPoints - 1 - e)] *= fade;
    }
    for (std::size_t p = 1; p < 63; ++p) {
        double sum = 0.0;
        for (std::size_t e = p; e < h.size(); e += 64)
            sum += h[e];
        for (std::size_t e = p; e < h.size(); e += 64)
            h[e] *= 0.97511 / sum;
    }
    return h;
}

void fft(std::vector<std::complex<double>>& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * kPi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse) {
        for (std::complex<double>& x : a)
            x /= static_cast<double>(n);
    }
}

// The minimum-phase impulse of the same magnitude response as a linear-phase
// windowed sinc, by the folded real cepstrum; faded out over its last sample.
// The prototype is a Blackman-windowed sinc whose cut-off puts the peak at
// 0.80685, entry 199 (3.1 samples in).
std::vector<double> minimumPhaseImpulse()
{
    constexpr int kPoints = 2048;
    constexpr std::size_t kFft = 16384;
    const std::vector<double> linear = windowedSinc(kPoints, 1023.5, 1023.5, 1.0005, Window::Blackman);
    std::vector<std::complex<double>> spectrum(kFft);
    std::copy(linear.begin(), linear.end(), spectrum.begin());
    fft(spectrum, false);
    for (std::complex<double>& x : spectrum)
        x = std::log(std::max(std::abs(x), 1e-9));
    fft(spectrum, true);
    // Fold the cepstrum onto its causal half.
    for (std::size_t i = 1; i < kFft / 2; ++i) {
        spectrum[i] = 2.0 * spectrum[i].real();
        spectrum[kFft - i] = 0.0;
    }
    spectrum[0] = spectrum[0].real();
    spectrum[kFft / 2] = spectrum[kFft / 2].real();
    fft(spectrum, false);
    for (std::complex<double>& x : spectrum)
        x = std::exp(x);
    fft(spectrum, true);
    std::vector<double> h(static_cast<std::size_t>(kPoints));
    for (int e = 0; e < kPoints; ++e) {
        const double fade = e < kPoints - 64 ? 1.0 : 0.5 + 0.5 * std::cos(kPi * (e - (kPoints - 64)) / 64.0);
        h[static_cast<std::size_t>(e)] = spectrum[static_cast<std::size_t>(e)].real() * fade;
    }
    normalisePhases(h, 1.0);
    return h;
}

template <typename Table> Table toTable(const std::vector<double>& h)
{
    Table t {};
    for (std::size_t e = 0; e < h.size() && e < t.size(); ++e)
        t[e] = static_cast<float>(h[e]);
    return t;
}

} // namespace

const LinBli::Table& LinBli::table()
{
    static const Table t = toTable<Table>(linearPhaseImpulse());
    return t;
}

const MinBli::Table& MinBli::table()
{
    static const Table t = toTable<Table>(minimumPhaseImpulse());
    return t;
}
