#pragma once
// The five-channel reverb cores of the surround reverb: the stereo cores'
// early-reflection stage and late reverb widened to five channels, channel k
// running through line k. The same lines, constants and crossfade; memory is
// allocated at construction for rates up to 192 kHz, and render and reset
// allocate, lock and log nothing. Setters come from the control side as in
// the stereo cores (atomic targets, a counted request the renderer takes at a
// block end).

#include "soundengine/dsp/reverbcores.h"

#include <array>
#include <atomic>
#include <cstdint>

class ReverbERdelayW5
{
public:
    static constexpr int kChannels = 5;
    using RoomTable = ReverbERdelayW2::RoomTable;
    // Type 1 as measured; types 2 to 15 are our own (see the source).
    static const RoomTable& room(int type, int channel) noexcept;

    ReverbERdelayW5();

    void reset(float sampleRate) noexcept;
    void setPredelay(float x) noexcept;
    void setReverbDelay(float x) noexcept;
    void setERSpread(float x) noexcept;
    void setERType(int index) noexcept;
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    bool changePending() const noexcept;
    bool erActive() const noexcept { return m_erActive; }
    int lineLength() const noexcept { return m_lines[0].length; }
    int tapOffset(int channel, int tap) const noexcept
    {
        return m_lines[static_cast<std::size_t>(channel % kChannels)].tapOffset[static_cast<std::size_t>(tap & 7)];
    }
    float tapGain(int channel, int tap) const noexcept
    {
        return m_lines[static_cast<std::size_t>(channel % kChannels)].gain[static_cast<std::size_t>(tap & 7)];
    }
    void render(float* c0, float* c1, float* c2, float* c3, float* c4, float* er0, float* er1, float* er2, float* er3,
        float* er4, long frames) noexcept;

private:
    void requestChange() noexcept;
    void update() noexcept;
    void endOfBlock() noexcept;

    std::array<ReverbERdelayW2::PERdelay, kChannels> m_lines;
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

class ReverbAlgoW5eco
{
public:
    static constexpr int kLines = 5;
    static constexpr int kSections = ReverbAlgoW2eco::kSections;
    static constexpr std::array<int, kLines> kBaseLength { 3407, 3607, 4603, 5179, 5227 };

    ReverbAlgoW5eco();

    void reset(float sampleRate) noexcept;
    void setroomsize(float x) noexcept;
    void setdensity(float x) noexcept;
    void setrtimemain(float x) noexcept;
    void setrtimelow(float x) noexcept;
    void setrtimehigh(float x) noexcept;
    void setambience(float x) noexcept;
    void setrtfreqlow(float f) noexcept;
    void setrtfreqhigh(float f) noexcept;
    void setDezipEnabled(bool enabled) noexcept { m_dezipEnabled = enabled; }
    bool changePending() const noexcept;
    int lineLength(int line) const noexcept { return m_lines[static_cast<std::size_t>(line % kLines)].length; }
    int delay(int line, int section) const noexcept
    {
        return m_lines[static_cast<std::size_t>(line % kLines)].d[static_cast<std::size_t>(section % kSections)];
    }
    void render(float* c0, float* c1, float* c2, float* c3, float* c4, long frames) noexcept;

private:
    void requestChange() noexcept;
    void takeBlockTargets() noexcept;
    void updateAllpassCs() noexcept;
    void updateAllpassDs() noexcept;
    void updateFBFilterGains() noexcept;
    void setParametersToTarget() noexcept;
    void endOfBlock() noexcept;

    std::array<ReverbAlgoW2eco::AP6line, kLines> m_lines;
    std::array<int, kLines> m_capacityLength {};
    float m_rate = 44100.0f;
    float m_density = 1.0f;
    float m_roomSize = 1.0f;
    float m_mainTime = 0.5f, m_lowTime = 0.5f, m_highTime = 0.5f;
    float m_mainGain = 0.35f, m_lowGain = 0.0f, m_highGain = 0.0f;
    float m_tapWeight = 0.70625f, m_lineWeight = 0.70625f;
    ReverbAlgoW2eco::OnePole m_lowBand;
    ReverbAlgoW2eco::OnePole m_highBand;
    std::array<float, kLines> m_lpIn {}, m_lpOut {}, m_hpIn {}, m_hpOut {};
    std::array<float, kLines> m_previous {};
    ReverbDezip m_dezip;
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
