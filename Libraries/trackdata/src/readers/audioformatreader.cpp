#include "trackdata/readers/audioformatreader.h"

#include <algorithm>
#include <utility>

ulvoAudioFormatReader::~ulvoAudioFormatReader() = default;

void ulvoAudioFormatReader::failRead(ReadFailure::Cause cause, std::string reason)
{
    if (cause == ReadFailure::Cause::None || m_readFailure)
        return;
    m_readFailure.cause = cause;
    m_readFailure.reason = std::move(reason);
}

std::int64_t ulvoAudioFormatReader::numSamples() const
{
    return numFrames() * static_cast<std::int64_t>(numChannels());
}

template <typename Consume>
std::size_t ulvoAudioFormatReader::readInterleaved(std::size_t startFrame, std::size_t count, Consume&& consume)
{
    const std::size_t channels = numChannels();
    if (channels == 0 || count == 0)
        return 0;
    const std::size_t chunkFrames = std::min(count, kScratchFrames);
    if (m_scratch.size() < chunkFrames * channels)
        m_scratch.resize(chunkFrames * channels);

    std::size_t done = 0;
    while (done < count) {
        const std::size_t wanted = std::min(count - done, chunkFrames);
        const std::size_t frames
            = getSamples(m_scratch.data(), (startFrame + done) * channels, wanted * channels) / channels;
        if (frames > 0)
            consume(m_scratch.data(), frames, done);
        done += frames;
        if (frames < wanted)
            break;
    }
    return done;
}

std::size_t ulvoAudioFormatReader::getFrames(float** out, std::size_t startFrame, std::size_t count, unsigned channels)
{
    const unsigned own = numChannels();
    if (channels == 0)
        channels = own;
    const unsigned copied = std::min(channels, own);
    const std::size_t frames
        = readInterleaved(startFrame, count, [&](const float* chunk, std::size_t n, std::size_t at) {
              for (unsigned c = 0; c < copied; ++c) {
                  float* target = out[c] + at;
                  for (std::size_t i = 0; i < n; ++i)
                      target[i] = chunk[i * own + c];
              }
          });
    for (unsigned c = own; c < channels; ++c)
        std::fill(out[c], out[c] + count, 0.0f);
    return frames;
}

std::size_t ulvoAudioFormatReader::getFramesAsStereo(float** out, std::size_t startFrame, std::size_t count)
{
    switch (numChannels()) {
    case 1: {
        const std::size_t frames = getSamples(out[0], startFrame, count);
        if (frames > 0)
            std::copy(out[0], out[0] + frames, out[1]);
        return frames;
    }
    case 2:
        return getFrames(out, startFrame, count, 0);
    default:
        return 0;
    }
}

std::size_t ulvoAudioFormatReader::getFramesAsMono(float* out, std::size_t startFrame, std::size_t count)
{
    const unsigned channels = numChannels();
    const float scale = 1.0f / static_cast<float>(std::max(channels, 1u));
    return readInterleaved(startFrame, count, [&](const float* chunk, std::size_t n, std::size_t at) {
        float* target = out + at;
        if (channels == 1) {
            std::copy(chunk, chunk + n, target);
            return;
        }
        if (channels == 2) {
            for (std::size_t i = 0; i < n; ++i)
                target[i] = (chunk[2 * i] + chunk[2 * i + 1]) * scale;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float* frame = chunk + i * channels;
            float sum = 0.0f;
            for (unsigned c = 0; c < channels; ++c)
                sum += frame[c];
            target[i] = sum * scale;
        }
    });
}
