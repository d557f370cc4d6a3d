#include "trackdata/analysis/heardmono.h"

#include <cmath>
#include <optional>

namespace
{

// The energies of the channels' sum and difference over a read.
struct Energies {
    double mean = 0.0;
    double difference = 0.0;

    // Whether each choice below comes out the same for any order of adding
    // the same terms: of fewer than kMostTerms positive terms, a sum in
    // any order lies within 2^-32 of the exact one, and each comparison is
    // decided by more than four times that.
    static constexpr std::size_t kMostTerms = std::size_t(1) << 20;
    bool clear() const
    {
        constexpr double kApart = 1.0e-9;
        const auto decided = [](double a, double b) { return std::abs(a - b) > kApart * (a + b); };
        return std::isfinite(mean) && std::isfinite(difference) && decided(difference, HeardMono::kCancelled * mean)
            && decided(mean, difference);
    }
};

// The terms, four sums side by side: fast, but rounded unlike one sum in order.
Energies sideBySide(const float* left, const float* right, std::size_t frames)
{
    double mean[4] = {};
    double difference[4] = {};
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double sum = static_cast<double>(left[i + k]) + static_cast<double>(right[i + k]);
            const double apart = static_cast<double>(left[i + k]) - static_cast<double>(right[i + k]);
            mean[k] += sum * sum;
            difference[k] += apart * apart;
        }
    }
    for (; i < frames; ++i) {
        const double sum = static_cast<double>(left[i]) + static_cast<double>(right[i]);
        const double apart = static_cast<double>(left[i]) - static_cast<double>(right[i]);
        mean[0] += sum * sum;
        difference[0] += apart * apart;
    }
    return { (mean[0] + mean[1]) + (mean[2] + mean[3]),
        (difference[0] + difference[1]) + (difference[2] + difference[3]) };
}

// The terms in order: the sums the choice is defined on.
Energies inOrder(const float* left, const float* right, std::size_t frames)
{
    Energies energies;
    for (std::size_t i = 0; i < frames; ++i) {
        const double sum = static_cast<double>(left[i]) + static_cast<double>(right[i]);
        const double apart = static_cast<double>(left[i]) - static_cast<double>(right[i]);
        energies.mean += sum * sum;
        energies.difference += apart * apart;
    }
    return energies;
}

// By the difference, by the mean, or (neither) as the read before.
std::optional<bool> choose(double mean, double difference)
{
    if (difference > HeardMono::kCancelled * mean)
        return true;
    if (mean >= difference)
        return false;
    return std::nullopt;
}

std::optional<bool> choose(const Energies& energies)
{
    return choose(energies.mean, energies.difference);
}

} // namespace

std::size_t HeardMono::read(ulvoAudioFormatReader& reader, float* out, std::size_t startFrame, std::size_t count)
{
    if (reader.numChannels() != 2)
        return reader.getFramesAsMono(out, startFrame, count);
    if (m_left.size() < count) {
        m_left.resize(count);
        m_right.resize(count);
    }
    float* channels[2] = { m_left.data(), m_right.data() };
    const std::size_t frames = reader.getFrames(channels, startFrame, count, 2);
    // Mostly told by the fast sums; where they leave a doubt, by those in order.
    Energies energies;
    if (frames < Energies::kMostTerms)
        energies = sideBySide(m_left.data(), m_right.data(), frames);
    if (frames >= Energies::kMostTerms || !energies.clear())
        energies = inOrder(m_left.data(), m_right.data(), frames);
    const std::optional<bool> choice = choose(energies);
    if (choice)
        m_difference = *choice;
    const float sign = m_difference ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = (m_left[i] + sign * m_right[i]) * 0.5f;
    return frames;
}
