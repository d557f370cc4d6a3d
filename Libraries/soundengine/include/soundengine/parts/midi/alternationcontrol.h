#pragma once
// The alternation control: steps an alternation index with each note struck
// in its key range, no faster than a minimum time and back to the first
// alternation after a timeout, and either writes the index into the note-on
// record (so a sampler picks an alternate layer) or sends each note to one
// child only, the children taking turns.
//
// Threads. midi, render and reset run on the audio thread and allocate, lock
// and log nothing; setParameter stores converted values in single atomics.
// The time records' display type (seconds or note values) is kept per part.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class AlternationControl : public ZqMidiPart
{
public:
    enum Parameter : int {
        kMinTime = 0,
        kMaxTime,
        kFirstAlt,
        kNumAlt,
        kReset,
        kDest,
        kLoKey,
        kHiKey,
        kSyncMinTime,
        kSyncMaxTime,
        kParameters, // 10
    };
    static constexpr long kIndexData = 11;
    static constexpr int kRandomFirst = 8;

    static const qkParameterInfo* PI();

    AlternationControl(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~AlternationControl() override;

    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }

    std::int32_t currentIndex() const noexcept { return m_current; }

private:
    void applyTime(int which) noexcept;
    void resetAlt(std::int32_t framesSinceChange) noexcept;
    std::int32_t firstIndex() noexcept;
    int childCount() noexcept;

    std::atomic<std::int32_t> m_minFrames { 0 };
    std::atomic<std::int32_t> m_maxFrames { 0 };
    std::atomic<std::int32_t> m_first { 0 };
    std::atomic<std::int32_t> m_resetAfter { 0 };
    std::atomic<std::int32_t> m_lowKeyBelow { -1 };
    std::atomic<std::int32_t> m_highKeyAbove { 128 };
    std::atomic<bool> m_toParts { false };
    std::atomic<bool> m_syncMin { false };
    std::atomic<bool> m_syncMax { false };
    std::int32_t m_framesSinceChange = 0;
    std::int32_t m_current = 0;
    int m_children = 0; // 0: not counted yet
    std::array<qkParameterInfo, 2> m_timeInfo {};
    ZqRandom m_random { ZqRandom::seedFor("AlternationControl", 0) };
};
