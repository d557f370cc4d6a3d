#pragma once
// Sample-excited waveguide strings: each note plays the zone of the loaded
// sample map that belongs to its key and velocity, feeds the zone's left
// channel (with added noise) into a feedback delay line tuned to the note and
// adds the right channel directly to the output. The loop holds a first-order
// all-pass for the fractional period and for dispersion (harmonic stretch)
// and a one-pole damping low-pass. Delay lines come from a cache of buffers
// made off the audio thread.
//
// Threads. setData loads on the control side and publishes the map in one
// store; a replaced map waits in an unload queue until no voice plays it.
// setParameter writes values and a change count the voices take at their
// next block. render and midi allocate, lock and log nothing; idle tops the
// buffer cache up.

#include "soundengine/dsp/voice/basicsampleplayer.h"
#include "soundengine/dsp/voice/realtimebuffercache.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>

class SampleMap;

class PhysicalModel : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kNumeric = 3;
    static constexpr long kTotal = 4;
    static constexpr long kContent = 3;
    static constexpr int kBuffers = 8;
    enum Parameter : int { kFormant = 0, kDamping = 1, kInharmonic = 2 };
    static const qkParameterInfo PI[kTotal];

    struct Voice {
        int note = 0;
        bool held = true;
        const SampleMap* item = nullptr;
        SampleFrames frames;
        BasicSamplePlayer player;
        bool mono = true;
        float level = 0.0f;
        float decay = 0.99999f;
        float f = 0.0f; // cycles per sample
        RealtimeBufferCache::Buffer* buffer = nullptr;
        int write = 0;
        int read = 0;
        int length = 0; // the line's integer delay
        float feedback = 0.0f;
        float allpass = 0.0f;
        float lastIn = 0.0f;
        float lastOut = 0.0f;
        float damping = 0.0f;
        int seenChanges = 0;
    };
    static int voiceBytes() noexcept { return ZqVoiceSlot::bytesFor<Voice>(); }
    static Voice* recordOf(ZqVoice* voice) noexcept { return ZqVoiceSlot::record<Voice>(voice); }

    PhysicalModel(
        qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr, ZqContent* content = nullptr);
    ~PhysicalModel() override;

    // Id 3: the sample map's (or sample's) path. False, the old map playing
    // on, when it does not load.
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void idle() override;
    void setParameter(long index, float value) override;
    // Gives the voice's delay line back, then takes the voice off the list.
    void stealVoice(ZqVoice* voice) noexcept override;
    // A fast fade (0.99 a frame); the voice ends when it has faded.
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    float dampingCoefficient() const noexcept { return m_damping; }
    float stretch() const noexcept { return m_stretch; }
    float transposition() const noexcept { return m_transposition; }
    const RealtimeBufferCache& cache() const noexcept { return m_cache; }
    // The loop of a note: line length and all-pass coefficient for the current settings.
    void tune(Voice& v) const noexcept;

private:
    bool renderVoice(ZqVoice* voice, float* left, float* right, long frames) noexcept;
    void releaseRetired() noexcept;

    ZqContent* m_content = nullptr;
    std::atomic<SampleMap*> m_item { nullptr };
    ContentUnloadQueue m_unload;
    bool m_recordFits = true;
    RealtimeBufferCache m_cache;
    ZqRandom m_random;
    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    float m_transposition = 0.0f;
    float m_damping = 0.955f;
    float m_stretch = 0.0f;
    int m_changes = 0;
};
