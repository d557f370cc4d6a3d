#pragma once
// A voice-like synth on a glottal source: each voice makes a band-limited
// pulse train at the note's pitch (pulses placed between samples), integrates
// it into a glottal flow, darkens it with a brightness low-pass that follows
// the pitch, adds breath and buzz noise, colours it with a nasal band-pass,
// takes off the low end with a body high-pass and shapes it with a smoothed
// level. The pitch moves through a damped two-pole glide: a scoop into each
// note, a fall at its release, vibrato (also from channel pressure) and
// jitter. Polyphonic, or one legato voice following the held-note stack.
// Mono output (the same signal on both channels).
//
// Threads. setParameter on the control side (values and a change count the
// voices take at their next block); render and midi on the audio thread,
// allocating, locking and logging nothing. Noise and the vibrato's start
// phases come from the part's own generator.

#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/notestacks.h"
#include "soundengine/framework/qkdsp.h"

class VocalCords : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 15;
    enum Parameter : int {
        kMono = 0,
        kOctave = 1,
        kScoop = 2,
        kJitter = 3,
        kVibRate = 4,
        kVibDepth = 5,
        kVibAT = 6,
        kBright = 7,
        kKeyBright = 8,
        kVelBright = 9,
        kVelLevel = 10,
        kBreath = 11,
        kBuzz = 12,
        kNose = 13,
        kBody = 14
    };
    static constexpr float LN_SEMI = 0.057762265f;
    static constexpr float MIDDLE_C = 261.62558f;
    static constexpr float TWO_PI = 6.2831855f;
    static const qkParameterInfo PI[kParameters];

    // The one-pole coefficient for a corner at x times the sample rate.
    static float onePoleFreq(float x) noexcept { return ((x * x - x) * 17.7f + TWO_PI) * x; }

    struct Voice {
        int note = 0;
        float s = 0.0f; // semitones from middle C
        float w = 0.0f; // velocity squared
        int seenChanges = 0;
        float f = 0.0f; // cycles per sample
        float p = 0.0f; // the glide's current frequency
        float rate = 0.0f;
        float vibPhase = 0.0f;
        float vibIncrement = 0.0f;
        float vibDepth = 0.0f;
        float jitter = 0.0f;
        int control = 1;
        float pulsePhase = 0.0f;
        LinBli pulses;
        float flow = 0.0f;
        float brightTarget = 0.0f;
        float brightCurrent = 0.0f;
        float bright = 0.0f;
        float brightPrevious = 0.0f;
        float noise = 0.0f;
        float noiseCoefficient = 0.0f;
        float low = 0.0f;
        float band = 0.0f;
        float nasalCoefficient = 0.0f;
        float body = 0.0f;
        float bodyCoefficient = 0.0f;
        float noseGain = 0.0f;
        float breath = 0.0f;
        float buzz = 0.0f;
        float level = 0.0f;
        float target = 0.0f;
        float levelRate = 0.0f;
    };
    static int voiceBytes() noexcept { return ZqVoiceSlot::bytesFor<Voice>(); }
    static Voice* recordOf(ZqVoice* voice) noexcept { return ZqVoiceSlot::record<Voice>(voice); }

    VocalCords(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);

    void reset(qkStreamInfo* info) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;

    // The frequency of a note, cycles per sample.
    float noteFrequency(int note) const noexcept;
    float scoop() const noexcept { return m_scoop; }
    float bodyCorner() const noexcept { return m_bodyCorner; }
    bool sustained() const noexcept { return m_sustain; }

private:
    void noteOn(Voice& v, int note, int velocity) noexcept;
    void legato(ZqVoice* voice, int note, int velocity) noexcept;
    void release(ZqVoice* voice, bool quick) noexcept;
    void takeSettings(Voice& v) noexcept;
    bool renderVoice(ZqVoice* voice, float* left, float* right, long frames) noexcept;

    bool m_recordFits = true;
    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    bool m_mono = false;
    int m_octave = 0;
    float m_scoop = 1.0f;
    float m_jitter = 0.0f;
    float m_vibIncrement = 0.0f;
    float m_vibDepth = 0.0f;
    float m_pressureDepth = 0.0f;
    float m_bright = 1.0f;
    float m_keyBright = 0.0f;
    float m_velBright = 3.0f;
    float m_velLevel = 0.0f;
    float m_breath = 0.0f;
    float m_buzz = 0.0f;
    float m_noseGain = 0.0f;
    float m_bodyCoefficient = 0.0f;
    float m_bodyCorner = 0.0f;
    float m_noiseCoefficient = 0.0f;
    float m_pressure = 0.0f;
    float m_bendFactor = 0.0f;
    bool m_sustain = false;
    int m_changes = 0;
    MonoNotes m_stack;
    ZqRandom m_random;
};
