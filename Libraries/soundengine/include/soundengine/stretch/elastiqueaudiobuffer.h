#pragma once
// One block of planar float samples of the stretch reader: the input block
// handed to the stretch kit, or an output block being read or produced.
// Positions are frames on the block's own timeline, from startPosition().
// Sized off the audio thread (resetBuffer); everything else allocates nothing.

#include "ulvo/refcounted.h"

#include <array>
#include <cstdint>
#include <vector>

class ElastiqueAudioBuffer : public ulvo::refcounted
{
public:
    static constexpr unsigned int kMaxChannels = 8;

    // At most kMaxChannels channels (more are cut to that).
    explicit ElastiqueAudioBuffer(unsigned int channels);

    // Every channel `length` frames (new ones 0), addresses at their starts,
    // start position 0, not filled; the filled count and offset stay.
    void resetBuffer(unsigned int length);
    void resetAdresssesToStart() noexcept;
    float* startAdress(unsigned int channel) noexcept { return m_storage[channel].data(); }
    float** adresses() noexcept { return m_addresses.data(); }
    // Advances every address when `frames` < length() − 1.
    bool shiftAdresses(int frames) noexcept;
    unsigned int length() const noexcept { return m_channels ? static_cast<unsigned>(m_storage[0].size()) : 0u; }
    unsigned int channelCount() const noexcept { return m_channels; }

    double startPosition() const noexcept { return m_startPosition; }
    void setStartPosition(double position) noexcept { m_startPosition = position; }
    std::uint32_t samplesFilled() const noexcept { return m_samplesFilled; }
    void setSamplesFilled(std::uint32_t n) noexcept { m_samplesFilled = n; }
    void increaseNumberOfSamplesFilled(std::uint32_t n) noexcept { m_samplesFilled += n; }
    std::int32_t offset() const noexcept { return m_offset; }
    void setOffset(std::int32_t offset) noexcept { m_offset = offset; }
    bool filled() const noexcept { return m_filled; }
    void setFilled(bool filled) noexcept { m_filled = filled; }
    ElastiqueAudioBuffer* next() const noexcept { return m_next; }
    void setNext(ElastiqueAudioBuffer* next) noexcept { m_next = next; }

    std::int64_t validSamplesFilled() const noexcept { return static_cast<std::int64_t>(m_samplesFilled) - m_offset; }
    double endPosition() const noexcept { return m_startPosition + static_cast<double>(validSamplesFilled()); }
    double lastValidPosition() const noexcept { return endPosition() - 1.0; }

    // The stored sample at a position, clamped to the filled frames.
    float sampleAtPosition(unsigned int channel, double position) const noexcept;
    // Limits the stored samples of frames [first, first + count) to ±1;
    // true when any changed.
    bool clip(double first, unsigned int count) noexcept;
    // True when a channel's slope reverses four or more times in a row
    // between samples above 0.001 in magnitude.
    bool findNoise() const noexcept;

private:
    const unsigned int m_channels;
    std::array<std::vector<float>, kMaxChannels> m_storage;
    std::vector<float*> m_addresses;
    bool m_filled = false;
    double m_startPosition = 0.0;
    std::uint32_t m_samplesFilled = 0;
    std::int32_t m_offset = 0;
    ElastiqueAudioBuffer* m_next = nullptr;
};
