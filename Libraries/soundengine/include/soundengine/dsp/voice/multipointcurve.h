#pragma once
// A breakpoint curve over integer positions: up to 1000 points, each a
// position and a value, that a part receives as a data block and reads on the
// audio thread through a MultiPointCurveReader, which interpolates linearly
// and remembers the segment it was last in.
//
// Data block (native byte order, a byte-swapped block is accepted too):
// `count` records of 8 bytes, record 0 {int32 count, float value at 0}, then
// {int32 position, float value} in ascending position.
//
// Threads. setData and reset run on the control side, readers on one audio
// thread. A new point array is built off the audio thread and published with
// one atomic store; the old one is retired and freed only once the reader
// has finished the block that may still hold it (the reader marks its
// blocks with a BlockRead, which records the curve's epoch at its start). So
// any number of quick replacements never leaves a reader on freed memory,
// and the audio side allocates, frees and waits for nothing.

#include <atomic>
#include <cstdint>
#include <vector>

class MultiPointCurveReader;

class MultiPointCurve
{
public:
    static constexpr int kMaxPoints = 1000;

    struct Record {
        std::int32_t position; // record 0: the number of records
        float value;
    };

    // Marks a block of reads on the audio thread: while it lives, no array
    // the reads may have picked up is freed. Nests.
    class BlockRead
    {
    public:
        explicit BlockRead(const MultiPointCurve& curve) noexcept;
        ~BlockRead();
        BlockRead(const BlockRead&) = delete;
        BlockRead& operator=(const BlockRead&) = delete;

    private:
        const MultiPointCurve& m_curve;
    };

    // The one-point curve {1, 0.5}.
    MultiPointCurve();
    // The owner guarantees no reader is running.
    ~MultiPointCurve();
    MultiPointCurve(const MultiPointCurve&) = delete;
    MultiPointCurve& operator=(const MultiPointCurve&) = delete;

    // Control side: the default value and the one-point curve {1, value}.
    void reset(float value);
    // Control side: the points of a block; null or length 0 gives {1, default}.
    // A value that is not finite is stored as the default value.
    // False, keeping the points, for a length that is no multiple of 8, more
    // than 1000 or no records, or a first word that is the count in neither order.
    [[nodiscard]] bool setData(const void* data, long length);
    // Control side: the current points, `length` = count × 8.
    const void* getData(long& length) const;
    // Control or idle side: frees the retired arrays no reader can hold any more.
    void collectRetired();
    // Arrays waiting to be freed (for tests and the idle side's bookkeeping).
    int retiredCount() const;
    float defaultValue() const { return m_defaultValue; }

    // A published point array; `generation` tells a reader that the array
    // changed even when a new one took the old one's address.
    struct PointArray {
        std::uint64_t generation;
        std::vector<Record> records;
    };
    // Audio thread (inside a BlockRead): the current array.
    const PointArray& current() const noexcept { return *m_points.load(std::memory_order_acquire); }

private:
    struct Retired {
        PointArray* points;
        std::uint64_t epoch;
    };
    void replace(std::vector<Record> records);

    std::atomic<PointArray*> m_points { nullptr };
    std::uint64_t m_generation = 0;
    std::vector<Retired> m_retired;
    float m_defaultValue = 0.5f;
    // The epoch advances at every replacement; the reader slot holds the
    // epoch its running block began in (0: no block).
    std::atomic<std::uint64_t> m_epoch { 1 };
    mutable std::atomic<std::uint64_t> m_readerEpoch { 0 };
    mutable int m_readDepth = 0; // the reading thread's own
};

class MultiPointCurveReader
{
public:
    // Attaches the reader: segment 0 and its slope.
    void init(const MultiPointCurve* curve);
    // The curve's value at a position (inside a BlockRead of the curve).
    float valueAt(double position);

    const MultiPointCurve* curve = nullptr;
    std::int32_t index = 0;
    float slope = 0.0f;

private:
    // The array the remembered segment belongs to; a new one counts as a move.
    std::uint64_t m_seen = 0;
};
