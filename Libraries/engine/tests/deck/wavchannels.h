#pragma once
// Reads back a WAV file a test or the engine tool wrote, one vector a channel.

#include "trackdata/readers/fileformats.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace decktest
{

// Every channel of the file, planar; empty when it cannot be read.
inline std::vector<std::vector<float>> readWavChannels(const QString& path)
{
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
    std::vector<std::vector<float>> channels;
    if (!reader || !reader->isValid())
        return channels;
    const auto frames = static_cast<std::size_t>(reader->numFrames());
    channels.assign(reader->numChannels(), std::vector<float>(frames));
    std::vector<float*> ptrs;
    for (std::vector<float>& c : channels)
        ptrs.push_back(c.data());
    const std::size_t got = reader->getFrames(ptrs.data(), 0, frames, reader->numChannels());
    for (std::vector<float>& c : channels)
        c.resize(got);
    return channels;
}

} // namespace decktest
