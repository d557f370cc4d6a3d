#pragma once
// The router at the end of a signal path: one block of up to eight channels
// added with ramped gains into the four send buses and one output destination
// of the stream manager (or the patch mix), with the level's pan law.
//
// Threads. setParameter on the control side (each target one atomic store);
// reset and render on the rendering thread, which reads each target once per
// block and ramps towards it. Nothing here allocates, locks or logs.

#include "soundengine/framework/qkparametertype.h"

#include <array>
#include <atomic>

class ZqStreamManager;

// A linear gain shown in decibels up to a maximum (1 is the maximum).
class qkParameterTypeLin_dB : public qkParameterTypedB
{
public:
    qkParameterTypeLin_dB(float maxdB, std::string format, std::string offText, float mindB, std::string units);
    float value2float(float value) const override;
    float string2value(const char* text, float current) const override;
    float float2value(float f) const override;

private:
    const float m_maxdB;
    const float m_mindB;
};

class ZqSendAndOutput
{
public:
    static constexpr int kSends = 4;
    // outputBus: 0 none (patch) or the patch mix (part-level router), 1..32 an output, -1 past the master inserts.
    static constexpr int kPastMasterInserts = -1;

    static const qkParameterTypeString& P_PatchOutputBusses();
    static const qkParameterTypeString& P_PartOutputBusses();
    static const qkParameterTypeLin_dB& P_SendLevel();

    ZqSendAndOutput();
    virtual ~ZqSendAndOutput() = default;

    // `outputActive` non-null makes this a part-level router.
    void reset(ZqStreamManager* manager, float rampRate, bool* outputActive) noexcept;
    void setParameter(long index, float value) noexcept;
    void recalcLevel() noexcept;
    void recalcSendLevel(int send) noexcept;
    void skipMasterInserts() noexcept { m_outputBus.store(kPastMasterInserts, std::memory_order_relaxed); }
    static void approxPeakLevel(const float* samples, int count, float& peak) noexcept;
    // Rendering thread: adds samples offset .. offset + frames - 1 of
    // `numChannels` buffers (at most 8) into the sends and the destination.
    // The stream manager's buses take them at `busOffset` (the block's own
    // place on them; -1: `offset`); with `busesOpen` false they take nothing
    // (their gains still ramp), and only a destination of `outputs` is written.
    void render(float** buffers, long frames, long offset, int numChannels, float** outputs, bool busesOpen = true,
        long busOffset = -1) noexcept;

    int outputBus() const noexcept { return m_outputBus.load(std::memory_order_relaxed); }
    float gainLeft() const noexcept { return m_gainLeft.load(std::memory_order_relaxed); }
    float gainCentre() const noexcept { return m_gainCentre.load(std::memory_order_relaxed); }
    float gainRight() const noexcept { return m_gainRight.load(std::memory_order_relaxed); }
    float lastGainLeft() const noexcept { return m_last[0]; }
    float lastGainCentre() const noexcept { return m_last[1]; }
    float lastGainRight() const noexcept { return m_last[2]; }
    float sendGain(int send) const noexcept { return m_sendGain[send].load(std::memory_order_relaxed); }
    float lastSendGain(int send) const noexcept { return m_lastSend[send]; }

private:
    bool partLevel() const noexcept { return m_outputActive != nullptr; }
    // One ramped (or constant) multiply-add of `channels` channels, read at
    // `offset` and added at `toOffset`; answers the gain reached.
    float mix(float* const* from, float* const* to, const int* channels, int count, float last, float target,
        long frames, long offset, long toOffset) const noexcept;

    ZqStreamManager* m_streamManager = nullptr;
    bool* m_outputActive = nullptr;
    std::atomic<bool> m_sendsEnabled { true };
    std::atomic<bool> m_outputsEnabled { true };
    bool m_noMasterInserts = false;
    std::array<std::atomic<bool>, kSends> m_sendOn {};
    std::array<std::atomic<bool>, kSends> m_sendPre {};
    std::array<std::atomic<float>, kSends> m_sendLevel {};
    std::atomic<int> m_outputBus { 0 };
    std::atomic<float> m_level { 1.0f };
    std::atomic<float> m_pan { 0.5f };
    std::atomic<float> m_patchGain { 1.0f };
    std::atomic<float> m_masterGain { 1.0f };
    float m_rampRate = 1.0f / 512.0f;
    std::atomic<float> m_gainLeft { 1.0f };
    std::atomic<float> m_gainCentre { 1.0f };
    std::atomic<float> m_gainRight { 1.0f };
    std::array<std::atomic<float>, kSends> m_sendGain {};
    std::array<float, 3> m_last { { 1.0f, 1.0f, 1.0f } };
    std::array<float, kSends> m_lastSend {};
};
