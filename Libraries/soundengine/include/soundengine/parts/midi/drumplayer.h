#pragma once
// The phrase player for drums: up to twelve looping phrases, each loaded
// from a standard MIDI file, started by the twelve keys of one trigger
// octave. A phrase runs in beats on the song tempo, loops over whole loop
// units (the bar folded into 2..7 beats), can be swung, and plays while its
// key is held or, with Latch, until Latch goes off with no key held.
//
// Each playing phrase keeps exactly one event waiting in the base's event
// ring, tagged with the phrase; when it falls due its note goes to the
// children and the phrase's next event is scheduled, so the ring is the
// phrase's clock and every note lands on its frame.
//
// The files, names, handover and timing are PhraseFilePlayer's.
//
// Threads.
// - Audio thread: render, midi, processEvent, reset and resync. They
//   allocate, lock and log nothing: phrases arrive whole through a
//   PhraseHandover taken over at each block start and midi call, a Latch
//   switched off is a request the next block carries out, and the
//   scheduling traces go to a small lock-free queue idle() writes out.
// - Editor side: setData and getData (the file bytes and the names, under
//   the part's edit lock); a file is parsed and converted there.
// - Idle thread: idle() frees retired phrases and writes the traces.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/parts/midi/phrasefileplayer.h"
#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class DrumPlayer : public PhraseFilePlayer
{
public:
    static constexpr int kTraceCapacity = 64;

    enum Parameter : int {
        kLatch = 0,
        kTriggerOctave,
        kSwingDepth,
        kSwingMode,
        kPublicParameters, // 4
        kPhrase1 = 4,
        kPhraseName1 = 16,
        kParameters = 28,
    };

    static const qkParameterInfo* PI();

    DrumPlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~DrumPlayer() override;

    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPartArp::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    void setParameter(long index, float value) override;
    void processEvent(int frameOffset) noexcept override;
    void idle() override;

    // Audio thread (or with it stopped): whether any phrase plays.
    bool isRunning() const noexcept;
    bool isPlaying(int phrase) const noexcept;
    int triggerBase() const noexcept { return m_base.load(std::memory_order_relaxed); }
    float loopUnit() const noexcept { return folded(); }

private:
    struct PhraseState {
        bool playing = false;
        std::int32_t next = 0;
        bool wrapped = false; // `next` came round to the start: it plays in the next pass
        double position = 0.0; // beats since the phrase's start, at the block start
        HeldNotes sounding;
    };
    struct Trace {
        std::int32_t phrase = 0;
        float position = 0.0f;
        float time = 0.0f;
        std::int32_t type = 0;
        std::int32_t wait = 0;
    };

    void makePhrase(int index, const std::uint8_t* bytes, long size) override;
    void stopAll() noexcept override { stopPlayback(-1); }
    void addNextEvent(int frameOffset, int phrase) noexcept;
    void stopPlayback(int phrase) noexcept;
    void chokeNotes(int phrase) noexcept;
    void adoptPhrases() noexcept;
    void noteOn(int note, const unsigned char* message, int length) noexcept;
    void noteOff(int note, const unsigned char* message, int length) noexcept;

    // Settings (any thread writes, the audio thread reads).
    std::atomic<bool> m_latch { true };
    std::atomic<std::int32_t> m_base { 36 };
    std::atomic<float> m_swingDepth { 0.0f };
    std::atomic<float> m_swingStep { 0.125f };
    std::atomic<bool> m_latchOffRequest { false };

    // Audio thread.
    std::array<PhraseState, kPhrases> m_state {};
    HeldNotes m_triggerKeys;
    ulvo::thread::BoundedQueue<Trace> m_traces { kTraceCapacity };
};
