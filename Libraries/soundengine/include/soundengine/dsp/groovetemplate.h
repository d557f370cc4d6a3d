#pragma once
// Decodes a groove template record (a groove as another program hands it
// over: a header with the length in ticks of 1/960000 beat and the event
// count, then 43-byte events with a timing window, a time and a velocity)
// in place into a table of events in beats. The record's byte order is
// detected from the event count: big-endian when its big-endian least
// significant byte (offset 68) is not 0.
//
// Decoded layout over the start of the buffer: the two bytes found at
// offset 39, the length in beats (float at 4), the event count (int32 at 8),
// then per event {window start, event time, window end, velocity 0..1}
// (floats, 16 bytes from offset 12). Only the event count's least
// significant byte is read, so a record holds at most 255 events.
//
// A plain function over caller memory: no allocation, no lock.

#include <cstdint>

class GRV
{
public:
    static constexpr long kHeaderBytes = 86;
    static constexpr long kEventBytes = 43;
    static constexpr double kTicksPerBeat = 960000.0;

    struct Event {
        float windowStart = 0.0f;
        float time = 0.0f;
        float windowEnd = 0.0f;
        float velocity = 0.0f;
    };

    // `record` is rewritten by decode; `length` is its size in bytes.
    GRV(unsigned char* record, long length)
    noexcept
        : m_record(record)
        , m_length(length)
    {
    }

    // False (and a warning) when the record is shorter than its header and
    // events say, or absent; the buffer is then left as it was.
    [[nodiscard]] bool decode() noexcept;

    // The decoded fields (valid after a decode that answered true).
    float lengthInBeats() const noexcept;
    int eventCount() const noexcept;
    // Event i of the decoded table; a zero event outside 0 .. count − 1.
    Event event(int i) const noexcept;

    // A signed 64-bit tick count in the given byte order, in beats.
    static float bigEndian960kTicksToBeats(const unsigned char* bytes, bool bigEndian) noexcept;

private:
    unsigned char* const m_record;
    const long m_length;
    bool m_decoded = false;
};
