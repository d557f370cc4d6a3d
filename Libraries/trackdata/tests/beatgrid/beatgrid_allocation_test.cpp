// Grid queries run on the audio thread and must not touch the heap; reading a
// blob allocates no more than the blob's own size (plus the stream's fixed cost).
#include "beatgrid/gridtestsupport.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define GRID_COUNT_ALLOCATIONS 1

namespace
{
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local std::size_t t_bytes = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (t_counting) {
        ++t_allocations;
        t_bytes += size;
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace
{

#ifdef GRID_COUNT_ALLOCATIONS
class Counting
{
public:
    Counting()
    {
        t_allocations = 0;
        t_bytes = 0;
        t_counting = true;
    }
    ~Counting() { t_counting = false; }
    long allocations() const { return t_allocations; }
    std::size_t bytes() const { return t_bytes; }
};
#endif

} // namespace

TEST(BeatGridAllocation, QueriesUseNoHeap)
{
#ifndef GRID_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#else
    ulvo::refptr<BeatGrid> grid(new BeatGrid(44100.0, 44100.0 * 600, 1234.0, 174.0, true));
    for (double beats = 8.0; beats < 1700.0; beats += 27.3)
        grid->insertAnchorAtBeatPosition(beats);
    ASSERT_GE(grid->getBeatAnchorCollection().getNumberOfAnchors(), 60u);

    double sink = 0.0;
    {
        const Counting counting;
        for (double position = -1e5; position < 3e7; position += 12345.6) {
            sink += grid->positionInSamplesToPositionInBeats(position);
            sink += grid->positionInBeatsToPositionInSamples(position / 10000.0);
            sink += grid->positionInBeatsToPositionInSeconds(position / 10000.0);
            sink += grid->getTempoInBpmAfterPositionInBeats(position / 10000.0);
            sink += grid->getBeatLengthAfterPositionInBeats(position / 10000.0);
            sink += static_cast<double>(grid->getBeatIndexAtPosition(position));
            sink += grid->getGridDiscontiuityCheckerForward(position / 10000.0)(sink) ? 1.0 : 0.0;
            sink += grid->getGridDiscontiuityCheckerBackward(position / 10000.0)(sink) ? 1.0 : 0.0;
        }
        sink += grid->trackLengthInSeconds() + grid->getMeanTempoInBpm() + grid->getFirstDownBeatOffsetInBeats()
            + grid->getNumberOfFullBeatsInTrack() + (grid->isAnchored() ? 1.0 : 0.0);
        EXPECT_EQ(counting.allocations(), 0);
    }
    EXPECT_NE(sink, 0.0);
#endif
}

TEST(BeatGridAllocation, ReadingABlobAllocatesAboutItsSize)
{
#ifndef GRID_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#else
    // Room for the stream, its buffer and an exception with its message.
    constexpr std::size_t kFixedCost = 4096;
    std::mt19937_64 random(24);
    const QByteArray valid = gridtest::randomEditedGrid(random)->serialize();
    QByteArray lying = valid;
    lying.replace(17, 8, QByteArray::fromHex("7FFFFFFFFFFFFFFF")); // a count far beyond the bytes
    QByteArray lyingCurrent = gridtest::makeBlob(44100.0, 1e6, true, {}, {});
    lyingCurrent.replace(25, 8, QByteArray::fromHex("0000000100000000"));

    for (const QByteArray& blob : { valid, lying, lyingCurrent, valid.left(valid.size() / 2) }) {
        const Counting counting;
        try {
            const BeatGrid grid(blob);
        } catch (const BeatGridFormatError&) {
        }
        // Two lists read and one copy of each kept for a failed read.
        EXPECT_LE(counting.bytes(), 2 * static_cast<std::size_t>(blob.size()) + kFixedCost) << blob.size();
    }
#endif
}
