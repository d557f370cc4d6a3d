#pragma once
// Cuts the byte stream of a MIDI input into whole messages. Bytes arrive in
// chunks, each with the time it was taken up; a message is stamped with the
// time of the chunk that completed it, a SysEx with the time of the chunk
// that held its F0. Messages and SysEx split across chunks are joined.
//
// Real-time bytes F8 to FF are delivered at once as messages of their own in
// any state, also inside a SysEx, which stays whole. Running status is not
// supported: data bytes after a complete message are dropped. A SysEx that
// grows beyond maxSysExBytes is dropped (noted for droppedSysEx) and the
// parser goes back to idle.
//
// The parser runs on the input's delivering thread: parse() allocates,
// locks and logs nothing (it logs debug lines only while the debug output of
// "ulvo.devicemanager.midi.in" is on). Its buffers are made by the constructor.

#include "devices/ulvomidimessage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ulvoMidi
{

inline constexpr std::size_t kMaxSysExBytes = 65536;

class MidiInputParser
{
public:
    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // One complete message, valid only during the call.
        virtual void midiMessage(ulvoMidiMessage& message) noexcept = 0;
    };

    explicit MidiInputParser(std::size_t maxSysExBytes = kMaxSysExBytes);

    // Back to idle, nothing pending.
    void reset() noexcept;
    void parse(const std::uint8_t* bytes, std::size_t count, double timestamp, Receiver& receiver) noexcept;

    // SysEx messages dropped for their length since the last call (any thread).
    std::uint64_t takeDroppedSysEx() noexcept { return m_droppedSysEx.exchange(0, std::memory_order_relaxed); }
    // The bytes the pending buffers can hold without allocating.
    std::size_t capacity() const noexcept { return m_sysEx.capacity() + m_short.capacity(); }
    bool idle() const noexcept { return m_state == kIdle; }

private:
    enum State : int { kIdle = 0, kSysExState = 1 };

    const std::size_t m_maxSysExBytes;
    // kIdle, kSysExState, or one more than the bytes still to come (2 to 4).
    int m_state = kIdle;
    ulvoMidiMessage m_short;
    ulvoMidiMessage m_sysEx;
    ulvoMidiMessage m_realtime;
    std::atomic<std::uint64_t> m_droppedSysEx { 0 };
};

} // namespace ulvoMidi
