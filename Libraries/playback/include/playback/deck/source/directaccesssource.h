#pragma once
// One loaded track's frames for the deck's readers: random access through a
// streaming buffer (eight channels for an eight-channel file, stereo
// otherwise), positions of the stretch side mapped through the direction
// translator. Made without a reader it reads silence and reports nothing.
//
// Frames are read by one thread at a time; every read writes all of the
// buffer's channels, so frames need room for 8 values.

#include "playback/deck/source/audiostreamingbuffer.h"
#include "playback/deck/source/compressedaudiosource.h"
#include "playback/deck/source/elastiquesampleprovider.h"

#include "trackdata/readers/audioformatreader.h"

#include <array>
#include <cstdint>
#include <memory>

class ulvoFileFactory;

class DirectAccessSource : public ElastiqueSampleProvider
{
public:
    // The flag is accepted and not used.
    // `factory`: the registry's factory the reader came from (see CompressedAudioSource).
    // `loaders`: threads started ahead for the streaming buffer (it starts its own without).
    DirectAccessSource(std::shared_ptr<ulvoAudioFormatReader> reader, bool flag,
        std::shared_ptr<ulvoFileFactory> factory = nullptr, std::unique_ptr<LoaderThreads> loaders = nullptr);
    ~DirectAccessSource() override;

    // The stretch side, on virtual positions.
    void readSamples(float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count) override;
    std::int32_t getTotalLength() override { return m_totalLength; }
    void readInterpolatedFrame(double position, unsigned int channelCount, float* frame) override;
    void readInterpolatedStereo(const double* positions, unsigned int count, float* left, float* right) override;
    void requestPosition(double position) override;
    bool hasSource() override { return m_stereo || m_multichannel; }
    void readFrame(std::int32_t position, unsigned int channelCount, float* frame) override;
    unsigned int numberOfChannels() override;
    void setDirection(ulvoDj::PlayDirection direction, double trackPosition) override;

    // The beat reader's side, on file positions.
    void createSpecialBufferAt(int samplePos, int purpose) override;
    bool isMarkerReadyAndRequestIfNeeded(int samplePos, int purpose) override;
    bool isPositionStreamed(int samplePos) override;
    void readOneSample(double const& samplePos, unsigned int channels, float* frame) override;
    double lengthInSamples() const override { return static_cast<double>(m_totalLength); }
    double sampleRate() const override { return m_sampleRate; }
    unsigned int numChannels() const override;

    AudioStreamingBuffer<2>* stereoBuffer() const noexcept { return m_stereo.get(); }
    AudioStreamingBuffer<8>* multichannelBuffer() const noexcept { return m_multichannel.get(); }

private:
    double filePosition(double virtualPosition) const noexcept
    {
        return directionTranslator()->fromVirtualPosition(virtualPosition);
    }

    std::shared_ptr<ulvoAudioFormatReader> m_reader;
    ulvo::refptr<CompressedAudioSource> m_source;
    std::unique_ptr<AudioStreamingBuffer<8>> m_multichannel;
    std::unique_ptr<AudioStreamingBuffer<2>> m_stereo;
    double m_sampleRate = 0.0;
    std::int32_t m_totalLength = 0;
    bool m_reverse = false;
    std::array<float, 8> m_scratchFrame {};
};
