#pragma once
// The pattern store of the trance gates (the part and the deck gate): 32 patterns of 1 to 32 steps, each
// step a gate, cutoff, damping, level and pan byte, written and read through
// data ids, with the 32 built-in preset patterns.
//
// A pattern record is 161 bytes: the step count (1..32), then five bytes per
// step for all 32 steps. Every written record is checked before it is
// stored, so the rendering thread can always divide by the step count and
// index within the record.
//
// Threads. Writes and reads by id come from the control side (serialised
// among themselves); the rendering thread reads the current pattern's step at
// each step boundary through readStep, which never waits: every record
// carries a version that is odd while a write is under way, and a read that
// overlaps a write is retried or answered "not now", so render never sees a
// record half made.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class TranceGatePatterns
{
public:
    static constexpr int kPatterns = 32;
    static constexpr int kMaxSteps = 32;
    static constexpr int kRecordSize = 1 + 5 * kMaxSteps; // 161
    static constexpr std::uint8_t kDefaultByte = 75;
    static constexpr int kDefaultSteps = 16;

    // Data ids.
    static constexpr long kFirstPatternId = 13; // .. 44
    static constexpr long kStepIndexId = 46;
    static constexpr long kChangeCounterId = 47;
    static constexpr long kStepCountId = 48;
    static constexpr long kMarkUserId = 49;
    static constexpr long kFirstRecordId = 50; // .. 81
    static constexpr long kLoadPresetsId = 0x44564343; // 'DVCC'

    // The step bytes of one step.
    struct Step {
        std::uint8_t gate = kDefaultByte;
        std::uint8_t cutoff = kDefaultByte;
        std::uint8_t damping = kDefaultByte;
        std::uint8_t level = kDefaultByte;
        std::uint8_t pan = kDefaultByte;
    };

    // All 32 patterns hold the default record (16 steps, every byte 75).
    TranceGatePatterns();

    // The 32 preset records as text: 161 bytes, two upper-case hex digits each.
    static const char* presetText(int pattern);
    static const char* presetName(int pattern);

    // Decodes the presets into every record and clears the user flags.
    void loadPresetPatterns();
    bool presetsLoaded() const { return m_presetsLoaded.load(std::memory_order_acquire); }

    // Whether the write was accepted (ids 13..44, 48, 49 and 'DVCC').
    [[nodiscard]] bool setData(long id, const void* data, long length);
    // The bytes of a readable id and their length; null and 0 otherwise. The
    // pointer stays valid until the next getData call on this store.
    const char* getData(long id, long& length);

    // Current pattern 0..31; another pattern counts as a change.
    void selectPattern(int pattern);
    int currentPattern() const { return m_current.load(std::memory_order_relaxed); }
    int changeCounter() const { return m_changes.load(std::memory_order_relaxed); }
    bool isUserPattern(int pattern) const;

    // Rendering thread: the current pattern's step count (1..32) and one step.
    int stepCount() const noexcept;
    Step step(int index) const noexcept;
    // Rendering thread: the step `t` of the step clock (counted from the song
    // start, negative before it) in the current pattern: its index (t modulo
    // the step count, floored) and bytes, read whole. False while a write to
    // that record is under way; the caller keeps the step it had.
    struct StepRead {
        int count = kDefaultSteps;
        int index = 0;
        Step step;
    };
    bool readStep(long t, StepRead& out) const noexcept;
    // Rendering thread: where the clock stands (read back as id 46).
    void setCurrentStep(int step) noexcept { m_currentStep.store(step, std::memory_order_relaxed); }

    // A record as it is stored.
    std::array<std::uint8_t, kRecordSize> record(int pattern) const;

private:
    using Record = std::array<std::atomic<std::uint8_t>, kRecordSize>;

    // Between these two the record's version is odd (writers hold m_writing).
    void beginWrite(int pattern) noexcept;
    void endWrite(int pattern) noexcept;
    void setDefault(int pattern);
    void changed() { m_changes.fetch_add(1, std::memory_order_relaxed); }
    const char* answer(std::int32_t value, long& length);

    std::array<Record, kPatterns> m_records;
    std::array<std::atomic<std::uint32_t>, kPatterns> m_versions {};
    std::array<std::atomic<bool>, kPatterns> m_user;
    std::mutex m_writing; // control side only
    std::atomic<int> m_current { 0 };
    std::atomic<int> m_currentStep { 0 };
    std::atomic<int> m_changes { 1 };
    std::atomic<bool> m_presetsLoaded { false };
    // What getData hands out (control side only).
    std::array<char, kRecordSize> m_readOut {};
};
