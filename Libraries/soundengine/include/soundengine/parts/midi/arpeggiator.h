#pragma once
// The arpeggiator part: collects the notes its parent hands it and, while
// active, plays them one after another (or as repeated chords) at a note
// value, free or on the song's beat grid, over up to four octaves and
// optionally corrected to a major or minor scale. Its notes go to the
// children of its node; while inactive, notes pass through unchanged.
//
// Timing. render cuts its block at the countdown to the next event, so each
// note-on and note-off reaches the children at its exact frame; notes sound
// for half a step.
//
// Threads. midi and render run on the audio thread and allocate, lock and
// log nothing (fixed arrays of 16 held and 16 sounding notes). setParameter
// may come from any thread: it only stores converted values as relaxed
// atomics, which render acts on at the next block start. getData 'stld' and
// 17 are polled by the control side and read single words.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqslicenoteon.h"

#include <array>
#include <atomic>
#include <cstdint>

class Arpeggiator : public ZqMidiPart
{
public:
    enum Parameter : int {
        kActive = 0,
        kRate,
        kLatch,
        kRetrig,
        kMode,
        kOctaves,
        kSync,
        kScale,
        kParameters, // 8
    };
    enum Mode : int { kUp = 0, kDown, kUpAndDown, kUpThenDown, kPlayOrder, kRandom, kChord };
    enum Retrig : int { kRetrigOff = 0, kRetrigFirstNote, kRetrigEachNote };
    enum RunState : int { kIdle = 0, kRunning, kStopping };
    static constexpr long kStopData = qkFourCC("stop");
    static constexpr long kStepLightData = qkFourCC("stld");
    static constexpr long kStepCounterData = 17;
    static constexpr long kPlayingData = qkFourCC("play");
    static constexpr int kMaxNotes = 16;
    static constexpr int kStepWrap = 16;
    static constexpr int kRates = 10;

    static const qkParameterInfo* PI();
    // The step length in beats of a Rate choice.
    static double stepLength(int choice) noexcept;

    // The held notes: whole note-on records in the order they were first
    // struck, with a released flag each, and their sorted order by note.
    class HeldNotes
    {
    public:
        struct Entry {
            unsigned char record[ZqNoteOn::kBytes] = {};
            bool released = false;
            int note() const noexcept { return record[1]; }
        };
        // Overwrites the entry of the record's note (clearing its released
        // flag) or appends it while fewer than 16 are held; with
        // `dropReleased` every other released entry goes. True when exactly
        // one note is held afterwards.
        bool add(const unsigned char* record, bool dropReleased) noexcept;
        // With `keepAsReleased` the note's entry is only flagged released
        // (and false answered); else it goes. True when no note is held.
        bool remove(int note, bool keepAsReleased) noexcept;
        // Removes every released entry; true when none remains.
        bool unlatch() noexcept;
        void removeAt(int index) noexcept;
        void clear() noexcept { m_count = 0; }
        int count() const noexcept { return m_count; }
        // The entry at a sorted position (ascending notes).
        Entry& sorted(int position) noexcept
        {
            return m_entries[static_cast<std::size_t>(m_order[clampIndex(position)])];
        }
        // The entry at a play-order index (the order of striking).
        Entry& playOrder(int index) noexcept { return m_entries[static_cast<std::size_t>(clampIndex(index))]; }

    private:
        std::size_t clampIndex(int i) const noexcept
        {
            return static_cast<std::size_t>(i < 0 ? 0 : (i >= kMaxNotes ? kMaxNotes - 1 : i));
        }
        std::array<Entry, kMaxNotes> m_entries {};
        std::array<std::int32_t, kMaxNotes> m_order {};
        int m_count = 0;
    };

    Arpeggiator(qkDSP_Parent* parent = nullptr, qkStreamInfo* streamInfo = nullptr);
    ~Arpeggiator() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    void resync(long flags, double beat) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    void setParameter(long index, float value) override;

    // The note moved onto the applied scale (unchanged while no scale is applied).
    int correctedNote(int note) const noexcept;

    // Rendering side (and tests).
    RunState runState() const noexcept { return m_runState; }
    int soundingCount() const noexcept { return m_soundingCount; }
    const HeldNotes& heldNotes() const noexcept { return m_held; }
    std::int32_t framesToNextEvent() const noexcept { return m_countdown; }
    // Seeds the Random mode's generator (a render with the same seed repeats).
    void setRandomSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

private:
    void applyParameter(long index, float value) noexcept;
    void takeParameters() noexcept;
    void applyRequestedScale() noexcept;
    void start() noexcept;
    void stop() noexcept;
    void nextEvent() noexcept;
    // The synced or free wait to the next event, in frames.
    std::int32_t waitFrames() const noexcept;
    void chooseAndPlay() noexcept;
    void playChord(int count, int octaves) noexcept;
    void playEntry(HeldNotes::Entry& entry, int note) noexcept;
    void sendNoteOffs() noexcept;
    void sendPlain(unsigned char status, unsigned char a, unsigned char b) noexcept;
    void sendRecord(const unsigned char* record) noexcept;
    void setPlaying(bool playing) noexcept;
    void setRunState(RunState state) noexcept;
    // The words the control side polls.
    void publish() noexcept;
    // Running → stopping; the countdown drops to 0 when asked or when nothing sounds.
    void beginStopping(bool countdownNow) noexcept;
    void noteOnRecord(const unsigned char* record, const unsigned char* message, int length) noexcept;
    void noteOff(const unsigned char* message, int length) noexcept;

    // Set from any thread (Latch also by the sustain pedal), taken by render at block start.
    std::atomic<bool> m_activeParam { true };
    std::atomic<bool> m_latch { false };
    std::atomic<bool> m_syncParam { false };
    std::atomic<int> m_rateChoice { 6 };
    std::atomic<int> m_retrigParam { kRetrigFirstNote };
    std::atomic<int> m_modeParam { kUp };
    std::atomic<int> m_octavesParam { 1 };
    std::atomic<int> m_requestedScale { 0 }; // mode << 8 | root
    std::atomic<bool> m_stopRequested { false };
    // Polled by the control side.
    std::atomic<std::int32_t> m_stepCounterWord { -1 };
    std::atomic<bool> m_stepPlayed { false };
    std::atomic<bool> m_soundingWord { false };
    std::atomic<int> m_runStateWord { kIdle };
    float m_stepLight = 0.0f;
    std::int32_t m_stepCounterOut = -1;

    // Audio thread.
    HeldNotes m_held;
    double m_stepLength = 0.25;
    int m_mode = kUp;
    int m_octaves = 1;
    bool m_sync = false;
    bool m_activeActed = true;
    bool m_latchActed = false;
    bool m_restart = true;
    bool m_sustain = false;
    RunState m_runState = kIdle;
    std::int32_t m_stepCounter = -1;
    int m_index = 0;
    int m_direction = 1;
    int m_octave = 0;
    std::int32_t m_countdown = 0;
    std::array<int, kMaxNotes> m_sounding {};
    int m_soundingCount = 0;
    int m_appliedScaleMode = 0;
    int m_appliedScaleRoot = 0;
    bool m_playing = false;
    ZqRandom m_random { ZqRandom::seedFor("Arpeggiator", 0) };
};
