#pragma once
// The legato interval control: sends every note-on to exactly one child,
// chosen by the interval from the previous note (children laid out as
// "Normal", an optional extra down part, one part per downward and upward
// interval, an optional extra up part), and releases the previous note on
// its own part only after a wait, so the two sounds overlap. Released notes
// fall back to the newest note still held, as a monophonic instrument does.
//
// Timing. render cuts its block at each pending note-off, so it reaches its
// part at the exact frame.
//
// Threads. midi, render and reset on the audio thread: fixed tables, no
// allocation, lock or log. setParameter and setData store single values.

#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/notestacks.h"

#include <array>
#include <atomic>
#include <cstdint>

class LegatoIntervalControl : public ZqMidiPart
{
public:
    enum Parameter : int {
        kNoteChokeTime = 0,
        kHasExtraLowPart,
        kHasExtraHighPart,
        kDownIntervals,
        kUpIntervals,
        kParameters, // 5
    };
    static constexpr long kPartTextData = 6;
    static constexpr long kValidData = 7;
    static constexpr int kPendingCapacity = 127;
    static constexpr int kTextBytes = 100;

    static const qkParameterInfo* PI();

    LegatoIntervalControl(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~LegatoIntervalControl() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    void setParameter(long index, float value) override;

    // The child for note `note` after `previous`: 0 for a repeat or an invalid layout.
    int calcPartToUse(int note, int previous) const noexcept;
    // The description index (0 "Normal" .. 26 "Extra Up Interv.") of child `part`.
    int calcEnumIdxFromPart(int part) const noexcept;
    static const char* getFunctionalPartString(int index) noexcept;
    bool layoutValid() const noexcept { return m_valid.load(std::memory_order_relaxed); }
    int chosenPart() const noexcept { return m_chosenPart; }
    int pendingCount() const noexcept { return m_pendingCount; }

private:
    struct DelayedNoteOff {
        std::int32_t part = -1;
        std::int32_t frames = 0;
        bool pending = false;
    };

    void calcPartStateValid() noexcept;
    void doDelayedNoteOff(int note) noexcept;
    void processNoteOff(int listIndex) noexcept;
    // The pending entry with the fewest frames left (first in list order); -1 when none.
    int getNextNoteOffFrames(int& listIndex) const noexcept;
    void updateNoteOffWaitTimes(long frames) noexcept;
    bool isInDelayedNoteOffBuf(int note, int part) const noexcept;
    void deleteNoteOffFromList(int note) noexcept;
    void noteOn(const unsigned char* message, int length) noexcept;
    void noteOff(const unsigned char* message, int length) noexcept;
    void sendNoteOff(int part, int note) noexcept;
    static bool inTable(int note) noexcept { return note >= 0 && note < 128; }

    std::atomic<float> m_waitMs { 0.0f };
    std::atomic<bool> m_lo { true };
    std::atomic<bool> m_hi { true };
    std::atomic<std::int32_t> m_down { -5 };
    std::atomic<std::int32_t> m_up { 5 };
    std::atomic<std::int32_t> m_children { 0 };
    std::atomic<bool> m_valid { false };

    std::int32_t m_currentNote = -1;
    std::int32_t m_chosenPart = -1;
    std::array<std::int32_t, 128> m_partInUse {};
    std::array<DelayedNoteOff, 128> m_delayed {};
    std::array<std::int32_t, kPendingCapacity> m_pending {};
    std::int32_t m_pendingCount = 0;
    MonoNotes m_held;
    float m_sampleRate = 44100.0f;
    char m_text[kTextBytes] = {};
};
