#pragma once
// The surround panner: reshapes and turns a 5.1 image. Each of the five main
// inputs is a source at its own speaker; the part folds L and R into the
// centre (LRC Mix), blends the front, the rear and each side (the three
// divergences), rotates the image around the listener by hand or with the
// auto-rotation LFO, lowers the centre speaker in favour of a phantom centre,
// blends every source towards all speakers (Master Divergence), swaps the
// rear outputs and feeds the front sum into the LFE. Six buffers in, six out
// (in place allowed); the ring, laws and LFO are those of surroundring.h.
//
// Threads. setParameter stores converted values as relaxed atomics; render
// rebuilds the 5 x 5 gain matrix from them once per control interval and
// glides every gain to its target over that interval. The Rate record is the
// part's own: its type follows Sync. render, resync and reset allocate, lock
// and log nothing.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/surround/surroundring.h"

#include <array>
#include <atomic>

class SurroundPan : public ZqEffect
{
public:
    enum Parameter : int {
        kLRCmix = 0,
        kFrontDivergence,
        kRearDivergence,
        kFrontRearDivergence,
        kCenter,
        kMasterDivergence,
        kRearOrder,
        kLFELevel,
        kRotate,
        kAuto,
        kSync,
        kRate,
        kParameters, // 12
    };

    // The converted settings one matrix is built from.
    struct Settings {
        float lrcMix = 1.0f;
        float frontDivergence = 1.0f;
        float rearDivergence = 1.0f;
        float frontRearDivergence = 1.0f;
        float masterDivergence = 1.0f;
        // Percent.
        float centre = 100.0f;
        bool rearSwapped = false;
    };
    // Row k: the gains of input buffer k (L, R, Ls, Rs, C) to the outputs L,
    // R, C, Ls, Rs in that order.
    using Matrix = std::array<std::array<float, 5>, 5>;
    enum Output : int { kOutL = 0, kOutR, kOutC, kOutLs, kOutRs };
    // The matrix of `settings` with the image turned by `offset` turns.
    static Matrix gainMatrix(const Settings& settings, float offset) noexcept;

    SurroundPan(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundPan() override;

    void setParameter(long index, float value) override;
    // Rate (11) carries the note-value type while the part is synced, else Hz.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (and tests).
    const surround::AutoRotation& rotation() const noexcept { return m_rotation; }
    const Matrix& gains() const noexcept { return m_gain; }
    float lfeGain() const noexcept { return m_lfeGain; }

private:
    Settings settings() const noexcept;
    float rotationOffset() noexcept;
    // Targets from the current settings: taken at once, or glided to over
    // one control interval.
    void calcGainMatrix(bool atOnce) noexcept;
    void applyRate() noexcept;

    qkParameterInfo m_rateHz;
    qkParameterInfo m_rateNotes;
    std::atomic<float> m_lrcMix { 1.0f };
    std::atomic<float> m_frontDivergence { 1.0f };
    std::atomic<float> m_rearDivergence { 1.0f };
    std::atomic<float> m_frontRearDivergence { 1.0f };
    std::atomic<float> m_masterDivergence { 1.0f };
    std::atomic<float> m_centre { 100.0f };
    std::atomic<bool> m_rearSwapped { false };
    std::atomic<float> m_lfeTarget { 0.0f };
    std::atomic<float> m_rotate { 0.0f };
    std::atomic<float> m_direction { 0.0f };
    std::atomic<bool> m_sync { false };
    std::atomic<float> m_rate { 0.5f };

    // Rendering side.
    surround::AutoRotation m_rotation;
    bool m_recomputeOnResume = false;
    Matrix m_gain {};
    Matrix m_step {};
    float m_lfeGain = 0.0f;
    float m_lfeStep = 0.0f;
};
