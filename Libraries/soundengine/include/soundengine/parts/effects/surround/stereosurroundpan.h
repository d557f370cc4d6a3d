#pragma once
// The stereo-to-surround panner: places buffers 0 and 1 in a 5.1 field. Each
// input channel is a source with a front component and a mirrored rear one,
// placed by width, left-right and front-rear position, turned around the
// listener by hand or with the auto-rotation LFO, with a centre level, a
// divergence towards every speaker and an LFE feed. Buffers 0 and 1 are
// replaced, buffers 2 to 5 have the part's output added to what they carry;
// the ring, laws and LFO are those of surroundring.h.
//
// Threads. setParameter stores converted values as relaxed atomics; render
// rebuilds the 2 x 5 gain matrix from them once per control interval and
// glides every gain to its target over that interval. The Rate record is the
// part's own: its type follows Sync. render, resync and reset allocate, lock
// and log nothing.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/surround/surroundring.h"

#include <array>
#include <atomic>

class StereoSurroundPan : public ZqEffect
{
public:
    enum Parameter : int {
        kInputWidth = 0,
        kLeftRight,
        kFrontRear,
        kCenter,
        kDivergence,
        kRearOrder,
        kLFELevel,
        kRotate,
        kAuto,
        kSync,
        kRate,
        kParameters, // 11
    };

    // The converted settings one matrix is built from.
    struct Settings {
        // Percent: 0 .. 100 for width and centre, -100 .. 100 for the positions.
        float width = 50.0f;
        float leftRight = 0.0f;
        float frontRear = 0.0f;
        float centre = 100.0f;
        float divergence = 1.0f;
        bool rearSwapped = false;
    };
    // Row 0: the gains of the left input to the outputs L, R, C, Ls, Rs in
    // that order; row 1 those of the right input.
    using Matrix = std::array<std::array<float, 5>, 2>;
    enum Output : int { kOutL = 0, kOutR, kOutC, kOutLs, kOutRs };
    // The matrix of `settings` with the image turned by `offset` turns.
    static Matrix gainMatrix(const Settings& settings, float offset) noexcept;

    StereoSurroundPan(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoSurroundPan() override;

    void setParameter(long index, float value) override;
    // Rate (10) carries the note-value type while the part is synced, else Hz.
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
    std::atomic<float> m_width { 50.0f };
    std::atomic<float> m_leftRight { 0.0f };
    std::atomic<float> m_frontRear { 0.0f };
    std::atomic<float> m_centre { 100.0f };
    std::atomic<float> m_divergence { 1.0f };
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
