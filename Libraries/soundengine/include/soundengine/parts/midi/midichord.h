#pragma once
// The chord generator: turns each note-on record into up to six, each with
// its own transposition, fine tuning and velocity offset, all on the played
// note number; everything else (note-offs included) passes once, unchanged.
//
// Threads. midi and reset on the audio thread (no allocation, lock or log);
// setParameter stores converted values in single atomics.

#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class MidiChord : public ZqMidiPart
{
public:
    static constexpr int kNotes = 6;
    static constexpr int kParameters = 4 * kNotes; // On, Semi, Cent, Vel per note

    static const qkParameterInfo* PI();

    MidiChord(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~MidiChord() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }

private:
    struct Note {
        std::atomic<bool> on { false };
        std::atomic<std::int32_t> semi { 0 };
        std::atomic<float> cents { 0.0f }; // semitones, -1 .. +1
        std::atomic<std::int32_t> velocity { 0 };
    };
    std::array<Note, kNotes> m_notes;
};
