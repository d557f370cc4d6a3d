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
// The rotation, the LFE, the rear order and the threads are RotatingPanner's.

#include "soundengine/parts/effects/surround/rotatingpanner.h"

class SurroundPan : public RotatingPanner<5>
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
    // The matrix of `settings` with the image turned by `offset` turns (row k
    // the gains of input buffer k: L, R, Ls, Rs, C).
    static Matrix gainMatrix(const Settings& settings, float offset) noexcept;

    SurroundPan(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundPan() override;

private:
    Settings settings() const noexcept;
    void takeParameter(long index, float value) noexcept override;
    Matrix targetGains(float offset) const noexcept override;

    std::atomic<float> m_lrcMix { 1.0f };
    std::atomic<float> m_frontDivergence { 1.0f };
    std::atomic<float> m_rearDivergence { 1.0f };
    std::atomic<float> m_frontRearDivergence { 1.0f };
    std::atomic<float> m_masterDivergence { 1.0f };
    std::atomic<float> m_centre { 100.0f };
};
