#pragma once
// A MIDI-played pitch shifter for the audio passing through: the input goes
// into a one-second stereo history, its pitch period is tracked continuously
// on a decimated copy, and every held note adds a voice that rebuilds the
// input from pitch-synchronous grains of the newest period, cross-faded at
// the note's rate (key 60 sounds at the input's pitch, 72 an octave above).
// A formant ratio sets how fast each grain reads its waveform. A thru gain
// passes the dry input; the outputs are overwritten with it (category 3: an
// effect played from MIDI). `Mode` and `Poly` are stored and change nothing.
//
// Threads. setParameter on the control side writes targets that render
// takes; render and midi run on the audio thread and allocate, lock and log
// nothing (reset sizes every buffer).

#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

class Harmonizer : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 6;
    enum Parameter : int { kThru = 0, kMode = 1, kPoly = 2, kFormant = 3, kKeyFormant = 4, kTest = 5 };
    static constexpr int kWindow = 85;
    static constexpr int kMinAnalysisInterval = 43;
    static const qkParameterInfo PI[kParameters];

    struct Head {
        int index = 0; // even: a left sample of the history
        float fraction = 0.0f;
    };
    struct Voice {
        int note = 0;
        float halfRatio = 0.5f;
        float clock = 0.0f;
        Head a;
        Head b;
        Head grainStart;
        float targetLevel = 0.0f;
        float level = 0.0f;
        float levelCoefficient = 0.0f;
        float y[2] = {};
    };
    static int voiceBytes() noexcept { return ZqVoiceSlot::bytesFor<Voice>(); }
    static Voice* recordOf(ZqVoice* voice) noexcept { return ZqVoiceSlot::record<Voice>(voice); }
    // The decimation of the tracker at a rate: at least 1.
    static int decimationFor(float sampleRate) noexcept;

    Harmonizer(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);

    void reset(qkStreamInfo* info) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;
    // State word 1 and target 0: the voice fades out like a released note.
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    int decimation() const noexcept { return m_decimation; }
    float period() const noexcept { return m_period; }
    float formantShift() const noexcept { return m_formantShift; }
    float keyFormant() const noexcept { return m_keyFormant; }
    float testIncrement() const noexcept { return m_testIncrement; }
    // The grain read speed of a note: 0.5 · e^((note − 60) · key formant · ln2/12 + shift).
    float formantIncrement(int note) const noexcept;

private:
    void releaseAll() noexcept;
    void track(float left, float right) noexcept;
    bool renderVoice(ZqVoice* voice, float* outLeft, float* outRight, long frames) noexcept;
    // Two interpolated reads one increment apart, summed; the head moves on.
    void readTwice(Head& head, float q, float& left, float& right) const noexcept;
    void advance(Head& head) const noexcept;

    bool m_recordFits = true;
    float m_sampleRate = 44100.0f;
    FloatBuffer m_history;
    int m_write = 0;
    int m_size = 0; // N: two floats a frame
    float m_thruTarget = 0.0f;
    float m_thru = 0.0f;
    float m_thruSmoothing = 0.0f;
    float m_formantShift = 0.0f;
    float m_keyFormant = 1.0f;
    float m_testIncrement = 0.0f;
    float m_testPhase = 0.0f;
    float m_bendFactor = 1.0f;
    int m_decimation = 6;
    int m_decimationCountdown = 1;
    WarpedLowpass5pole m_antiAlias;
    int m_maxLag = 77;
    int m_ringLength = 162;
    FloatBuffer m_ring;
    int m_ringIndex = 162;
    PitchAnalysisCore m_analysis;
    int m_analysisCountdown = 1;
    float m_period = 24.5f;
};
