#include "signals.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>

namespace fxrender
{

namespace
{
Stereo silence(std::size_t frames)
{
    return Stereo { std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f) };
}

double goertzel(const std::vector<float>& x, std::size_t from, std::size_t count, double hz, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s = static_cast<double>(x[i]) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}
} // namespace

std::optional<Stereo> generate(const QString& spec, std::size_t frames, double rate, QString& error)
{
    const QStringList parts = spec.split(':');
    const QString kind = parts.value(0);
    Stereo s = silence(frames);
    bool ok = true;
    if (kind == "silence" && parts.size() == 1)
        return s;
    if (kind == "impulse" && parts.size() <= 2) {
        const double at = parts.size() == 2 ? parts[1].toDouble(&ok) : 0.0;
        const double frame = std::round(at * rate);
        if (!ok || !(frame >= 0.0) || frame >= static_cast<double>(frames)) {
            error = "the impulse must lie inside the rendered time: " + spec;
            return std::nullopt;
        }
        s.left[static_cast<std::size_t>(frame)] = 1.0f;
        s.right[static_cast<std::size_t>(frame)] = 1.0f;
        return s;
    }
    if (kind == "sine" && parts.size() == 3) {
        bool okDb = true;
        const double hz = parts[1].toDouble(&ok);
        const double db = parts[2].toDouble(&okDb);
        if (!ok || !okDb || !(hz > 0.0) || hz >= rate / 2 || !(db <= 0.0) || db < -200.0) {
            error = "a sine needs a frequency below half the rate and a level of 0 dBFS or less: " + spec;
            return std::nullopt;
        }
        const double amplitude = std::pow(10.0, db / 20.0);
        for (std::size_t i = 0; i < frames; ++i)
            s.left[i] = s.right[i]
                = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        return s;
    }
    if (kind == "sweep" && parts.size() == 1) {
        // Logarithmic, 20 Hz to 20 kHz (or half the rate) over the whole time, −6 dBFS.
        const double f0 = 20.0;
        const double f1 = std::min(20000.0, 0.45 * rate);
        const double seconds = static_cast<double>(frames) / rate;
        const double k = std::log(f1 / f0);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double phase = 2.0 * M_PI * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0);
            s.left[i] = s.right[i] = static_cast<float>(0.5 * std::sin(phase));
        }
        return s;
    }
    if (kind == "noise" && parts.size() == 2) {
        const unsigned seed = parts[1].toUInt(&ok);
        if (!ok) {
            error = "noise needs a whole-number seed: " + spec;
            return std::nullopt;
        }
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (std::size_t i = 0; i < frames; ++i) {
            s.left[i] = d(generator);
            s.right[i] = d(generator);
        }
        return s;
    }
    return std::nullopt;
}

std::vector<std::size_t> onsets(const Stereo& s, double rate)
{
    const auto quietNeeded = static_cast<std::size_t>(std::max(1.0, 0.01 * rate));
    std::vector<std::size_t> found;
    std::size_t quiet = quietNeeded;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const float level = std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
        if (level > 0.01f) {
            if (quiet >= quietNeeded)
                found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

long firstNonZero(const Stereo& s)
{
    for (std::size_t i = 0; i < s.frames(); ++i)
        if (s.left[i] != 0.0f || s.right[i] != 0.0f)
            return static_cast<long>(i);
    return -1;
}

double peak(const Stereo& s)
{
    double p = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i)
        p = std::max({ p, std::fabs(static_cast<double>(s.left[i])), std::fabs(static_cast<double>(s.right[i])) });
    return p;
}

double rmsDb(const Stereo& s)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    const double rms = s.frames() ? std::sqrt(sum / (2.0 * static_cast<double>(s.frames()))) : 0.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
}

std::size_t nonFinite(const Stereo& s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.frames(); ++i)
        n += (std::isfinite(s.left[i]) ? 0 : 1) + (std::isfinite(s.right[i]) ? 0 : 1);
    return n;
}

double maxAbsDiff(const Stereo& a, const Stereo& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(a.frames(), b.frames()); ++i)
        d = std::max({ d, std::fabs(static_cast<double>(a.left[i]) - b.left[i]),
            std::fabs(static_cast<double>(a.right[i]) - b.right[i]) });
    return d;
}

double gainDb(const Stereo& in, const Stereo& out, double hz, double rate)
{
    const double period = rate / hz;
    auto count = static_cast<std::size_t>(std::lround(std::ceil(0.25 * rate / period) * period));
    count = std::min(count, in.frames());
    if (count == 0)
        return NAN;
    const std::size_t from = in.frames() - count;
    const double a = goertzel(in.left, from, count, hz, rate);
    const double b = goertzel(out.left, from, count, hz, rate);
    if (!(a > 0.0))
        return NAN;
    return 20.0 * std::log10(b / a);
}

namespace
{
// Sums of squares of each channel over stretch k of `frames` frames; false past the end.
bool stretchEnergy(const Stereo& s, double frames, std::size_t k, double& left, double& right)
{
    const auto from = static_cast<std::size_t>(std::llround(static_cast<double>(k) * frames));
    const auto to = static_cast<std::size_t>(std::llround(static_cast<double>(k + 1) * frames));
    if (!(frames >= 1.0) || to > s.frames())
        return false;
    left = right = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        left += static_cast<double>(s.left[i]) * s.left[i];
        right += static_cast<double>(s.right[i]) * s.right[i];
    }
    return true;
}
} // namespace

std::vector<double> envelopeDb(const Stereo& s, double frames)
{
    std::vector<double> db;
    double left = 0.0, right = 0.0;
    for (std::size_t k = 0; stretchEnergy(s, frames, k, left, right); ++k) {
        const double meanSquare = (left + right) / (2.0 * std::max(1.0, std::round(frames)));
        db.push_back(std::max(-200.0, 10.0 * std::log10(std::max(meanSquare, 1e-30))));
    }
    return db;
}

std::vector<double> lrRatioDb(const Stereo& s, double frames)
{
    std::vector<double> db;
    double left = 0.0, right = 0.0;
    for (std::size_t k = 0; stretchEnergy(s, frames, k, left, right); ++k)
        db.push_back(std::clamp(10.0 * std::log10((left + 1e-30) / (right + 1e-30)), -200.0, 200.0));
    return db;
}

} // namespace fxrender
