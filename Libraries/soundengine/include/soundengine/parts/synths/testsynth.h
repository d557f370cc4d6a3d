#pragma once
// The engine's test synth: one smooth periodic wave a note (phase p in
// -1..+1, out = p - p³), a velocity-squared amplitude, a fixed fast release
// (0.99 a sample) and one Level parameter (gain 4 v²). Only the engine's
// 0x10 note-on record starts a voice; a raw 0x90 releases its note like
// 0x80, and 0x80 with velocity 0x80 kills. Controllers 120 and 123 kill
// every voice (each fades with the release). Channels other than 1 are
// not taken.
//
// It counts its render calls ('nRen', 4 bytes) and announces each change to
// its observer as a data notice (kind 5, id 'nRen') from idle: render only
// raises an atomic flag, so nothing is notified from the audio thread.
//
// Threads. render and midi run on the audio thread and allocate, lock and
// log nothing; setParameter stores the gain as an atomic; getData and idle
// run on the idle thread.

#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TestSynth : public qkDSP, public ZqVoiceUser
{
public:
    enum PI : long { Level = 0, kParameters = 1 };
    static constexpr long kRenderCount = qkFourCC("nRen");
    static constexpr float kRelease = 0.99f;
    static constexpr float kSilent = 1e-6f;

    // A voice's record after its block's header.
    struct Voice {
        int note = 0;
        float phase = 0.0f; // -1..+1, one cycle is 2
        float step = 0.0f;
        float amplitude = 0.0f;
        float factor = 1.0f; // per sample: 1 held, kRelease released or killed
    };

    static const qkParameterInfo* parameterTable();
    static int voiceBytes() noexcept;
    static Voice* recordOf(ZqVoice* voice) noexcept;

    // Without a patch (tools, tests) the part plays from `manager`, or from a pool of its own.
    TestSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    ~TestSynth() override;
    TestSynth(const TestSynth&) = delete;
    TestSynth& operator=(const TestSynth&) = delete;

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
    // Turns a render since the last idle into the 'nRen' data notice.
    void idle() override;
    // State 0 and the release fade; render frees the voice once it is silent.
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    std::int32_t renderCount() const noexcept { return m_renderCount.load(std::memory_order_relaxed); }
    float levelGain() const noexcept { return m_gain.load(std::memory_order_relaxed); }

private:
    void startVoice(const unsigned char* message) noexcept;
    void releaseNote(int note, bool kill) noexcept;

    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    bool m_recordFits = false;
    float m_sampleRate = 44100.0f;
    std::atomic<float> m_gain { 1.0f };
    std::atomic<std::int32_t> m_renderCount { 0 };
    std::atomic<bool> m_rendered { false };
    std::int32_t m_renderCountRead = 0;
};
