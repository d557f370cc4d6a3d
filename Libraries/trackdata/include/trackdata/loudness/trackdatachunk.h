#pragma once
// A track's summary as the analysis delivers it and the library stores it:
// sample rate, length in sample frames, maximum RMS and detected key, and its
// 28-byte blob (big-endian: double rate, 64-bit length, the maximum RMS as a
// double, 32-bit key index).

#include <QByteArray>

#include <cstdint>

class TrackDataChunk
{
public:
    static constexpr int kBlobSize = 28;
    // The maximum RMS of a track that has not been measured yet.
    static const float kMaxRmsDefaultValue;
    // No key known.
    static constexpr int kNoKey = -1;

    TrackDataChunk(double sampleRate, unsigned long long trackLengthInSamples, float maxRms, int detectedKey);
    // Reads a blob. One shorter than 28 bytes, or whose sample rate or maximum
    // RMS is not a finite number above 0, is refused with a warning: the chunk
    // then holds sample rate 0, length 0, the default maximum RMS and no key.
    // Bytes after the 28th are ignored.
    explicit TrackDataChunk(const QByteArray& blob);
    virtual ~TrackDataChunk();

    virtual QByteArray serialize() const;

    double sampleRate() const { return m_sampleRate; }
    std::uint64_t trackLengthInSamples() const { return m_trackLengthInSamples; }
    float maxRms() const { return m_maxRms; }
    // Index in key table 0, or kNoKey.
    int detectedKey() const { return m_detectedKey; }
    // False for a refused blob.
    bool isValid() const { return m_valid; }

private:
    double m_sampleRate = 0.0;
    std::uint64_t m_trackLengthInSamples = 0;
    float m_maxRms;
    std::int32_t m_detectedKey = kNoKey;
    bool m_valid = true;
};
