#pragma once
// Drives a reader the way its users do: sequential reads, reads elsewhere,
// the stereo and mono paths and a clone.

#include "trackdata/readers/audioformatreader.h"

#include <cstdint>
#include <vector>

namespace fuzzing
{

inline void exercise(ulvoAudioFormatReader& reader, std::uint32_t seed)
{
    if (!reader.isValid() || reader.numChannels() == 0)
        return;
    const std::size_t channels = reader.numChannels();
    std::vector<float> samples(4096 * channels);
    std::size_t at = 0;
    for (int i = 0; i < 64; ++i) {
        const std::size_t got = reader.getSamples(samples.data(), at, samples.size());
        at += got;
        if (got < samples.size())
            break;
    }
    std::vector<float> left(2048), right(2048);
    float* stereo[] = { left.data(), right.data() };
    for (int i = 0; i < 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t frame = seed % 200000;
        reader.getSamples(samples.data(), frame * channels, samples.size());
        reader.getFramesAsStereo(stereo, frame / 2, left.size());
        reader.getFramesAsMono(left.data(), frame / 3, left.size());
    }
    if (const auto clone = reader.clone())
        clone->getSamples(samples.data(), 0, samples.size());
}

} // namespace fuzzing
