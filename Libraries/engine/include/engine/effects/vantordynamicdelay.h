#pragma once
// The dynamic delay: a stereo feedback delay of a free time (1 .. 4000 ms)
// or a beat division, in mono, stereo (left/right ratio) or cross
// (ping-pong) mode, with low and high cut in the feedback path, a width
// control and an envelope follower on the dry input that ducks or swells
// the wet output and the feedback. Time and level changes crossfade between
// the old and the new taps.
//
// VantorDynDelay is the node ("DynDelay" free, "DynDelaySynced" on the
// beat); VantorDynamicDelayAlgo renders one deck.
//
// Threads. setParameter derives a whole record of settings on the control
// side and hands it over through a lock-free triple buffer: the writer never
// waits and the rendering thread takes the newest record at the start of a
// block without blocking (control threads writing at the same moment take
// turns among themselves). The delay buffer is allocated on the control side
// (when built, for rates up to 48 kHz, and by prepare() for the device rate);
// reset and render allocate nothing. After a reset the delay stays silent
// until the next idle() has re-applied every parameter.

#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class VantorDynamicDelayAlgo : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kSync,
        kTime,
        kFeedback,
        kRatio,
        kWidth,
        kLowCut,
        kHighCut,
        kEnvFbk,
        kEnvMix,
        kEnvRate,
        kMix,
        kWetSend,
        kParameters, // 13
    };
    enum Mode : int { kMono = 0, kStereo, kCross };
    static constexpr float MAX_DELAY_SEC = 4.0f;
    static constexpr float kPreparedRate = 48000.0f;
    static constexpr std::array<float, 7> delayBeats { 8.0f, 4.0f, 2.0f, 1.0f, 0.6666667f, 0.5f, 0.25f };
    static constexpr long kUnsyncId = 0x44564343; // 'DVCC'

    // Every derived setting, handed from the control side to the rendering thread as one record.
    struct VantorDynamicDelayAlgoData {
        std::int32_t mode = kMono;
        std::int32_t sync = 1;
        std::int32_t leftDelay = 2;
        std::int32_t rightDelay = 1;
        float leftFeedback = 0.0f;
        float rightFeedback = 0.0f;
        float wetGain = 0.0f;
        float dryGain = 1.0f;
        float width = 0.0f;
        float lowCut = 0.0f;
        float highCut = 1.0f;
        float feedbackEnvelopeOffset = 1.0f;
        float feedbackEnvelopeDepth = 0.0f;
        float mixEnvelopeOffset = 1.0f;
        float mixEnvelopeDepth = 0.0f;
        float envelopeRate = 0.0f;
        float wetSend = 1.0f;
    };
    using Data = VantorDynamicDelayAlgoData;

    VantorDynamicDelayAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorDynamicDelayAlgo() override;

    // Control side: room for four seconds at `sampleRate` (never shrinks).
    void prepare(float sampleRate) override;

    void setParameter(long index, float value) override;
    // Descriptor 2 shows the beat divisions while synced, milliseconds otherwise.
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long length) override;
    // Control side: after a reset, re-applies every parameter and lets the
    // delay render again; after a resync while synced, follows the new tempo.
    void idle() override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    // Rendering thread: marks the tempo changed for the next idle().
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    bool waitingForIdle() const noexcept { return m_reapply.load(std::memory_order_acquire); }
    int bufferLength() const noexcept { return m_sharedLength.load(std::memory_order_relaxed); }
    // The control side's newest record.
    const Data& pending() const noexcept { return m_pending; }
    // Rendering thread: the record its last block rendered with.
    const Data& taken() const noexcept { return m_slots[static_cast<std::size_t>(m_front)]; }
    // Rendering thread (or when it is quiet): the fade-in's gain.
    float fadeInGain() const noexcept { return m_fadeIn; }
    std::uint32_t changeCount() const noexcept { return m_changes.load(std::memory_order_relaxed); }

private:
    struct Levels {
        float wet = 0.0f;
        float dry = 1.0f;
        float leftFeedback = 0.0f;
        float rightFeedback = 0.0f;
        float width = 0.0f;
        float wetSend = 1.0f;
    };

    void apply(long index, float value) noexcept;
    void computeDelays() noexcept;
    void publish() noexcept;
    // Rendering thread: the newest published record.
    const Data& take() noexcept;
    void takeLevels(const Data& r) noexcept;
    // Rendering thread, first block after idle() re-applied the parameters:
    // the record's delays and levels at once, fading in from silence.
    void adopt() noexcept;
    int clampDelay(int delay, int parity) const noexcept;
    int tapIndex(int delay) const noexcept;
    float envelope(float inL, float inR, float rate) noexcept;
    void core(const Data& r, float inL, float inR, float tapL, float tapR, float feedbackTap, float& outL, float& outR,
        float fadeStep) noexcept;
    void renderSteady(const Data& r, const float* const* in, float* const* out, long frames, float fadeStep) noexcept;
    void renderTransition(
        const Data& r, const float* const* in, float* const* out, long frames, float fadeStep) noexcept;

    FloatBuffer m_buffer;
    // Rendering thread; the control side reads the copy the last reset left.
    int m_length = 0;
    std::atomic<int> m_sharedLength { 0 };
    qkParameterInfo m_timeInfo;

    // Control side. Control threads that write at once take turns here; the
    // rendering thread never takes it.
    std::recursive_mutex m_writer;
    Data m_pending;
    int m_back = 0;
    // The triple buffer: the rendering thread owns one slot, the writer one,
    // and the middle one is exchanged with the new-record bit.
    std::array<Data, 3> m_slots {};
    static constexpr int kFresh = 4;
    std::atomic<int> m_middle { 1 };
    std::atomic<std::uint32_t> m_changes { 0 };
    std::atomic<float> m_cross { 0.0f };
    std::atomic<bool> m_synced { true };
    std::atomic<bool> m_reapply { true };
    std::atomic<bool> m_adopt { false };
    std::atomic<bool> m_tempoChanged { false };

    // Rendering thread only.
    int m_front = 2;
    std::uint32_t m_taken = 0;
    int m_write = 0;
    Levels m_current;
    int m_currentLeft = 2;
    int m_currentRight = 1;
    int m_targetLeft = 2;
    int m_targetRight = 1;
    float m_position = 0.0f;
    float m_fadeIn = 1.0f;
    std::array<float, 2> m_highCut {};
    std::array<float, 2> m_lowCut {};
    float m_hold = 0.0f;
    float m_envelope = 0.0f;
    std::int64_t m_silenceHold = 0;
};

class VantorDynDelay : public VantorEffect, public PlainAndSyncedFactory<VantorDynDelay>
{
public:
    static constexpr const char* kTypeName = "DynDelay";
    static constexpr const char* kSyncedTypeName = "DynDelaySynced";

    VantorDynDelay(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);

    void init() override;
    void setupStandardSmartControls() override;

    VantorDynamicDelayAlgo* algo(unsigned int deck) const;
};
