#pragma once
// The playback state of one voice that reads a sample at a variable rate
// with linear interpolation and wraps at the sample's loop or stops at its
// end. It holds no buffers and allocates nothing; the voice's render step
// calls next() once per output sample.

#include <cstdint>

// What the player reads of a loaded sample: interleaved frames of 16-bit
// integers or 32-bit floats, and the sampler chunk's loop.
struct SampleFrames {
    const void* data = nullptr;
    int format = 16; // 16: signed 16-bit integers; 32: floats
    int channels = 0;
    int frames = 0;
    float sampleRate = 44100.0f;
    int loopEnd = 0; // exclusive
    int loopLength = 0; // 0: no loop
};

class BasicSamplePlayer
{
public:
    static constexpr float LNSEMI = 0.05776227f; // ln 2 / 12
    static constexpr float SCALE16 = 0.000030517578f; // 2^-15

    // From frame 0 at exp(semitones × LNSEMI) × the sample's rate × `rate`
    // (the reciprocal of the output rate). False for a format other than 16
    // or 32, and for a sample without frames or data; the player is then finished.
    bool start(const SampleFrames* sample, float semitones, float rate);
    bool finished() const { return increment == 0.0f; }
    // At the end: back by the loop length (true), or stopped (false).
    bool loop();

    // The next output sample: left (or mono) always, right for two channels
    // (a mono sample leaves `right` as it is). Zero once finished.
    void next(float& left, float& right)
    {
        fraction += increment;
        while (fraction >= 1.0f) {
            fraction -= 1.0f;
            if (++position >= end && !loop())
                break;
            previousLeft = currentLeft;
            if (stereo)
                previousRight = currentRight;
            readFrame();
        }
        left = previousLeft + (currentLeft - previousLeft) * fraction;
        if (stereo)
            right = previousRight + (currentRight - previousRight) * fraction;
    }

    const SampleFrames* sample = nullptr;
    std::int32_t position = 0;
    std::int32_t end = 0;
    std::int32_t loopLength = 0;
    float fraction = 0.0f;
    float increment = 0.0f;
    float previousLeft = 0.0f;
    float currentLeft = 0.0f;
    float previousRight = 0.0f;
    float currentRight = 0.0f;

private:
    void readFrame();
    bool stereo = false;
};
