#pragma once
// MIDI thru: passes everything on and keeps an activity count that a pad
// display polls through "CADs": after a burst of messages it answers 1, 2,
// ... 30 over the next polls, then 0 until the next message; a channel mode
// message (controller 120 and above, All Notes Off among them) returns it to
// 0 at once.
//
// Threads. midi and reset on the audio thread (no allocation, lock or log);
// getData on the editor side. The count is one atomic both sides change.

#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class Thru : public ZqMidiPart
{
public:
    static constexpr long kPadInfo = qkFourCC("CADi");
    static constexpr long kPadState = qkFourCC("CADs");
    // The count that "CADs" answers last before it goes back to 0.
    static constexpr std::int32_t kLastActivity = 30;

    Thru(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~Thru() override;

    void reset(qkStreamInfo* streamInfo) override;
    const char* getData(long id, long& size) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    bool midiMessage(const unsigned char* message, int length) noexcept override;

    std::int32_t activity() const noexcept { return m_activity.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> m_activity { 0 };
    std::int32_t m_activityShown = 0;
    std::array<std::int32_t, 5> m_padInfo { { 0, 0, 1, 1, 3 } };
};
