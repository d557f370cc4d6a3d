#pragma once
// The two stereo reverb cores of the sound engine:
//
// - ReverbERdelayW2: a predelay, the early reflections of one of 15 room
//   patterns, and the delay before the late reverb, over one stereo ring;
// - ReverbAlgoW2eco: the late reverb, one feedback delay network per channel
//   (eight lines, Householder feedback) behind two diffusing allpasses, with
//   separate decay times below, between and above two crossovers.
//
// Both allocate their memory at construction for rates up to kCapacityRate
// and use (and clear) only as much of it as the current rate needs; above
// that rate the longest delays are shortened to fit, never grown. The
// setters come from the control side and only store targets, marked as a
// pending change; the rendering side takes them at its next render (or at
// once with applyTargets, as a reset does). Render, reset, clearAllBuffer and
// applyTargets allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"

#include <array>
#include <atomic>

class ReverbERdelayW2
{
public:
    static constexpr float kCapacityRate = 192000.0f;
    static constexpr int kRooms = 15;
    static constexpr int kTaps = 8;

    ReverbERdelayW2();

    // Rendering side: the rate, the targets taken, the ring cleared.
    void reset(float sampleRate) noexcept;
    // trunc(rate × 0.249 × x) samples before the early reflections.
    void setPredelay(float x) noexcept;
    // trunc(rate × 0.249 × x) samples more before the late reverb's input.
    void setReverbDelay(float x) noexcept;
    // Tap times scaled by 0.01 + 0.99 × x.
    void setERSpread(float x) noexcept;
    // 0: no early reflections; 1 .. 15: the room patterns.
    void setERType(int index) noexcept;
    void clearAllBuffer() noexcept;
    // Takes the targets at once.
    void resetDezip() noexcept { applyTargets(); }
    void applyTargets() noexcept;
    bool changePending() const noexcept { return m_pending.load(std::memory_order_acquire) != 0; }
    bool erActive() const noexcept { return m_active; }
    // From the reverb input into the early reflections; the reverb input
    // buffers then hold the late reverb's (delayed) input.
    void render(float* revL, float* revR, float* erL, float* erR, long frames) noexcept;

private:
    void pending() noexcept { m_pending.fetch_add(1, std::memory_order_acq_rel); }
    int delaySamples(float seconds) const noexcept;

    FloatBuffer m_left;
    FloatBuffer m_right;
    unsigned int m_capacity = 0;
    unsigned int m_mask = 0;
    unsigned int m_write = 0;
    float m_rate = 44100.0f;
    std::atomic<float> m_predelayTarget { 0.0f };
    std::atomic<float> m_reverbDelayTarget { 0.0f };
    std::atomic<float> m_spreadTarget { 1.0f };
    std::atomic<int> m_typeTarget { 0 };
    std::atomic<int> m_pending { 0 };
    int m_lateDelay = 0;
    bool m_active = false;
    std::array<int, kTaps> m_tapLeft {};
    std::array<int, kTaps> m_tapRight {};
    std::array<float, kTaps> m_gainDirect {};
    std::array<float, kTaps> m_gainCross {};
};

class ReverbAlgoW2eco
{
public:
    static constexpr float kCapacityRate = 192000.0f;
    static constexpr int kLines = 8;

    ReverbAlgoW2eco();

    void reset(float sampleRate) noexcept;
    // Normalized values 0..1.
    void setroomsize(float x) noexcept;
    // Main decay: (x + 0.45) / (1 − x) seconds (practically endless from 0.99).
    void setrtimemain(float x) noexcept;
    // Low and high bands: the main decay × 4^(2x − 1).
    void setrtimelow(float x) noexcept;
    void setrtimehigh(float x) noexcept;
    void setdensity(float x) noexcept;
    void setambience(float x) noexcept;
    // Crossovers at the normalized frequency f = 2 × hertz / rate.
    void setrtfreqlow(float f) noexcept;
    void setrtfreqhigh(float f) noexcept;
    void clearAllBuffer() noexcept;
    void resetDezip() noexcept { applyTargets(); }
    void applyTargets() noexcept;
    bool changePending() const noexcept { return m_pending.load(std::memory_order_acquire) != 0; }
    // In place.
    void render(float* left, float* right, long frames) noexcept;

private:
    struct Line {
        int length = 1;
        float gainLow = 0.0f;
        float gainMid = 0.0f;
        float gainHigh = 0.0f;
    };
    struct Channel {
        std::array<FloatBuffer, kLines> lines;
        std::array<float, kLines> low {};
        std::array<float, kLines> high {};
        std::array<FloatBuffer, 2> diffusers;
    };
    void pending() noexcept { m_pending.fetch_add(1, std::memory_order_acq_rel); }
    float renderSample(Channel& channel, float x) noexcept;

    std::array<Channel, 2> m_channels;
    std::array<Line, kLines> m_lines;
    std::array<int, 2> m_diffuserLength {};
    unsigned int m_lineCapacity = 0;
    unsigned int m_diffuserCapacity = 0;
    unsigned int m_lineMask = 0;
    unsigned int m_diffuserMask = 0;
    unsigned int m_write = 0;
    float m_rate = 44100.0f;
    float m_lowCoefficient = 0.0f;
    float m_highCoefficient = 0.0f;
    float m_diffusion = 0.0f;
    float m_ambience = 0.0f;
    std::atomic<float> m_roomTarget { 1.0f };
    std::atomic<float> m_timeTarget { 0.5f };
    std::atomic<float> m_lowTimeTarget { 0.5f };
    std::atomic<float> m_highTimeTarget { 0.5f };
    std::atomic<float> m_densityTarget { 1.0f };
    std::atomic<float> m_ambienceTarget { 0.0f };
    std::atomic<float> m_lowFrequencyTarget { 0.01f };
    std::atomic<float> m_highFrequencyTarget { 0.3f };
    std::atomic<int> m_pending { 0 };
};
