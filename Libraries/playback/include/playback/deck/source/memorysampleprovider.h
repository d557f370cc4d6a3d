#pragma once
// A track's decoded stereo frames held in memory, as a deck's source: what
// tools and tests play in place of a file streamed from disk. Reads
// interpolate linearly; the frames before the limit setStreamedFrames gives
// count as streamed (all of them unless limited), so a test can hold back
// the streaming.

#include "playback/deck/source/elastiquesampleprovider.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MemorySampleProvider : public ElastiqueSampleProvider
{
public:
    MemorySampleProvider(std::vector<float> left, std::vector<float> right, double sampleRate);

    void createSpecialBufferAt(int, int) override { }
    bool isMarkerReadyAndRequestIfNeeded(int samplePos, int) override { return isPositionStreamed(samplePos); }
    bool isPositionStreamed(int samplePos) override;
    void readOneSample(double const& samplePos, unsigned int channels, float* frame) override;
    double lengthInSamples() const override { return static_cast<double>(m_length); }
    double sampleRate() const override { return m_sampleRate; }
    unsigned int numChannels() const override { return 2; }

    // The stretch chain's reads, at virtual positions.
    void readSamples(float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count) override;
    std::int32_t getTotalLength() override;
    void readInterpolatedFrame(double position, unsigned int channelCount, float* frame) override;
    void requestPosition(double) override { }
    bool hasSource() override { return true; }
    void readFrame(std::int32_t position, unsigned int channelCount, float* frame) override;
    unsigned int numberOfChannels() override { return 2; }
    void setDirection(ulvoDj::PlayDirection direction, double trackPosition) override
    {
        directionTranslator()->setDirection(direction, trackPosition);
    }

    // Any thread: only frames before `frames` are streamed.
    void setStreamedFrames(long frames) noexcept { m_streamed.store(frames, std::memory_order_relaxed); }

private:
    const std::vector<float> m_left;
    const std::vector<float> m_right;
    const long m_length;
    const double m_sampleRate;
    std::atomic<long> m_streamed;
};
