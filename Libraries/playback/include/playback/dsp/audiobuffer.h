#pragma once
// A stereo buffer that only grows: 1024 frames per channel at first, grown
// (never shrunk) to a stream's largest block by reset(). Growing allocates,
// so it happens on the control side while the stream is stopped.

#include "ulvo/refcounted.h"

#include <array>
#include <memory>

class qkStreamInfo;

namespace ulvo
{

class AudioBuffer : public refcounted
{
public:
    static constexpr int kChannels = 2;
    static constexpr long kInitialFrames = 1024;

    AudioBuffer();
    ~AudioBuffer() override;

    // Grows to `frames` when larger than the capacity; zeroes the whole capacity either way.
    void setupBuffer(long frames);
    bool reset(qkStreamInfo* info);
    void clear() noexcept;
    // Zeroes the first `frames` frames of every channel (at most the capacity).
    void clear(long frames) noexcept;
    float** data() noexcept { return m_pointers.data(); }
    int numChannels() const noexcept { return kChannels; }
    long capacity() const noexcept { return m_capacity; }

    // The rendering side's record that the leading frames of every channel
    // are zero, kept by the chain whose output the buffer is (nothing else
    // writes into such a buffer): it marks the frames it cleared and skipped
    // as silent, and the buffer written when it renders into it. Unmarked
    // buffers are never taken for silent.
    long knownSilentFrames() const noexcept { return m_knownSilent; }
    bool isKnownSilent(long frames) const noexcept { return frames <= m_knownSilent; }
    void markSilent(long frames) noexcept { m_knownSilent = frames; }
    void markWritten() noexcept { m_knownSilent = 0; }

private:
    long m_capacity = 0;
    long m_knownSilent = 0;
    std::array<std::unique_ptr<float[]>, kChannels> m_channels;
    std::array<float*, kChannels> m_pointers {};
};

// Straight loops over n frames from index 0 (they vectorise).
namespace AudioBufferUtils
{

void add(float* dst, const float* src, int n) noexcept;
void stereoAdd(float** dst, float** src, int n) noexcept;
void addWithGain(float* dst, const float* src, int n, float gain) noexcept;
void stereoAddWithGain(float** dst, float** src, int n, float gain) noexcept;
// dst[i] += src[i] * g(i), g(0) = gain, g(i + 1) = g(i) + step; returns g(n).
float addWithGainRamp(float* dst, const float* src, int n, float gain, float step) noexcept;
void stereoAddWithGainRamp(float** dst, float** src, int n, float gain, float step) noexcept;
// dst[i] += (src[i] - dst[i]) * g(i).
void xfadeWithGainRamp(float* dst, const float* src, int n, float gain, float step) noexcept;
void stereoXfadeWithGainRamp(float** dst, float** src, int n, float gain, float step) noexcept;
// buf[i] *= g(i), g(0) = gain, later gains clamped to 0..1.
void applyFade(float* buf, unsigned int n, float gain, float step) noexcept;
void applyStereoFade(float** buf, unsigned int numChannels, unsigned int n, float gain, float step) noexcept;

} // namespace AudioBufferUtils

} // namespace ulvo
