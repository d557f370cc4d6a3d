#pragma once
// The vintage tremolo part: a free or tempo-synced LFO, a smoothed cubic
// "sine" or a soft-edged square, scales both channels together ("Trem") or
// in alternation ("Pan", the right LFO half a cycle ahead). The electric
// piano builds one directly and runs it in place on its output.
//
// Threads. setParameter stores single values as relaxed atomics; render
// derives the rate-dependent values (phase increment, square edges) from
// them at the start of a block, so no block sees a change half made. The
// Rate record is this part's own: its type follows this part's Sync state.
// render, resync and reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class VintageTremolo : public ZqEffect
{
public:
    enum Parameter : int {
        kDepth = 0,
        kSync,
        kRate,
        kShape,
        kSyncPhase,
        kMode,
        kParameters, // 6
    };
    static constexpr int kNoteValues = 16;
    // LFO cycles per beat of the synced note values.
    static float cyclesPerBeat(int choice) noexcept;

    VintageTremolo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VintageTremolo() override;

    void setParameter(long index, float value) override;
    // Rate (2) carries the note-value type while this part is synced, else Hz.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beat) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (and tests).
    float phase() const noexcept { return m_phase; }
    float leftGain() const noexcept { return m_gainL; }
    float rightGain() const noexcept { return m_gainR; }
    // The phase increment per frame the last block used.
    float increment() const noexcept { return m_increment; }

private:
    struct Edges {
        float attack = 0.0f, release = 0.0f, duty = 0.58f;
    };
    void deriveRate() noexcept;
    Edges edges(float rate, bool pan) const noexcept;

    qkParameterInfo m_rateHz;
    qkParameterInfo m_rateNotes;
    std::atomic<float> m_depth { 0.75f };
    std::atomic<bool> m_sync { false };
    std::atomic<bool> m_square { true };
    std::atomic<float> m_syncOffset { 1.0f };
    std::atomic<bool> m_pan { false };
    std::atomic<float> m_rate { 0.78f };

    // Rendering side.
    float m_derivedRate = -1.0f;
    bool m_derivedPan = false;
    bool m_derivedSync = false;
    float m_derivedRateOfSample = 0.0f;
    Edges m_edges;
    float m_noteRate = 1.0f;
    float m_hzIncrement = 0.0f;
    float m_increment = 0.0f;
    float m_currentDepth = 0.975f;
    float m_phase = 1.0f;
    float m_gainL = 1.0f;
    float m_gainR = 1.0f;
};
