#pragma once
// What the two surround panners share: a gain matrix from `Inputs` input
// buffers (0 .. Inputs - 1, in surround order) to the five main outputs,
// turned around the listener by hand (Rotate) or by the auto-rotation LFO
// (Auto, Sync, Rate), rear outputs that can swap (Rear Channel Order) and an
// LFE fed from L and R (LFE Level). These six parameters end both tables; a
// panner adds its own before them and builds the matrix from them
// (targetGains). A buffer from Inputs on that is not an input passes through
// with the panner's output added.
//
// Threads. setParameter stores converted values as relaxed atomics; render
// rebuilds the matrix from them once per control interval and glides every
// gain to its target over that interval. The Rate record is the part's own:
// its type follows Sync. render, resync and reset allocate, lock and log
// nothing.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/surround/surroundring.h"

#include <array>
#include <atomic>
#include <vector>

template <int Inputs> class RotatingPanner : public ZqEffect
{
public:
    // Row k: the gains of input buffer k to the outputs L, R, C, Ls, Rs in that order.
    using Matrix = std::array<std::array<float, 5>, Inputs>;
    enum Output : int { kOutL = 0, kOutR, kOutC, kOutLs, kOutRs };

    void setParameter(long index, float value) override;
    // Rate carries the note-value type while the part is synced, else Hz.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (and tests).
    const surround::AutoRotation& rotation() const noexcept { return m_rotation; }
    const Matrix& gains() const noexcept { return m_gain; }
    float lfeGain() const noexcept { return m_lfeGain; }

protected:
    // The panner's own entries, its shared ones after them.
    RotatingPanner(std::vector<qkParameterInfo> ownEntries, qkDSP_Parent* parent, qkStreamInfo* info);
    ~RotatingPanner() override;

    // The part's constructor, once targetGains can run: every parameter taken, the matrix at its target.
    void start() noexcept;
    // A parameter before the shared ones, its value already stored.
    virtual void takeParameter(long index, float value) noexcept = 0;
    // The matrix of the current settings with the image turned by `offset` turns.
    virtual Matrix targetGains(float offset) const noexcept = 0;
    bool rearSwapped() const noexcept { return m_rearSwapped.load(std::memory_order_relaxed); }

private:
    float rotationOffset() noexcept;
    // Targets from the current settings: taken at once, or glided to over
    // one control interval.
    void calcGainMatrix(bool atOnce) noexcept;
    void applyRate() noexcept;

    const long m_rearOrder; // the first shared parameter, then LFE Level, Rotate, Auto, Sync, Rate
    qkParameterInfo m_rateHz;
    qkParameterInfo m_rateNotes;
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

extern template class RotatingPanner<2>;
extern template class RotatingPanner<5>;
