#pragma once
// A virtual-analogue voice synth: per voice six detuned saws and a centre saw
// rendered as band-limited impulses (SuperSawOsc), with a saw-to-square
// control and a square sub-oscillator an octave down, into the resonant
// four-stage low-pass, on the voice synth base. Three parameters of its own
// (Detune, Shape, Sub) in front of the base's, one placeholder after them.

#include "soundengine/dsp/oscillators.h"
#include "soundengine/parts/synths/fourstagelowpass.h"
#include "soundengine/parts/synths/zqsynth.h"

#include <atomic>

class SuperAnalog : public ZqSynth
{
public:
    static constexpr long kOwn = 3;
    static constexpr long kTotal = 196;
    enum Parameter : int { kDetune = 0, kShape = 1, kSub = 2, kPlaceholder = 195 };
    // Destination 19 of the modulation rows: the oscillator detune.
    static constexpr int kDestDetune = 19;
    // The highest oscillator event rate (two events a cycle), in events per sample.
    static constexpr float kMaxEventRate = 0.4f;

    struct Voice : ZqSynthVoice {
        float partDetune = 0.0f;
        float modDetune = 0.0f;
        SuperSawOsc osc;
        FourStageLowPass filter;
    };

    SuperAnalog(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    // The detune amount of a modulated Detune value v: 0.25 v², none for v < 0, at most 2.
    static float detuneAmount(float v) noexcept;
    // The voice record's size, for the part factory's row.
    static int voiceBytes() noexcept;

    void reset(qkStreamInfo* info) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    void setParameter(long index, float value) override;
    const qkParameterType& getModMatrixDisplay(int index) const override;
    float* getModDestPointer(ZqSynthVoice* voice, int index) override;
    long noteOn(const ZqNoteOn* msg, bool glide) override;

    float detune() const noexcept { return m_shapeValues.detune(); }
    float shape() const noexcept { return m_shapeValues.shape(); }
    float sub() const noexcept { return m_shapeValues.sub(); }
    float voicePitchOffset() const noexcept { return m_voicePitchOffset; }

private:
    ZqSynthShapeValues m_shapeValues;
    float m_voicePitchOffset = 0.0f;
};
