#pragma once
// Retunes note records by one of two scales of 1 to 128 steps that repeat
// from a root note: each note record leaves with the step's offset in
// semitones, in its transposition and fine pitch ("Transpose") or in the
// fine pitch alone ("Re-pitch only"). Scale A, scale B, or by the playing
// direction (rising notes A, falling B). Scales come as data blocks (a
// sequence of floats whose first is 1.0, the byte-order mark) or as scale
// files (".scl", ".tun") loaded through the patch's content cache.
//
// Threads. midi and reset on the audio thread (no allocation, lock or log).
// setData and getData on the editor side: the editor's copies of the scales
// are the ones handed out and changed; every change is published step by
// step into single atomics that the audio thread reads, one step per note.

#include "soundengine/framework/zqbuffer.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class ZqPatch;

class TuningScales : public ZqMidiPart
{
public:
    enum Parameter : int {
        kLength = 0,
        kRoot,
        kDepth,
        kMode,
        kSelect,
        kScaleA, // data
        kScaleB, // data
        kCommentA, // text
        kCommentB, // text
        kParameters, // 9
        kPublicParameters = kSelect + 1,
    };
    // Data ids beside the parameters' own.
    enum DataId : long {
        kScaleFileA = 10,
        kScaleFileB = 11,
        kLengthToApply = 12,
        kStepIndex = 13,
        kRotateDown = 14,
        kRotateUp = 15,
    };
    enum Select : int { kUseScaleA = 0, kUseScaleB = 1, kPlayingDirection = 2 };
    static constexpr int kMaxSteps = 128;
    // The byte-order mark and one offset per step.
    static constexpr int kScaleFloats = kMaxSteps + 1;
    // The longest scale-file path taken.
    static constexpr long kMaxPathBytes = 4096;

    static const qkParameterInfo* PI();

    TuningScales(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~TuningScales() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    bool midiMessage(const unsigned char* message, int length) noexcept override;

    int scaleLength() const noexcept { return m_scaleLength.load(std::memory_order_relaxed); }
    int rootNote() const noexcept { return m_rootNote.load(std::memory_order_relaxed); }
    float depthFactor() const noexcept { return m_depthFactor.load(std::memory_order_relaxed); }
    bool rePitchOnly() const noexcept { return m_rePitchOnly.load(std::memory_order_relaxed); }
    int scaleSelect() const noexcept { return m_scaleSelect.load(std::memory_order_relaxed); }
    std::int32_t stepIndex() const noexcept { return m_stepIndex.load(std::memory_order_relaxed); }
    // Editor side: the offset of `step` in scale A (0) or B (1).
    float offset(int scale, int step) const noexcept;

private:
    using Scale = std::array<float, kScaleFloats>;
    using LiveScale = std::array<std::atomic<float>, kScaleFloats>;

    void applyParameter(long index, float value) noexcept;
    bool setScaleBlock(int scale, const void* data, long size) noexcept;
    bool loadScaleFile(int scale, const void* data, long size);
    void rotate(bool down) noexcept;
    void publish(int scale) noexcept;

    ZqPatch* const m_patch;
    // The editor's scales (what getData hands out) and the audio thread's.
    std::array<Scale, 2> m_scales {};
    std::array<LiveScale, 2> m_live {};
    std::array<ZqString, 2> m_comments;
    float m_lengthValueToApply = 0.0f;
    std::int32_t m_stepIndexAnswer = 0;

    std::atomic<int> m_scaleLength { 12 };
    std::atomic<int> m_rootNote { 0 };
    std::atomic<float> m_depthFactor { 1.0f };
    std::atomic<bool> m_rePitchOnly { false };
    std::atomic<int> m_scaleSelect { kUseScaleA };

    // Play state (audio thread); the step index is read by the editor too.
    int m_lastNote = 0;
    int m_currentScale = 0;
    std::atomic<std::int32_t> m_stepIndex { 0 };
};
