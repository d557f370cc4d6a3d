#pragma once
// The engine's own window-based resampler for one sample held in memory. Up
// to four interpolating read heads in two windows, an outgoing one fading out
// and an incoming one fading in, summed with a polynomial cross-fade whose
// phase runs over one half window. The owner places the windows (from pitch
// periods, slices or tempo) and fills the incoming one each time a half
// window ends; with one head and no window it is a plain interpolating
// player, forward or reverse, with an optional loop at the end.
//
// A plain value class: no threads, no allocation, no exceptions. Owners read
// and write the fields between render calls. It does not own the sample.
// A value it cannot render with (a fraction or rate that is not finite or out
// of range, a head outside the data) stops it: it writes silence, sets
// `finished` and counts the event in `badValues`, which the owner's idle side
// reports (takeBadValueNotice) — never the audio thread.

#include <cstdint>

class SampleStretcher
{
public:
    // The fastest rate render takes (source frames per output frame).
    static constexpr float kMaxRate = 64.0f;

    std::int32_t channels = 2;
    std::int32_t frames = 0;
    // Loop length in frames; 0: rendering ends at the data end.
    std::int32_t loopFrames = 0;
    // Sample indexes (frame × channels) of the heads.
    std::int32_t outPosA = 0, outPosB = 0, inPosA = 0, inPosB = 0;
    // Each head's place between its frame and the next one in its direction.
    float outFracA = 0.0f, outFracB = 0.0f, inFracA = 0.0f, inFracB = 0.0f;
    // Sample-index step per frame of each window: +channels forward, −channels reverse.
    std::int32_t outStep = 2, inStep = 2;
    float outGainA = 1.0f, outGainB = 0.0f, inGainA = 1.0f, inGainB = 0.0f;
    // Cross-fade phase within the current half window, −0.5 to 0.5.
    float phase = -0.5f;
    // 1 / (half-window length in source frames); 0: no windowing.
    float halfWindowStep = 0.0f;
    bool finished = false;
    bool started = false;
    const float* floatData = nullptr;
    const std::int16_t* int16Data = nullptr;
    // The cross-fade polynomial w(x) = k0 + k1·x + k2·x² + k3·x³, sample scale included.
    float fadeK0 = 0.5f, fadeK1 = 0.5f, fadeK2 = 0.0f, fadeK3 = 0.0f;
    // 0.5 for float data, 1/65536 for 16-bit data (the two readings of a frame are summed).
    float sampleScale = 0.5f;
    // How many renders stopped on a value they could not render with.
    std::uint32_t badValues = 0;

    // Binds interleaved data (exactly one kind is set); both steps become
    // +channels and the loop 0. Positions, gains and the cross-fade stay.
    void init(const float* data, int channelCount, int frameCount) noexcept;
    void init(const std::int16_t* data, int channelCount, int frameCount) noexcept;

    // Positions in frames: both windows get head A at posA and head B at posB
    // (integer part and fraction, truncated toward zero), gains 1 − mix and
    // mix. Phase −0.5, the half-window step stored, finished cleared, started set.
    void start(double posA, double posB, float mix, float halfWindowStepValue) noexcept;

    // Fixes the output scale from the data kind and the cross-fade shape:
    // shape 0 linear (smooth: an S-curve), 1 close to equal power. Call after
    // init and before the first render.
    void crossfadeShape(float shape, bool smooth) noexcept;
    void setHalfWindowStep(float step) noexcept { halfWindowStep = step; }

    // Up to `count` frames at `rate` source frames per output frame into
    // outL (and outR for stereo data; other layouts write outL only).
    // Fewer than `count`: the half window ended (fill the incoming window and
    // call again) or the data ended (`finished`).
    int render(float* outL, float* outR, int count, float rate) noexcept;

    // The half-window change render makes by itself: phase −= h + 1, the
    // incoming window becomes the outgoing one, started set.
    void nextHalfWindow(float h) noexcept;
    // Moves one head back by the loop length against its direction (not below
    // 0): 1 outgoing A, 3 outgoing B, 2 incoming A, else incoming B. Without a
    // loop it sets finished and answers false.
    bool loop(int which) noexcept;
    // Whether any outgoing head reached outLimit or any incoming head
    // inLimit, in its window's direction.
    bool checkOverrun(int outLimit, int inLimit) const noexcept;
    // False (and counted) for a value that is not a number.
    bool checkForHealth(float value) noexcept;

    // True once for each run of bad values since the last call: the owner's
    // idle side logs then.
    bool takeBadValueNotice() noexcept;

    struct Head {
        std::int32_t pos;
        float frac;
        std::int32_t step;
        std::int32_t end;
    };

private:
    template <typename T, bool Stereo, int Heads>
    int renderPath(const T* data, float* outL, float* outR, int count, float h, float sub) noexcept;
    int stopWithSilence(float* outL, float* outR, int count) noexcept;
    bool headsRenderable(int heads) const noexcept;
    std::int32_t endFor(std::int32_t step) const noexcept;

    std::uint32_t m_reportedBadValues = 0;
};
