#pragma once
// Where a track deck's position records go: the rings of its two records,
// asked for on every idle step (their owner may replace them), and who is
// told that records were written. The deck's owner implements it over
// whatever holds the rings; the deck calls it on the idle thread only, and
// hands the rings to its audio side by event.

#include "ulvo/lockfreeringbuffer.h"
#include "ulvo/refcounted.h"

class TrackDeckPositionRings
{
public:
    TrackDeckPositionRings() = default;
    TrackDeckPositionRings(const TrackDeckPositionRings&) = delete;
    TrackDeckPositionRings& operator=(const TrackDeckPositionRings&) = delete;
    virtual ~TrackDeckPositionRings() = default;

    // The rings of the 72-byte and of the 48-byte record (null: none).
    virtual ulvo::refptr<LockFreeRingBuffer> sampleRing() const = 0;
    virtual ulvo::refptr<LockFreeRingBuffer> midiRing() const = 0;
    // Records went into the sample ring since the last idle step.
    virtual void sampleRecordsWritten() = 0;
};
