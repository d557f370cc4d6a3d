#pragma once
// Sympathetic string resonance: when a key is played, every held key at one
// of nine intervals from it (−24, −19, −12, −7, −5, +5, +7, +12, +19) rings
// along on the harmonic the two strings share, at the level set for that
// interval. The played notes themselves do not leave the part; note-offs do,
// so a held key's note-off ends its resonance.
//
// Threads. midi and reset on the audio thread (no allocation, lock or log);
// setParameter keeps the interval levels in single atomics.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>

class SympatheticResonance : public ZqMidiPart
{
public:
    enum Parameter : int {
        kMinus24 = 0,
        kMinus19,
        kMinus12,
        kMinus7,
        kMinus5,
        kDummy,
        kPlus5,
        kPlus7,
        kPlus12,
        kPlus19,
        kParameters, // 10
    };
    // Interval levels are kept by 24 + (played note − held note).
    static constexpr int kIntervalSlots = 48;

    static const qkParameterInfo* PI();

    SympatheticResonance(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~SympatheticResonance() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    bool midiMessage(const unsigned char* message, int length) noexcept override;

    // The level of `slot` (24 + played − held; 0 outside the slots).
    float intervalLevel(int slot) const noexcept;
    // The whole-semitone transposition a held key rings at when `played`
    // sounds, or −1 when that pair does not resonate (keys above 90, other intervals).
    static int resonanceTransposition(int held, int played) noexcept;

private:
    void resonate(int played, int velocity) noexcept;

    HeldNotes m_heldKeys;
    std::array<std::atomic<float>, kIntervalSlots> m_intervalLevel {};
};
