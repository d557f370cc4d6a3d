#pragma once
// A sample-playing voice synth: each note plays the zone of the loaded
// sample or sample map (the `Content` text, id 195) that covers its key and
// velocity, at a rate fixed at note start from the key, the zone's root key
// and tune and the note's tune, through a resonant four-stage low-pass per
// channel, on the voice synth base. The part's pitch (octave, bend, glide,
// routes) moves only the filter through its keytracking. Detune, Shape and
// Sub are stored and change nothing audible.
//
// Threads. setData loads on the calling (control) thread and publishes the
// new map in one store; the replaced one waits in an unload queue until no
// voice of this part plays it, and render hands it (one a call) to the
// content cache's deferred release. noteOn and render allocate nothing.

#include "soundengine/dsp/voice/basicsampleplayer.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/parts/synths/fourstagelowpass.h"
#include "soundengine/parts/synths/zqsynth.h"

#include <atomic>

class Sampler : public ZqSynth
{
public:
    static constexpr long kOwn = 3;
    static constexpr long kTotal = 196;
    enum Parameter : int { kDetune = 0, kShape = 1, kSub = 2, kContent = 195 };
    static constexpr int kDestDetune = 19;

    struct Voice : ZqSynthVoice {
        SampleMap* item = nullptr;
        float partDetune = 0.0f;
        float modDetune = 0.0f;
        SampleFrames frames;
        BasicSamplePlayer player;
        FourStageLowPass filter[2];
        float lastLeft = 0.0f;
        float lastRight = 0.0f;
    };

    Sampler(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr, ZqContent* content = nullptr);
    ~Sampler() override;
    static int voiceBytes() noexcept;

    // Id 195: the content's path. 1 when it is (or already was) the loaded
    // item's; 0 for an empty text or one that does not load (the old item
    // keeps playing).
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    void setParameter(long index, float value) override;
    const qkParameterType& getModMatrixDisplay(int index) const override;
    float* getModDestPointer(ZqSynthVoice* voice, int index) override;
    long noteOn(const ZqNoteOn* msg, bool glide) override;

    // The playback semitones of a note (key plus offset) on a zone.
    static float zoneSemitones(int keyWithOffset, float noteTune, const SampleMap::Zone& zone) noexcept;
    SampleMap* currentItem() const noexcept { return m_item.load(std::memory_order_acquire); }

private:
    bool loadContent(const char* text, long length);

    ZqContent* m_content = nullptr;
    std::atomic<SampleMap*> m_item { nullptr };
    ContentUnloadQueue m_unload;
    ZqSynthShapeValues m_shapeValues;
};
