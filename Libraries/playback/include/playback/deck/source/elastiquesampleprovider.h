#pragma once
// The audio source of the stretch chain: the stretch reader, fader and
// streamer read frames through it at virtual positions, which its direction
// translator maps back to track positions. Frames are interleaved 32-bit
// floats with numberOfChannels() values each; every read writes all of them.

#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/source/directiontranslator.h"

#include <cstdint>
#include <memory>

class ElastiqueSampleProvider : public BeatAudioReaderSampleProvider
{
public:
    ElastiqueSampleProvider()
        : m_translator(std::make_unique<DirectionTranslator>())
    {
    }
    ~ElastiqueSampleProvider() override = default;

    // Array c gets, at index i, channel c of the frame at virtual position
    // start + i; frames outside the track read as zeros.
    virtual void readSamples(float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count) = 0;
    virtual std::int32_t getTotalLength() = 0;
    // The frame at a fractional virtual position, interpolated; zeros outside.
    virtual void readInterpolatedFrame(double position, unsigned int channelCount, float* frame) = 0;
    // A stereo provider's frames at `count` virtual positions into two
    // outputs, each what readInterpolatedFrame gives.
    virtual void readInterpolatedStereo(const double* positions, unsigned int count, float* left, float* right)
    {
        float frame[8] {};
        for (unsigned int k = 0; k < count; ++k) {
            readInterpolatedFrame(positions[k], 2, frame);
            left[k] = frame[0];
            right[k] = frame[1];
        }
    }
    // Asks for the audio around the position and returns at once.
    virtual void requestPosition(double position) = 0;
    virtual bool hasSource() = 0;
    // The frame at an integer virtual position; zeros outside the track.
    virtual void readFrame(std::int32_t position, unsigned int channelCount, float* frame) = 0;
    virtual unsigned int numberOfChannels() = 0;
    // Passes both to the translator; an implementation may also learn the read
    // direction from it.
    virtual void setDirection(ulvoDj::PlayDirection direction, double trackPosition) = 0;

    DirectionTranslator* directionTranslator() const noexcept { return m_translator.get(); }

private:
    const std::unique_ptr<DirectionTranslator> m_translator;
};
