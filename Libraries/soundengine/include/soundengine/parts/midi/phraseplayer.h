#pragma once
// The phrase player: up to twelve phrases, each converted from a standard
// MIDI file (notes, controllers and pitch bends), of which the chosen one
// loops while keys are held. Every held key plays its own copy of the
// phrase, transposed by the key's distance from note 36 (polyphonic), or
// only the last key does (monophonic); Latch keeps it running after the
// keys are released. The phrase's bends are added to the bend arriving at
// the part's input, and a swing delays the second of each pair of steps.
//
// One phrase event at a time waits in the base's event ring (one record per
// transposing key); when the last copy has been processed the next event is
// scheduled, so every note lands on its frame.
//
// The files, names, handover and timing are PhraseFilePlayer's.
//
// Threads.
// - Audio thread: render, midi, processEvent, reset and resync. They
//   allocate, lock and log nothing: phrases arrive whole through a
//   PhraseHandover taken over at each block start and midi call; a phrase
//   choice and a Latch switched off are requests the next block carries
//   out; an unknown event kind is counted for idle() to log.
// - Editor side: setData and getData (the file bytes and the names, under
//   the part's edit lock); a file is parsed and converted there.
// - Idle thread: idle() frees retired phrases and writes the log lines.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/parts/midi/phrasefileplayer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class PhrasePlayer : public PhraseFilePlayer
{
public:
    static constexpr int kNoPhrase = kPhrases; // "CurPhrase" 12
    static constexpr int kTransposeBase = 36;
    static constexpr double kRestartWindow = 0.05; // beats

    enum Parameter : int {
        kLatch = 0,
        kCurPhrase,
        kPolyphonic,
        kSwingDepth,
        kSwingMode,
        kPublicParameters, // 5
        kPhrase1 = 5,
        kPhraseName1 = 17,
        kParameters = 29,
    };

    static const qkParameterInfo* PI();

    PhrasePlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~PhrasePlayer() override;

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

    // Audio thread (or with it stopped).
    bool isPlaying() const noexcept { return m_playing; }
    int currentPhrase() const noexcept { return m_curPhrase.load(std::memory_order_relaxed); }
    double phrasePosition() const noexcept { return m_phrasePos; }
    const HeldNotes& transposeKeys() const noexcept { return m_transposeKeys; }
    const HeldNotes& soundingNotes() const noexcept { return m_soundingNotes; }
    float beatsPerBar() const noexcept { return folded(); }
    long unknownEvents() const noexcept { return m_unknownTotal.load(std::memory_order_relaxed); }

private:
    void makePhrase(int index, const std::uint8_t* bytes, long size) override;
    void stopAll() noexcept override { stopPlayback(); }
    void resyncPlayback(double position) noexcept;
    void addNextEvent(int frameOffset) noexcept;
    void stopPlayback() noexcept;
    void chokeNotes(int key) noexcept;
    void adoptPhrases() noexcept;
    void carryOutRequests() noexcept;
    void keyDown(int key) noexcept;
    void keyUp(int key) noexcept;
    const PhraseSlot& current() const noexcept;

    // Settings (any thread writes, the audio thread reads).
    std::atomic<bool> m_latch { false };
    std::atomic<std::int32_t> m_curPhrase { 0 };
    std::atomic<bool> m_polyphonic { true };
    std::atomic<float> m_swingDepth { 0.0f };
    std::atomic<float> m_swingUnit { 0.125f };
    std::atomic<bool> m_latchOffRequest { false };
    std::atomic<bool> m_phraseRequest { false };
    std::atomic<long> m_unknownPending { 0 };
    std::atomic<long> m_unknownTotal { 0 };

    // Audio thread.
    HeldNotes m_heldKeys;
    HeldNotes m_transposeKeys;
    HeldNotes m_soundingNotes;
    std::array<std::int32_t, 128> m_noteOwner {};
    bool m_playing = false;
    std::int32_t m_playingPhrase = 0;
    std::int32_t m_nextEvent = 0;
    bool m_wrapped = false; // m_nextEvent came round to the start: it plays in the next pass
    double m_phrasePos = 0.0;
    unsigned char m_lastPitch[12] = {};
};
