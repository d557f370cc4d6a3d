#pragma once
// Plays the engine's live audio input as voices: every note opens a voice on
// the input shaped by an envelope, and the mode says what the note does to
// it: "Gate" passes the input through the envelope, "Ring" multiplies it by a
// sine at the note's pitch, "Reso" rings it through a narrow band-pass tuned
// to the note. A thru path adds the unprocessed input (or, with the input set
// to "Noise", the part's own noise) to the output.
//
// Threads. setParameter and setData on the control side (they write targets
// and a change count the voices take at their next block); render and midi on
// the audio thread, allocating, locking and logging nothing. getData 14 and
// 'CADs' may come from a display on another thread: they read and halve the
// peak hold without synchronisation (a meter, nothing more).

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <cstdint>

class ZqStreamManager;

class AudioInputSynth : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 13;
    enum Parameter : int {
        kPitch = 0,
        kFine = 1,
        kPolyphony = 2,
        kInput = 3,
        kMode = 4,
        kThru = 5,
        kAttack = 6,
        kHold = 7,
        kDecay = 8,
        kSustain = 9,
        kRelease = 10,
        kLevel = 11,
        kVelSens = 12
    };
    enum Input : int { kStereo = 0, kLeft = 1, kRight = 2, kNoise = 3 };
    enum Mode : int { kGate = 0, kRing = 1, kReso = 2 };
    static constexpr long kMuteThru = qkFourCC("Zqzz");
    static constexpr long kDisplayInfo = qkFourCC("CADi");
    static constexpr long kDisplayState = qkFourCC("CADs");
    static constexpr long kOutputLevel = 14;
    static constexpr long kVoiceMeter = 15;
    static const qkParameterInfo PI[kParameters];

    struct Voice {
        int note = 0;
        std::uint8_t flag = 0;
        std::uint8_t flagCopy = 0;
        bool flagCopyValid = false;
        int seenChanges = 0;
        float f0 = 0.0f;
        float f = 0.0f;
        float ringPhase = 0.0f;
        float resoCoefficient = 0.0f;
        float band[2] = {};
        float low[2] = {};
        float q = 0.01f;
        float dc[2] = {};
        float dcCoefficient = 0.0f;
        Envelope envelope;
        float recordLevel = 1.0f;
        float voiceGain = 1.0f;
        float pan = 0.5f;
        float leftGain = 0.0f;
        float rightGain = 0.0f;
        float leftStep = 0.0f;
        float rightStep = 0.0f;
        int control = 0;
    };
    static int voiceBytes() noexcept { return ZqVoiceSlot::bytesFor<Voice>(); }

    // `manager` and `streams` stand in for the patch's (tests, tools).
    AudioInputSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr,
        ZqStreamManager* streams = nullptr);

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;
    // The voice's state word 0 and its quick release; it stays until its envelope ends.
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    float pitchOffset() const noexcept { return m_pitchOffset; }
    float pitchFactor() const noexcept { return m_pitchFactor; }
    float thruTarget() const noexcept { return m_thruTarget; }
    float peakHold() const noexcept { return m_peakHold; }
    int maxVoices() const noexcept { return m_maxVoices; }
    static Voice* recordOf(ZqVoice* voice) noexcept { return ZqVoiceSlot::record<Voice>(voice); }

private:
    void noteOn(const unsigned char* record, int status) noexcept;
    void releaseAll(bool onlyFlagged) noexcept;
    void updatePitch() noexcept;
    // Adds one voice into the outputs; whether it lives.
    bool renderVoice(
        ZqVoice* voice, const float* left, const float* right, float* outLeft, float* outRight, long frames) noexcept;

    ZqStreamManager* m_streams = nullptr;
    bool m_recordFits = true;
    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    float m_pitchOffset = 0.0f;
    float m_bend = 0.0f;
    float m_bendOffset = 0.0f;
    float m_pitchFactor = 1.0f;
    int m_input = kStereo;
    int m_mode = kGate;
    float m_level = 1.0f;
    float m_thruTarget = 1.0f;
    float m_thru = 1.0f;
    bool m_thruMuted = false;
    EnvelopeParams m_envelope;
    int m_changes = 0;
    FloatBuffer m_scratch;
    ZqRandom m_random;
    float m_peakHold = 0.0f;
    float m_outputLevel = 0.0f;
    float m_voiceMeter = 0.0f;
    std::int32_t m_displayState = 0;
    std::array<std::int32_t, 5> m_displayInfo { 0, 0, 1, 1, 1 };
};
