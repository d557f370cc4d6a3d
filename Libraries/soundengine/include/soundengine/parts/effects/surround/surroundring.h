#pragma once
// What the surround parts share: the 5.1 channel order of their six buffers,
// the five-speaker ring the panners place sources on (L, C, R, Rs, Ls
// clockwise, 0.2 turn apart), the pan law between neighbouring speakers, the
// centre-level law and the auto-rotation LFO with its tempo sync.
//
// Everything here is plain arithmetic on 32-bit floats: it allocates, locks
// and logs nothing and runs on the rendering thread.

#include <array>

namespace surround
{

// Buffer index of each channel of a surround stream.
enum Channel : int {
    kLeft = 0,
    kRight = 1,
    kLeftSurround = 2,
    kRightSurround = 3,
    kCentre = 4,
    kLfe = 5,
    kChannels = 6,
};

// The render flags' layout bits of a six-channel stream.
constexpr long kSixChannelLayout = 0x700000;

// The pan law's gain at distance t (in speaker steps) from a speaker:
// 1 - 1.225 t^2 + 0.225 t^4 inside one step, 0 beyond.
float ringGain(float t) noexcept;

// The five slot gains of a source at position p (turns; slot 0 at 0 and at
// every whole number) with gain g; every slot has 1e-15 added.
std::array<float, 5> pan5(float p, float g) noexcept;

// The centre-level law for a level 0..1: the centre output is scaled by
// `centre`, L and R each receive `sides` times it.
struct CentreLaw {
    float centre = 1.0f;
    float sides = 0.0f;
    static CentreLaw of(float level) noexcept;
};

// The panners' control interval in frames, (int)(rate x 0.0014512471) in
// single precision (64 at 44.1 kHz, 69 at 48 kHz).
int controlInterval(float sampleRate) noexcept;

// Rotations per beat of the sixteen synced note values
// ("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16").
float rotationsPerBeat(int note) noexcept;

// The auto-rotation LFO: a phase in (-1, 1] that advances once per control
// interval, free-running or following the song position.
class AutoRotation
{
public:
    void reset(float sampleRate) noexcept;
    // Free-running at `hz`.
    void runFree(float hz, float sampleRate) noexcept;
    // Synced to note value `note` at the stream's beats per frame.
    void runSynced(int note, double beatsPerFrame) noexcept;
    // The phase from the song position (beats since the reference beat).
    void followSong(double beats) noexcept;
    // The silent path: the phase moves on by `frames` unless synced.
    void skip(long frames) noexcept;
    // One frame: true when a control interval ended (the phase has advanced).
    bool tick() noexcept;
    void restartInterval() noexcept { m_countdown = m_interval; }
    // The rotation offset (turns) for an Auto direction (-0.5, 0, +0.5) and
    // a manual rotation in percent; direction 0 parks the phase at 1.
    float offset(float direction, float rotatePercent) noexcept;

    int interval() const noexcept { return m_interval; }
    float inverseInterval() const noexcept { return m_inverse; }
    bool synced() const noexcept { return m_synced; }
    float phase() const noexcept { return m_phase; }
    float increment() const noexcept { return m_increment; }

private:
    int m_interval = 64;
    float m_inverse = 1.0f / 64.0f;
    int m_countdown = 1;
    bool m_synced = false;
    float m_rotations = 0.0f;
    float m_increment = 0.0f;
    float m_phase = 1.0f;
};

} // namespace surround
