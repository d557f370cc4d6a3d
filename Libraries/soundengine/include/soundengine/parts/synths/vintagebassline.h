#pragma once
// A monophonic bass-line synth: one band-limited oscillator (a saw with an
// added octave, through a plain saw, to a square; steps placed exactly in a
// LinBli ring and integrated) with a square sub-octave, glide, a resonant
// low-pass whose decaying envelope lifts (or, inverted, dips) the cut-off,
// accent on loud notes (velocity 101 and up: louder and a faster filter
// decay), a soft attack below velocity 50, a drive stage ("Full" or
// "Bright"), a fixed amplitude decay (τ 1.715 s), a release set by the
// wave (1.43 ms at its default), an output high-pass and a pan.
//
// Pitch: 110 Hz at note 69 (capped at 8000 Hz) times the bend factor, 0.5
// at rest, so note 69 sounds at 55 Hz. Held notes are a MonoNotes stack,
// last note first: an overlapping note glides, a note after the release
// starts at its pitch unless controller 84 gave one to glide from. Notes 0
// and 1 act as note-offs. Controller 7 sets the volume (127 → 1.0), 120
// and 123 release everything.
//
// Data: 'CADi' (the display layout), 'CADs' (the display code, 0 once the
// last release is half a second old), 'rand' (its randomizer).
//
// Threads. render and midi run on the audio thread and allocate, lock and
// log nothing (the part skips all work while silent). setParameter may
// come from any thread: it writes the derived values as relaxed atomics;
// render publishes what getData('CADs') reads the same way.

#include "soundengine/dsp/linbli.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/notestacks.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <cstdint>
#include <memory>

class VintageBasslineRandomizer;

class VintageBassline : public qkDSP
{
public:
    enum PI : long {
        Wave = 0,
        Sub,
        Glide,
        Cutoff,
        Reso,
        EnvMod,
        Invert,
        Decay,
        AccentDecay,
        AccentLevel,
        Drive,
        DriveType,
        Level,
        kParameters
    };
    static constexpr long kDisplayInfo = qkFourCC("CADi");
    static constexpr long kDisplayStatus = qkFourCC("CADs");
    static constexpr long kRandomizer = qkFourCC("rand");
    static constexpr float kMaxPitch = 8000.0f;
    static constexpr float kSilent = 1e-6f;

    static const qkParameterInfo* parameterTable();
    // The oscillator's frequency of note n before the bend factor: 110 Hz at 69, at most 8000 Hz.
    static float pitchOf(float note) noexcept;

    VintageBassline(qkDSP_Parent* parent, qkStreamInfo* info);
    ~VintageBassline() override;
    VintageBassline(const VintageBassline&) = delete;
    VintageBassline& operator=(const VintageBassline&) = delete;

    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    using qkDSP::midi;
    // A plain MIDI message (the tools' path): a channel-1 note-on becomes the
    // engine's note record, as the patch makes it; the rest is read as a record.
    bool midi(const qkMidiMessage& message) override;
    void setParameter(long index, float value) override;

    // Writes all 13 stored values without deriving or marking an edit (the randomizer's restore).
    void storeValues(const float* values) noexcept;
    VintageBasslineRandomizer* randomizer() const noexcept { return m_randomizer.get(); }

    // What the tests look at (audio-thread state: read between blocks).
    float bendFactor() const noexcept { return m_bend; }
    float targetIncrement() const noexcept { return m_target; }
    float currentIncrement() const noexcept { return m_current; }
    float volume() const noexcept { return m_volume; }
    float amplitudeLevel() const noexcept { return m_level; }
    float amplitudeDecay() const noexcept { return m_ampDecay; }
    float attackCoefficient() const noexcept { return m_attack; }
    float filterEnvelope() const noexcept { return m_env; }
    bool accentDecayInUse() const noexcept { return m_accentFilter; }
    int heldNotes() const noexcept { return m_notes.numHeldNotes(); }
    // Derived values (any thread).
    float releaseCoefficient() const noexcept { return m_release; }
    float normalDecay() const noexcept { return m_normalDecay; }
    float baseCutoff() const noexcept { return m_cutoffBase; }
    float clipLevel() const noexcept { return m_clip; }
    float accentLevel() const noexcept { return m_accentLevel; }

private:
    // The rows' derived values; a row that others read applies them again.
    void derive(long index) noexcept;
    void noteOn(const unsigned char* message, int kind) noexcept;
    void noteOff(int note) noexcept;
    void releaseAll() noexcept;
    void controller(int number, int value) noexcept;
    float incrementOf(const ZqNoteOn& note) const noexcept;
    // Adds a band-limited step of `height` that happened `fraction` of a sample ago.
    void step(float height, float fraction) noexcept;

    std::unique_ptr<VintageBasslineRandomizer> m_randomizer;
    MonoNotes m_notes;
    float m_k = 1.0f / 44100.0f;
    float m_dezip = 0.0f;

    // Derived from the parameters (host side writes, audio side reads).
    SharedValue<float> m_wave { 1.0f }, m_subLevel { 0.0f }, m_glide { 0.0f }, m_cutoffBase { 0.0f },
        m_damping { 0.0f }, m_envAmount { 0.0f }, m_filterDecay { 0.0f }, m_accentFilterDecay { 0.0f },
        m_accentLevel { 0.0f }, m_driveGain { 1.0f }, m_clip { 40.0f }, m_levelGain { 0.0f }, m_release { 0.0f },
        m_normalDecay { 1.0f };
    SharedValue<bool> m_bright { false };

    // MIDI state.
    bool m_retrigger = false;
    bool m_glideFrom = false;
    std::int32_t m_nrpn = -1;
    bool m_nrpnChanged = false;
    std::array<std::uint8_t, 5> m_nrpnValues {};

    // The oscillator.
    LinBli m_ring;
    float m_bend = 0.5f;
    float m_target = 0.0f, m_current = 0.0f, m_inUse = 0.0f;
    float m_phase = 0.5f, m_threshold = 0.5f;
    float m_sub = 0.0f, m_integrator = 0.0f;
    bool m_edgeDone = false;

    // Filter, amplitude, drive, output.
    float m_env = 0.0f;
    bool m_accentFilter = false;
    float m_band = 0.0f, m_low = 0.0f, m_previousInput = 0.0f, m_smoother = 0.0f;
    float m_level = 0.0f, m_gate = 0.0f, m_ampDecay = 1.0f, m_accentDecay = 1.0f, m_attack = 0.0f;
    float m_pan = 0.5f, m_panTarget = 0.5f, m_panSmoothing = 0.0f;
    float m_highPass = 0.0f, m_highPassCoefficient = 0.0f;
    float m_driveCurrent = 1.0f, m_levelCurrent = 0.0f;
    float m_volume = 1.0f;

    // What 'CADs' reads, published at the end of every block.
    SharedValue<float> m_shownEnvelope { 0.0f }, m_shownIncrement { 0.0f }, m_sinceRelease { 100.0f };
    std::int32_t m_displayCode = 0;
    std::array<std::int32_t, 5> m_displayInfo { 1, 1, 1, 1, 4 };
};
