#pragma once
// The riser part: the head of the riser patch. It owns no sound of its own:
// it plays one riser synth (or four, after data id 65), each with its drop,
// feeds the patch's delay and reverb through send levels that follow each
// rise, and reports every riser's progress back as parameters.
//
// The patch lays its children out after the part: one riser synth, its drop,
// the delay and the reverb (parts 1 to 4), or four synths, four drops, the
// delay and the reverb (parts 1 to 10) in the four-riser layout.
//
// Pads are played by MIDI notes on channel 1: with b = note mod 48, the note
// addresses riser b / 4 + 1 and pad b mod 4 + 1 (notes 48, 49 and 50 are
// riser 1, pads 1 to 3); a note-on of velocity 0 is a note-off. A riser past
// the part's riser count is ignored. A pad's note chooses the rise length
// (its Speed parameter: 24 for 16 bars ... 96 for one beat).
//
// Threads. midi() queues on the control side under the part's lock; at most
// kMidiQueueSize messages wait. A full queue drops a note-on, never a
// note-off: a note-off takes the place of the latest waiting note-on, or
// joins a waiting note-off of the same pad, so no pad keeps sounding once
// its control has let go. render() (audio thread) only try-locks, plays what
// waits and leaves the rest for the next block; it allocates, locks and logs
// nothing (the buffers are sized in reset). The children are wired on the
// control side (reset, data id 65) and published as atomics; idle reads the
// risers' state back on the idle thread.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Drop;
class RiserSynth;
class Sample;
class StereoReverb;
class VacuumDelay;

class DJRiser : public qkDSP
{
public:
    static constexpr int kNumParameters = 55;
    static constexpr int kRisers = 4;
    static constexpr int kPads = 3;
    static constexpr int kMidiQueueSize = 16;
    static constexpr int kFirstPadNote = 48;
    static constexpr int kNoises = 14;

    enum Parameter : int {
        kDirection1 = 0, // .. 3
        kSyncMode = 4,
        kSpeed11 = 5, // riser r, pad p: 5 + 3 * (r - 1) + (p - 1)
        kLevel1 = 17, // .. 20
        kReverbOn = 21,
        kReverbLevel,
        kReverbStart,
        kReverbEnd,
        kReverbTime,
        kDelayOn,
        kDelayLevel,
        kDelayStart,
        kDelayEnd,
        kDelayFeedback,
        kDelayTime,
        kDelayPingPong,
        kPumperOn,
        kPumperDepth,
        kPumperRate,
        kChordType,
        kTuneMode,
        kKeyAndScale,
        kRiserActive1 = 39, // .. 42
        kRiserPos1 = 43, // .. 46
        kRiserAbsoluteLength1 = 47, // .. 50
        kRiserTimeSinceEnd1 = 51, // .. 54
    };

    // Data ids.
    static constexpr long kPresetFile1 = 56; // .. 59: a UTF-8 ".tfx" path for riser 1 .. 4
    static constexpr long kLevelReading1 = 60; // .. 63: a float level reading of riser 1 .. 4
    static constexpr long kEffectDefaults = 64; // no payload: effect defaults and the noise samples
    static constexpr long kBuiltInSound = kEffectDefaults;
    static constexpr long kFourRisers = 65; // no payload: the four-riser layout, for good
    static constexpr long kCurrentKey1 = 66; // .. 69: riser 1 .. 4's key text (read only)
    static constexpr long kPlaying = qkFourCC("pdpl"); // one byte
    static constexpr long kStop = qkFourCC("Zqzz"); // no payload
    static constexpr long kMaxPathSize = 4096;

    // The noise recordings the part loads through the patch's content cache.
    static std::string noisePath(int index); // 0-based: "/vfs:/RiserNoises/Noise01.wav" ...

    DJRiser(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DJRiser() override;

    using qkDSP::midi;
    using qkDSP::render;
    const char* getData(long id, long& size) override;
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) override;
    bool midi(const qkMidiMessage& message) override;
    long midi(const unsigned char* message) override;
    // The riser patch's block: the risers into the outputs (added), their
    // sends through the delay and the reverb (added).
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept override;
    // A patch without buffers: only the queued notes are played.
    void render(int frames) noexcept override;
    void idle() override;
    void setParameter(long index, float value) override;

    // Control side: queues a 3-byte note message as midi() does.
    void addToMIDIBuffer(const unsigned char* message);
    // Audio thread: plays the queued notes when the queue's lock is free.
    void processMIDIBuf() noexcept;

    // Control side: wires the slots from the patch that holds the part.
    void findDSPs();
    // Control side: loads the fourteen noises; true when all of them loaded.
    bool loadNoises();
    // 1 when the noise of `path` loaded into slot `index`, else 0.
    int loadNoise(const char* path, int index);

    // The send curve over a rise position p: 1 − (1.2^(1−p) − 1) / 0.2.
    static double sendCurve(double position) noexcept;
    // The riser curve from start to end at a position 0..1 (the voice's sweep curve).
    static float renderAutomated(float curve, float start, float end, float position);
    // A riser's gain for its level value: 4.5 × value².
    static float levelGain(float value) noexcept { return 4.5f * value * value; }
    // The largest magnitude at the indices 2, 4, 8 ... below count, with `peak`.
    static void riserApproxPeakLevel(const float* samples, int count, float& peak) noexcept;

    int riserCount() const noexcept { return m_riserCount.load(std::memory_order_acquire); }
    RiserSynth* riserSlot(int k) const noexcept;
    Drop* dropSlot(int k) const noexcept;
    VacuumDelay* delay() const noexcept { return m_delay.load(std::memory_order_acquire); }
    StereoReverb* reverb() const noexcept { return m_reverb.load(std::memory_order_acquire); }
    const Sample* noiseSample(int index) const noexcept;
    // The note riser `riser` pad `pad` (both 0-based) plays.
    int padNote(int riser, int pad) const noexcept;
    float riserLevel(int riser) const noexcept;

    // The messages waiting for the next render, taken out of the queue and
    // played (the developer tools read them where no render runs).
    std::vector<qkMidiMessage> takeQueuedMidi();
    int queuedMidi() const;
    // Whether riser `riser` (0-based) pad `pad` (0-based) is held after the last render.
    bool padSounding(int riser, int pad) const;
    // The preset path last handed to riser `riser` (0-based).
    std::string presetFile(int riser) const;
    bool builtInSoundReady() const { return m_builtInSound.load(std::memory_order_acquire); }
    // How often 'Zqzz' came.
    int stopRequests() const { return m_stopRequests.load(std::memory_order_acquire); }

private:
    // The pad a message addresses (riser * 4 + pad), or -1 when it addresses none.
    static int padSlot(const qkMidiMessage& message);
    static bool isNoteOff(const qkMidiMessage& message);
    void queue(const qkMidiMessage& message, bool& taken);
    void play(const qkMidiMessage& message) noexcept;
    void applyAllParameters();
    void applyEffectDefaults();
    void renderPiece(float** outputs, long frames, long& flags, long offset) noexcept;
    void sendToRiser(int riser, std::uint8_t status, int note, std::uint8_t velocity) noexcept;
    void readBack(int parameter, float value);

    mutable std::mutex m_lock; // the queue; the audio thread only try-locks it
    std::array<qkMidiMessage, kMidiQueueSize> m_queue {};
    int m_queued = 0;

    std::array<std::atomic<RiserSynth*>, kRisers> m_riserSlot {};
    std::array<std::atomic<Drop*>, kRisers> m_dropSlot {};
    std::atomic<VacuumDelay*> m_delay { nullptr };
    std::atomic<StereoReverb*> m_reverb { nullptr };
    std::atomic<int> m_riserCount { 1 };

    FloatBuffer m_riserOut[2];
    FloatBuffer m_reverbSend[2];
    FloatBuffer m_delaySend[2];
    long m_bufferFrames = 0;

    std::array<std::atomic<int>, kRisers * kPads> m_padNote {};
    std::array<int, kRisers * kPads> m_currentNote {}; // audio thread; -1 for none
    std::array<std::atomic<float>, kRisers> m_riserLevel {};
    std::atomic<bool> m_pumperOn { true };
    std::array<std::array<std::atomic<float>, 2>, kRisers> m_peaks {};
    std::array<float, kRisers> m_levelReading {};
    char m_playing = 0;

    std::array<Sample*, kNoises> m_noise {};
    ContentUnloadQueue m_unloadQueue;

    std::atomic<std::uint32_t> m_sounding { 0 }; // bit riser * 4 + pad
    std::atomic<bool> m_builtInSound { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<int> m_stopRequests { 0 };

    mutable std::mutex m_dataLock; // the preset paths
    std::array<std::string, kRisers> m_presetFiles;
    std::array<std::array<char, 16>, kRisers> m_keys {};
};
