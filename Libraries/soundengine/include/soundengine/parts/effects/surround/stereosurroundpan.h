#pragma once
// The stereo-to-surround panner: places buffers 0 and 1 in a 5.1 field. Each
// input channel is a source with a front component and a mirrored rear one,
// placed by width, left-right and front-rear position, turned around the
// listener by hand or with the auto-rotation LFO, with a centre level, a
// divergence towards every speaker and an LFE feed. Buffers 0 and 1 are
// replaced, buffers 2 to 5 have the part's output added to what they carry;
// the ring, laws and LFO are those of surroundring.h.
//
// The rotation, the LFE, the rear order and the threads are RotatingPanner's.

#include "soundengine/parts/effects/surround/rotatingpanner.h"

class StereoSurroundPan : public RotatingPanner<2>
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
    // The matrix of `settings` with the image turned by `offset` turns: row 0
    // the gains of the left input, row 1 those of the right.
    static Matrix gainMatrix(const Settings& settings, float offset) noexcept;

    StereoSurroundPan(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoSurroundPan() override;

private:
    Settings settings() const noexcept;
    void takeParameter(long index, float value) noexcept override;
    Matrix targetGains(float offset) const noexcept override;

    std::atomic<float> m_width { 50.0f };
    std::atomic<float> m_leftRight { 0.0f };
    std::atomic<float> m_frontRear { 0.0f };
    std::atomic<float> m_centre { 100.0f };
    std::atomic<float> m_divergence { 1.0f };
};
