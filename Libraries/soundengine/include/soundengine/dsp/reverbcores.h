#pragma once
// The two stereo reverb cores of the sound engine, and what they share with
// the five-channel ones of the surround reverb (dsp/reverb/):
//
// - ReverbERdelayW2: per channel one delay line giving the predelayed feed of
//   the late reverb (in place) and the early reflections, eight taps of one of
//   15 room tables scaled by a spread control (ReverbEarlyStage<2>);
// - ReverbAlgoW2eco: the late reverb, four lines of six cascaded allpasses fed
//   back into one another through a sign matrix and a three-band decay shaper
//   (ReverbLateLines<4>, which knows all but the matrix and the outputs).
//
// Both allocate their memory at construction for rates up to kCapacityRate;
// reset only chooses the lengths the rate needs and clears them (above that
// rate the longest delays are shortened, never grown), so a reset on the
// rendering thread allocates nothing. Changes of the delays and tables go
// through a crossfade of about 20 ms out and 20 ms in ("dezip"): a control
// side setter writes atomic targets and counts the request (release), the
// renderer picks it up at the end of a block (acquire) and never waits.
// The other settings are atomic targets taken at the start of each block.
// Render, reset, clearAllBuffer and the dezip controls allocate, lock and log
// nothing.

#include "soundengine/dsp/floatbuffer.h"

#include <array>
#include <atomic>
#include <cstdint>

// The crossfade both cores share: each half runs the fade value from 1 toward
// −0.2 with the coefficient 89.376 / rate until it reaches 0.
struct ReverbDezip {
    static constexpr float kGoal = -0.2f;
    static constexpr float kRateConstant = 89.376f;

    float value = 0.0f;
    float coefficient = kRateConstant / 44100.0f;
    float offset = 0.0f;
    float slope = 0.0f;
    bool running = false;
    bool fadeOut = false;
    std::int32_t appliedChanges = 0;

    // One sample's step; the gain that follows from it.
    float step() noexcept
    {
        value += (kGoal - value) * coefficient;
        if (!(value > 0.0f))
            value = 0.0f;
        return slope * value + offset;
    }
    // Samples one half takes to reach 0 at `rate`.
    static int halfLength(float rate) noexcept;
};

// What an early stage's line is, whatever the channels: the room tables, the
// delay line and how its offsets follow the settings.
struct ReverbEarlyKit {
    static constexpr float kCapacityRate = 192000.0f;
    static constexpr float kMinimumRate = 32000.0f;
    static constexpr int kRooms = 15;
    static constexpr int kTaps = 8;
    static constexpr float kMaxDelaySeconds = 0.249f;

    // Tap times (seconds) and gains of the room types 1..15, per channel.
    struct RoomTable {
        std::array<float, kTaps> time;
        std::array<float, kTaps> gain;
    };

    // One channel's delay line: the feed and the eight reflection taps.
    struct PERdelay {
        FloatBuffer buffer;
        int length = 2;
        int lastIndex = 1;
        int write = 0;
        int feedOffset = 0;
        std::array<int, kTaps> tapOffset {};
        std::array<float, kTaps> gain {};
        bool on = false;
        float reflection = 0.0f;

        int wrap(int index) const noexcept { return index > lastIndex ? index - length : index; }
        float process(float x) noexcept;
        float delay(float x) noexcept;
    };

    // The line's current offsets and gains from settings (the targets of
    // both cores' crossfades).
    static void updateLine(
        PERdelay& line, float rate, float predelay, float reverbDelay, float spread, const RoomTable* table) noexcept;
};

// The early reflections and predelay over `Channels` lines, one a channel,
// each line's taps from its room table (the lookup a core is made with).
template <int Channels> class ReverbEarlyStage : public ReverbEarlyKit
{
public:
    static constexpr int kChannels = Channels;
    using RoomLookup = const RoomTable& (*)(int type, int channel) noexcept;

    // Rendering side: the rate, default settings taken at once, lines cleared.
    void reset(float sampleRate) noexcept;
    // trunc(rate × 0.249 × x) samples before the early reflections (users pass
    // the square of their control).
    void setPredelay(float x) noexcept;
    // trunc(rate × 0.249 × x) samples more before the late reverb's input.
    void setReverbDelay(float x) noexcept;
    // Tap times scaled by 0.99 × x + 0.01.
    void setERSpread(float x) noexcept;
    // 1 .. 15: the room tables; any other type: no reflections.
    void setERType(int index) noexcept;
    // Setters take effect at once while false (on the rendering side only).
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    void clearAllBuffer() noexcept;
    // Applies the targets at once and ends any crossfade.
    void resetDezip() noexcept;
    void setParametersToTarget() noexcept;
    void setDezipFinished() noexcept;
    void applyTargets() noexcept { resetDezip(); }
    // A change waits or a crossfade runs: the stage is not settled.
    bool changePending() const noexcept;
    bool dezipRunning() const noexcept { return m_dezip.running; }
    bool erActive() const noexcept { return m_erActive; }
    // Current values, for tests and tools.
    float sampleRate() const noexcept { return m_rate; }
    int lineLength() const noexcept { return m_lines[0].length; }
    int feedOffset(int channel) const noexcept { return line(channel).feedOffset; }
    int tapOffset(int channel, int tap) const noexcept { return line(channel).tapOffset[tap & 7]; }
    float tapGain(int channel, int tap) const noexcept { return line(channel).gain[tap & 7]; }

protected:
    explicit ReverbEarlyStage(RoomLookup room);
    // Each channel becomes its reverb feed; its reflections buffer receives
    // the reflections while erActive (untouched otherwise).
    void render(float* const* channels, float* const* reflections, long frames) noexcept;

private:
    const PERdelay& line(int channel) const noexcept
    {
        return m_lines[static_cast<std::size_t>(static_cast<unsigned>(channel) % Channels)];
    }
    void requestChange() noexcept;
    // A setting through the crossfade: held until the request is counted.
    template <typename Value> void setTarget(std::atomic<Value>& target, Value value) noexcept;
    // The current offsets and gains from the targets (PERdelay::update).
    void update() noexcept;
    void endOfBlock() noexcept;

    const RoomLookup m_room;
    std::array<PERdelay, Channels> m_lines;
    int m_capacityLength = 2;
    float m_rate = 44100.0f;
    ReverbDezip m_dezip;
    bool m_dezipEnabled = false;
    bool m_erActive = true;
    std::atomic<float> m_predelayTarget { 0.0f };
    std::atomic<float> m_reverbDelayTarget { 0.0f };
    std::atomic<float> m_spreadTarget { 1.0f };
    std::atomic<int> m_typeTarget { 0 };
    std::atomic<bool> m_holdChanges { false };
    std::atomic<std::int32_t> m_requestedChanges { 0 };
};

class ReverbERdelayW2 : public ReverbEarlyStage<2>
{
public:
    static const RoomTable& room(int type, int channel) noexcept;

    ReverbERdelayW2();

    // left and right become the reverb feed; erLeft and erRight receive the
    // reflections while erActive (untouched otherwise).
    void render(float* left, float* right, float* erLeft, float* erRight, long frames) noexcept;
};

// What a late reverb's line is, whatever their number: six allpass sections,
// the crossover filters and the output weights.
struct ReverbLateKit {
    static constexpr float kCapacityRate = 192000.0f;
    static constexpr float kMinimumRate = 32000.0f;
    static constexpr int kSections = 6;

    // The one-pole coefficients of a normalized crossover frequency.
    struct OnePole {
        float a = 0.0f;
        float b = 0.0f;
    };
    static OnePole lowPass(float f) noexcept;
    static OnePole highPass(float f) noexcept;
    // The two output weights of an ambience setting.
    static float tapWeight(float ambience) noexcept;
    static float lineWeight(float ambience) noexcept;

    // One line of six allpass sections sharing a buffer length.
    struct AP6line {
        std::array<float, kSections> k {};
        std::array<int, kSections> d {};
        float tap = 0.0f;
        std::array<FloatBuffer, kSections> buffers;
        int length = 2;
        int lastIndex = 1;
        int write = 0;

        float process(float x, float gain) noexcept;
    };
};

// The late reverb's `Lines` lines, their decay shaper and crossfade; the core
// that derives from it feeds the lines back into one another and mixes them
// to its outputs (render).
template <int Lines> class ReverbLateLines : public ReverbLateKit
{
public:
    static constexpr int kLines = Lines;
    using Delays = std::array<std::array<int, kSections>, Lines>;

    void reset(float sampleRate) noexcept;
    // Through the crossfade (while dezip is enabled).
    void setroomsize(float x) noexcept;
    void setdensity(float x) noexcept;
    // Taken at the next block's start.
    void setrtimemain(float x) noexcept;
    void setrtimelow(float x) noexcept;
    void setrtimehigh(float x) noexcept;
    void setambience(float x) noexcept;
    // Crossovers at the normalized frequency f = 2 × hertz / rate.
    void setrtfreqlow(float f) noexcept;
    void setrtfreqhigh(float f) noexcept;
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    void clearAllBuffer() noexcept;
    void resetDezip() noexcept;
    void setParametersToTarget() noexcept;
    void setDezipFinished() noexcept;
    void applyTargets() noexcept { resetDezip(); }
    bool changePending() const noexcept;
    bool dezipRunning() const noexcept { return m_dezip.running; }
    // Current values, for tests and tools.
    float sampleRate() const noexcept { return m_rate; }
    int lineLength(int line) const noexcept { return lineAt(line).length; }
    int delay(int line, int section) const noexcept
    {
        return lineAt(line).d[static_cast<std::size_t>(section % kSections)];
    }
    float coefficient(int line, int section) const noexcept
    {
        return lineAt(line).k[static_cast<std::size_t>(section % kSections)];
    }

protected:
    // The lines' lengths and their sections' delays at 48 kHz.
    ReverbLateLines(const std::array<int, Lines>& baseLength, const Delays& baseDelay);

    // A block's start and end around the derived core's sample loop.
    void takeBlockTargets() noexcept;
    void endOfBlock() noexcept;
    // One sample of a line's feedback `s` through the three-band decay shaper.
    float shape(std::size_t line, float s) noexcept
    {
        const float lp = m_lowBand.b * (s + m_lpIn[line]) + m_lowBand.a * m_lpOut[line];
        const float hp = m_highBand.b * (s - m_hpIn[line]) + m_highBand.a * m_hpOut[line];
        m_lpIn[line] = s;
        m_hpIn[line] = s;
        m_lpOut[line] = lp;
        m_hpOut[line] = hp;
        return m_mainGain * s + m_lowGain * lp + m_highGain * hp;
    }

    std::array<AP6line, Lines> m_lines;
    float m_mainGain = 0.35f, m_lowGain = 0.0f, m_highGain = 0.0f;
    float m_tapWeight = 0.70625f, m_lineWeight = 0.70625f;
    OnePole m_lowBand;
    OnePole m_highBand;
    std::array<float, Lines> m_lpIn {}, m_lpOut {}, m_hpIn {}, m_hpOut {};
    std::array<float, Lines> m_previous {};
    ReverbDezip m_dezip;

private:
    const AP6line& lineAt(int line) const noexcept
    {
        return m_lines[static_cast<std::size_t>(static_cast<unsigned>(line) % Lines)];
    }
    void requestChange() noexcept;
    // A finite setting taken at the next block's start (at once while dezip is off).
    void setBlockTarget(std::atomic<float>& target, float x) noexcept;
    void updateAllpassCs() noexcept;
    void updateAllpassDs() noexcept;
    void updateFBFilterGains() noexcept;

    const std::array<int, Lines>& m_baseLength;
    const Delays& m_baseDelay;
    std::array<int, Lines> m_capacityLength {};
    float m_rate = 44100.0f;
    float m_density = 1.0f;
    float m_roomSize = 1.0f;
    float m_mainTime = 0.5f, m_lowTime = 0.5f, m_highTime = 0.5f;
    bool m_dezipEnabled = false;
    std::atomic<float> m_densityTarget { 1.0f };
    std::atomic<float> m_roomTarget { 1.0f };
    std::atomic<float> m_mainTimeTarget { 0.5f };
    std::atomic<float> m_lowTimeTarget { 0.5f };
    std::atomic<float> m_highTimeTarget { 0.5f };
    std::atomic<float> m_ambienceTarget { 0.5f };
    std::atomic<float> m_lowFrequencyTarget { 0.01f };
    std::atomic<float> m_highFrequencyTarget { 0.9f };
    std::atomic<int> m_blockPending { 0 };
    std::atomic<bool> m_holdChanges { false };
    std::atomic<std::int32_t> m_requestedChanges { 0 };
};

class ReverbAlgoW2eco : public ReverbLateLines<4>
{
public:
    static constexpr std::array<int, kLines> kBaseLength { 3407, 3607, 4603, 5179 };

    ReverbAlgoW2eco();

    // In place.
    void render(float* left, float* right, long frames) noexcept;
};

extern template class ReverbEarlyStage<2>;
extern template class ReverbEarlyStage<5>;
extern template class ReverbLateLines<4>;
extern template class ReverbLateLines<5>;
