#pragma once
// The sampler deck's top part: sixteen pads (the DJStretcher parts that
// follow it in the patch) in a grid of four rows of four, played into four
// bus filters (the DJDualFilter parts after them), one bus per column. It
// writes six channels: the buses' FX pairs (0, 1), their dry pairs (2, 3)
// and the cue sum (4, 5, the pads at half level before the bus filter).
//
// Threads: parameters and data ids come from the deck's control side and
// only write atomics and request flags; render (audio thread) carries the
// requests out in step with audio and allocates, locks and logs nothing.

#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class DJSampler : public ZqMidiPart
{
public:
    static constexpr int kPads = 16;
    static constexpr int kBuses = 4;
    static constexpr long kParameters = 299;
    // Families of sixteen, one parameter per pad.
    enum Family : int {
        kPlay1 = 27,
        kLevel1 = 43,
        kSilent1 = 59,
        kPitch1 = 75,
        kLoop1 = 91,
        kTempoSync1 = 107,
        kBeatAlign1 = 123,
        kOneshotQuant1 = 139,
        kVeloSens1 = 155,
        kStartMode1 = 171,
        kStopMode1 = 187,
        kAlgo1 = 203,
        kTempo1 = 219,
        kBarLength1 = 235,
        kLength1 = 251,
        kRunning1 = 267,
        kPlayPos1 = 283,
    };
    enum Global : int {
        kGlobalPlay = 0,
        kBus1Level = 1,
        kBus1Cutoff = 5,
        kBus1Reso = 9,
        kBus1Order = 13,
        kBus1FXOn = 17,
        kBus1Cue = 21,
        kBusExclusive = 25,
        kGlobalQuantize = 26,
    };
    // Data ids: base + pad (or bus, row).
    static constexpr long kIdLoad = 300;
    static constexpr long kIdLoadFresh = 316;
    static constexpr long kIdStart = 332;
    static constexpr long kIdStop = 348;
    static constexpr long kIdChangePending = 364;
    static constexpr long kIdHasSample = 380;
    static constexpr long kIdCanLoop = 396;
    static constexpr long kIdLastLoaded = 412;
    static constexpr long kIdDropStart = 428;
    static constexpr long kIdBusMeter = 444;
    static constexpr long kIdRowStart = 448;
    static constexpr long kFlagSixChannels = 0x400000;

    DJSampler(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DJSampler() override;

    void reset(qkStreamInfo* info) override;
    void setParameter(long index, float value) override;
    float getParameter(long index) const override;
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept override;
    void idle() override;

    // Hands the children over directly (the patch's parts after the sampler are found by reset otherwise).
    void setChildren(const std::array<qkDSP*, kPads>& pads, const std::array<qkDSP*, kBuses>& buses);
    float meterDecay() const noexcept { return m_meterDecay; }
    float levelRampRate() const noexcept { return m_levelRampRate; }
    float currentBusLevel(int bus) const noexcept { return m_busLevel[static_cast<std::size_t>(bus)]; }

private:
    void findChildren();
    void passOn(long index, float value);
    // Whether the pad sounded (and was added to its bus).
    bool renderPad(qkDSP* pad, int bus, long frames, long callerFlags) noexcept;
    static int padOf(long id, long base) noexcept { return static_cast<int>(id - base); }

    std::array<qkDSP*, kPads> m_pads {};
    std::array<qkDSP*, kBuses> m_buses {};
    std::atomic<bool> m_childrenKnown { false };
    std::atomic<bool> m_running { false };
    bool m_playFlag = false;
    std::vector<float> m_padLeft, m_padRight;
    std::array<std::vector<float>, 6> m_bus;
    std::array<std::atomic<bool>, kBuses> m_fxOn {};
    std::array<std::atomic<bool>, kBuses> m_cueOn {};
    std::array<std::atomic<float>, kBuses> m_busTarget {};
    std::array<float, kBuses> m_busLevel {};
    std::array<float, kBuses> m_busStep {};
    std::array<std::int32_t, kPads> m_startOffsets {};
    float m_levelRampRate = 32.0f / 44100.0f;
    char m_pendingReply = 0;
    float m_positionReply = 0.0f;
    std::atomic<bool> m_clearBuffers { false };
    float m_meterDecay = 0.0f;
    std::array<float, kBuses> m_meterReplies {};
    std::array<std::atomic<float>, kBuses> m_meters {};
    bool m_previousRunning = false;
    std::atomic<bool> m_beatOffsetRequest { false };
    std::atomic<float> m_beatOffset { 0.0f };
    std::array<std::atomic<bool>, 4> m_rowStart {};
};
