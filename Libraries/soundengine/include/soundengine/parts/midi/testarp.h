#pragma once
// The note mirror: note n of every note record, note-on and note-off leaves
// as 127 − n (0 ↔ 127, 60 ↔ 67); everything else passes untouched. The part
// sends a copy: the caller's record stays as it was.
//
// Threads. midi and reset on the audio thread (no allocation, lock or log).

#include "soundengine/framework/zqmidipart.h"

class TestArp : public ZqMidiPart
{
public:
    TestArp(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~TestArp() override;

    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    bool midiMessage(const unsigned char* message, int length) noexcept override;
};
