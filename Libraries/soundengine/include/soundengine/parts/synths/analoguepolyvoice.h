#pragma once
// One sounding note of the analogue poly synth. Every millisecond (a control
// tick) it advances its envelopes and LFOs, gathers modulation and
// recomputes oscillator, filter and amplifier settings from the part's
// derived values, smoothing them; every sample it runs the oscillators, the
// mixer with drive, the variable-slope low-pass, the amplifier shape and the
// doubling, and adds a stereo pair into the part's output.
//
// The record lives in a voice-pool block (trivially destructible, no
// pointers it owns). The doubling ring (10 000 floats) is too large for a
// pool block, so the part lends each voice one of its own rings; a voice
// without one plays undoubled. Audio thread only: nothing allocates, locks
// or logs.

#include "soundengine/dsp/analoguepolyoscillators.h"
#include "soundengine/dsp/oscillators.h"

#include <array>

class AnaloguePoly;
struct ZqNoteOn;

struct AnaloguePolyVoice {
    enum State : int { kKilled = 0, kReleased = 1, kHeld = 4 };
    static constexpr int kRingLength = 10000;

    struct Envelope {
        float value = 1e-6f;
        float peak = 1.0f;
        float target = 1.5f;
        float coefficient = 0.0f;
        // 0 attack, 1 decay and sustain, 2 release.
        int phase = 0;
    };
    struct Fade {
        float value = 1.0f;
        float target = 1.0f;
        float step = 0.0f;
        bool fading = false;
    };
    struct Lfo {
        float phase = 0.0f;
        bool sync = false;
        bool drift = false;
        int segmentCountdown = 0;
        float previousTarget = 0.0f;
        float nextTarget = 0.0f;
        float counter = 0.0f;
        float value = 0.0f;
        Fade fade;
    };

    // What a note on hands over beside the message.
    struct Expression {
        float brightness = 1.0f;
        float sustain = 1.0f;
        float pan = 0.5f;
        int glideFromKey = -1;
    };

    // The drift target (0..1) of a counter.
    static float driftFunction(float counter) noexcept;

    void noteOn(const ZqNoteOn& note, AnaloguePoly& part, const Expression& expression, float* ring) noexcept;
    void noteOnLegato(const ZqNoteOn& note) noexcept;
    void release() noexcept;
    void kill() noexcept;
    // Adds `frames` samples into both buffers; false once the voice has ended.
    bool render(float* left, float* right, long frames) noexcept;
    float currentPitch() const noexcept { return pitch; }
    // Per-note pitch from the semitone offset of a per-note pitch record.
    void setPitchFactor(float factor) noexcept { pitchFactor = factor; }
    // Synced LFOs take the stream's beat.
    void resyncLFOs() noexcept;

    // --- state (read by the part and its tests) ---
    AnaloguePoly* part = nullptr;
    float* ring = nullptr;
    int state = kHeld;
    int key = 0;
    float pitchFactor = 1.0f;
    float transpose = 0.0f;
    float fine = 0.0f;
    int velocity = 0;

    int tickLength = 44;
    float inverseTick = 1.0f / 44.0f;
    float rampFactor = 0.2f / 44.0f;
    int tickCountdown = 1;
    int incrementCountdown = 1;
    bool firstTick = true;

    float pitchTarget = 0.0f;
    float pitch = 0.0f;
    float bend = 0.0f;

    Osc1 osc1;
    QuadOsc1 quad1;
    Osc2 osc2;
    QuadOsc2 quad2;
    bool quad1On = false;
    bool quad2On = false;
    std::array<float, 4> increments1 {};
    std::array<float, 4> increments2 {};
    std::array<float, 4> tickIncrements1 {};
    std::array<float, 4> tickIncrements2 {};
    float osc1Offset = 0.0f;
    float osc2Offset = 0.0f;
    float shape1 = 0.0f;
    float shape2 = 0.0f;
    float envToShape1 = 0.0f;
    float envToShape2 = 0.0f;
    float tickShape1 = 0.0f;
    float modPrevious = 0.0f;
    float modBefore = 0.0f;

    Envelope env1;
    Envelope env2;
    int env3Stage = 0;
    float env3Time = 0.0f;
    float env3Value = 0.0f;
    float env3Saved = 0.0f;
    std::array<float, 10> record {};

    std::array<Lfo, 2> lfos {};
    float lfo1Depth = 0.0f;
    float mod1Depth = 0.0f;
    float lfo2Depth = 0.0f;
    std::array<float, 10> accumulator {};

    float gain1 = 0.0f;
    float gain2 = 0.0f;
    float gainRing = 0.0f;
    float ramp1 = 0.0f;
    float ramp2 = 0.0f;
    float rampRing = 0.0f;
    float driveGain = 0.0f;
    float driveAsymmetry = 0.0f;
    float driveFollower = 0.0f;
    float driveRate = 0.0f;
    LerpClip driveClip;

    float cutoff = 0.0f;
    float envAmount = 0.0f;
    float keyTrack = 0.0f;
    float slope = 0.0f;
    std::array<float, 5> taps {};
    float svf = 0.0f;
    float svfTarget = 0.0f;
    float svfRamp = 0.0f;
    float pole = 0.0f;
    float poleTarget = 0.0f;
    float poleRamp = 0.0f;
    float tickSvf = 0.0f;
    float tickPole = 0.0f;
    float damping = 1.0f;
    float inputGain = 0.0f;
    float limit = 1.0f;
    float band = 0.0f;
    float low = 0.0f;

    float velocityLevel = 0.0f;
    float amplitude = 0.0f;
    float amplitudeRamp = 0.0f;
    float panTarget = 0.5f;
    float pan = 0.5f;
    float panRamp = 0.0f;
    float shapeAmount = 0.0f;
    float shapeFollower = 0.0f;
    float shapeRate = 0.0f;
    LerpClip shapeClip;
    float dc = 0.0f;
    float dcRate = 0.0f;
    float noteGain = 1.0f;
    float notePan = 0.5f;
    float brightnessOffset = 0.0f;
    float sustainDecay = 1.0f;
    float sustainProduct = 1.0f;
    float velocityCurve = 1.0f;
    float velocityCutoff = 0.0f;
    float width = 0.0f;

    bool doubling = false;
    int writeIndex = 0;
    float readPosition = 0.0f;
    float secondPosition = 0.0f;
    float crossfade = 0.0f;
    bool crossfading = false;
    float delayLength = 0.0f;
    float halfLength = 0.0f;
    float readRatio = 1.0f;
    float crossfadeStep = 0.0f;

    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    float tailFade = 0.0f;

private:
    void controlTick() noexcept;
    void advanceLfo(int index, float rateValue, float depthFade) noexcept;
    void setDelayLength(float sampleRate) noexcept;
    void computeIncrements(float l1, float l2) noexcept;
    float readRing(float position) const noexcept;
    bool renderKilled(float* left, float* right, long frames) noexcept;
};
