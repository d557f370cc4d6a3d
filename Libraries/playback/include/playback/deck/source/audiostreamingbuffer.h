#pragma once
// Random access to a track's frames without decoding the whole file: a fixed
// pool of blocks holds the audio around the play head and around chosen
// marker positions, and two loader threads fill requested blocks from the
// source. Reading never waits: a block not loaded yet reads as silence while
// it is requested.
//
// Frames are read by one thread at a time (the deck's audio path); markers
// and streamed-position checks may come from any thread. Reads take no lock
// and allocate nothing; marker changes go under a mutex that is only ever
// try-locked: a change that finds it taken waits in its slot's request and
// is made by whoever holds the mutex, before it lets go.

#include "playback/deck/source/audiosource.h"
#include "playback/deck/source/loaderthreads.h"
#include "playback/deck/source/streamingsemaphore.h"

#include "ulvo/refcounted.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace streaming
{

constexpr std::int32_t BlockFrames = 11025;
constexpr int MarkerSlots = 49;
constexpr int PoolSize = 152;
// Loads of a block the decoder delivers too few frames for before it plays
// what it got.
constexpr int ShortReadTries = 4;

// One pool buffer. Per-buffer fields other thread may read are atomics; the
// samples are written only while `ready` is 0 and read only once it is 1.
struct Block {
    enum State : int { Idle = 0, Requested = 1, Loading = 2, Claiming = 3 };

    std::atomic<std::int32_t> start { -1 };
    std::atomic<std::int32_t> pins { 0 };
    std::atomic<int> state { Idle };
    std::atomic<int> ready { 0 };
    std::atomic<bool> touched { false };
    std::atomic<int> shortTries { 0 };
    unsigned index = 0;
    // The block's share of the pool's samples (M channels one after another).
    float* data = nullptr;

    bool covers(std::int32_t p) const noexcept
    {
        const std::int32_t s = start.load(std::memory_order_acquire);
        return s >= 0 && p >= s && p - s < BlockFrames;
    }
};

// A holder's pin on a block, dropped with the holder.
class Pin
{
public:
    Pin() noexcept = default;
    // Adopts a pin already taken.
    explicit Pin(Block* pinned) noexcept
        : m_block(pinned)
    {
    }
    Pin(Pin&& other) noexcept
        : m_block(other.m_block)
    {
        other.m_block = nullptr;
    }
    Pin& operator=(Pin&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    ~Pin() { reset(); }

    static Pin take(Block* b) noexcept
    {
        if (b)
            b->pins.fetch_add(1, std::memory_order_seq_cst);
        return Pin(b);
    }
    void reset() noexcept
    {
        if (m_block)
            m_block->pins.fetch_sub(1, std::memory_order_seq_cst);
        m_block = nullptr;
    }
    Block* get() const noexcept { return m_block; }
    Block* operator->() const noexcept { return m_block; }
    explicit operator bool() const noexcept { return m_block != nullptr; }

private:
    Block* m_block = nullptr;
};

// What the pool and the loaders did, for tests and the tool.
struct StreamingCounts {
    std::atomic<long> loads { 0 };
    std::atomic<long> exhausted { 0 };
    // Loads the decoder delivered too few frames for.
    std::atomic<long> shortReads { 0 };
    // Reads inside the track made before their block was loaded: they
    // played silent (a gap a real-time deck gets when streaming falls behind).
    std::atomic<long> unstreamedReads { 0 };
    // Per marker slot, the requests to hold a position (setMarker) and the
    // position last asked for: which pre-buffers a deck asked for, and where.
    std::array<std::atomic<long>, MarkerSlots> markerRequests {};
    std::array<std::atomic<std::int32_t>, MarkerSlots> markerPositions {};
};

} // namespace streaming

template <unsigned M> class AudioStreamingBuffer
{
public:
    static_assert(M == 2 || M == 8, "stereo or eight channels");
    static constexpr unsigned Channels = M;

    // Builds the pool for a track of `length` frames and starts both loader
    // threads (the ones given, started ahead, or two of its own); blocks 0
    // and 1 are pinned and requested by marker slot 0. A source that cannot
    // be read in M channels plays silent (one warning).
    AudioStreamingBuffer(
        ulvo::refptr<AudioSource> source, std::int32_t length, std::unique_ptr<LoaderThreads> loaders = nullptr);
    AudioStreamingBuffer(const AudioStreamingBuffer&) = delete;
    AudioStreamingBuffer& operator=(const AudioStreamingBuffer&) = delete;
    // Stops and joins both threads, then closes the source.
    ~AudioStreamingBuffer();

    // Writes M values. Outside 0..length: zeros and true. A block not loaded
    // yet: zeros and true (and requested). No pool buffer free: zeros and false.
    bool readFrame(std::int32_t position, bool reverse, float* frame) noexcept
    {
        m_reverse.store(reverse, std::memory_order_relaxed);
        // Inside the loaded block being played: no look-up at all. (Unsigned,
        // so positions before the block wrap past its end without overflow.)
        const std::uint32_t offset = static_cast<std::uint32_t>(position) - static_cast<std::uint32_t>(m_playingStart);
        if (offset < m_playingFrames) {
            for (unsigned c = 0; c < M; ++c)
                frame[c] = m_playing[std::size_t { c } * streaming::BlockFrames + offset];
            return true;
        }
        return readFrameLookingUp(position, frame);
    }
    // Catmull-Rom through the four frames around x (x >= 0).
    void readInterpolatedFrame(double x, bool reverse, float* frame) noexcept
    {
        // The four frames inside the loaded block being played (the common
        // case): read straight from its samples, as readFrame's fast path
        // does. Its block was touched and looked past when it became the
        // one played.
        const std::int32_t i = static_cast<std::int32_t>(x);
        const std::uint32_t first = static_cast<std::uint32_t>(i) - 1u - static_cast<std::uint32_t>(m_playingStart);
        if (first < m_playingFrames && m_playingFrames - first > 3) {
            m_reverse.store(reverse, std::memory_order_relaxed);
            const float t = static_cast<float>(x - i);
            const float* src = m_playing + first;
            for (unsigned c = 0; c < M; ++c) {
                const float* y = src + std::size_t { c } * streaming::BlockFrames;
                frame[c] = catmullRom(y[0], y[1], y[2], y[3], t);
            }
            return;
        }
        readInterpolatedFrameLookingUp(x, reverse, frame);
    }
    // A fractional file position's frame: silence before 0 (and for one that
    // is not a number), a whole position's frame as it is, others
    // interpolated.
    void readAtPosition(double p, bool reverse, float* frame) noexcept
    {
        if (!(p >= 0.0))
            std::fill(frame, frame + M, 0.0f);
        else if (p >= 4503599627370496.0 || static_cast<double>(static_cast<std::int64_t>(p)) == p)
            // From 2^52 on every double is whole.
            (void)readFrame(p >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(p), reverse, frame);
        else
            readInterpolatedFrame(p, reverse, frame);
    }
    // A stereo buffer's readAtPosition for `count` positions into two
    // outputs (the frames inside the block being played without a call per
    // frame).
    template <unsigned N = M>
    std::enable_if_t<N == 2> readInterpolatedStereo(
        const double* x, unsigned int count, bool reverse, float* left, float* right) noexcept
    {
        // The in-block reads take the direction as their per-frame calls do,
        // once for all of them: the same value for every frame.
        bool inBlock = false;
        for (unsigned int k = 0; k < count; ++k) {
            const double p = x[k];
            if (p >= 0.0 && p < 2147483647.0) {
                const std::int32_t i = static_cast<std::int32_t>(p);
                const std::uint32_t at = static_cast<std::uint32_t>(i) - static_cast<std::uint32_t>(m_playingStart);
                if (static_cast<double>(i) == p) {
                    if (at < m_playingFrames) {
                        inBlock = true;
                        left[k] = m_playing[at];
                        right[k] = m_playing[streaming::BlockFrames + at];
                        continue;
                    }
                } else if (at - 1u < m_playingFrames && m_playingFrames - (at - 1u) > 3) {
                    inBlock = true;
                    const float* y = m_playing + (at - 1u);
                    catmullRomStereo(y, y + streaming::BlockFrames, static_cast<float>(p - i), left[k], right[k]);
                    continue;
                }
            }
            float frame[M];
            readAtPosition(p, reverse, frame);
            left[k] = frame[0];
            right[k] = frame[1];
        }
        if (inBlock)
            m_reverse.store(reverse, std::memory_order_relaxed);
    }

    // Keeps the blocks at and around the position resident; slots outside
    // 0..48 are refused with a warning. Never waits: while another thread
    // changes markers, that thread makes this change too.
    void setMarker(int slot, std::int32_t position);
    // True once the slot's block covering the position is loaded (and for
    // positions outside the track); otherwise moves the slot there and answers
    // false. Never waits: "not ready" while another thread changes markers.
    bool isMarkerReady(std::int32_t position, int slot) noexcept;
    bool isPositionStreamed(std::int32_t position) noexcept;
    void requestPosition(std::int32_t position) noexcept;

    std::int32_t numBlocks() const noexcept { return m_numBlocks; }
    std::int32_t lastPosition() const noexcept { return m_lastPosition; }
    const streaming::StreamingCounts& counts() const noexcept { return m_counts; }
    // The pool index holding a block, -1 for none.
    std::int32_t mappedBuffer(std::int32_t block) const noexcept
    {
        return block >= 0 && block < m_numBlocks ? m_blockMap[block].load() : -1;
    }
    // Keeps a block mapped and requested while the pin lives; empty when the
    // block does not exist or no buffer is free.
    streaming::Pin holdBlock(std::int32_t block) noexcept
    {
        if (block < 0 || block >= m_numBlocks)
            return {};
        streaming::Pin pin = bufferForBlock(block);
        requestLoad(pin.get());
        return pin;
    }
    // Pins held on the pool, summed (tests: the pool is not leaking pins).
    long totalPins() const noexcept;

private:
    using Block = streaming::Block;
    using Pin = streaming::Pin;

    struct Marker {
        Pin at;
        Pin before;
        Pin after;
    };

    static std::int32_t blockOf(std::int32_t p) noexcept { return p / streaming::BlockFrames; }
    // Catmull-Rom between y1 and y2 at t, from one channel's four frames (the
    // same arithmetic in the same order wherever the frames come from).
    static float catmullRom(float y0, float y1, float y2, float y3, float t) noexcept
    {
        const float a = 0.5f * (y0 + y2) - y1;
        const float b = 0.5f * (y1 + y3) - y2;
        const float p = y0 + (y1 - y0 - a) * (t + 1.0f) + a * (t + 1.0f) * (t + 1.0f);
        const float q = y1 + (y2 - y1 - b) * t + b * t * t;
        return (1.0f - t) * p + t * q;
    }
    // catmullRom for two channels' four frames at once: the same operations
    // in the same order, so the same values.
    static void catmullRomStereo(const float* l, const float* r, float t, float& left, float& right) noexcept
    {
#if defined(__SSE2__)
        const __m128 lr01 = _mm_unpacklo_ps(_mm_loadu_ps(l), _mm_loadu_ps(r));
        const __m128 lr23 = _mm_unpackhi_ps(_mm_loadu_ps(l), _mm_loadu_ps(r));
        const __m128 y0 = lr01;
        const __m128 y1 = _mm_movehl_ps(lr01, lr01);
        const __m128 y2 = lr23;
        const __m128 y3 = _mm_movehl_ps(lr23, lr23);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 vt = _mm_set1_ps(t);
        const __m128 t1 = _mm_add_ps(vt, _mm_set1_ps(1.0f));
        const __m128 a = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(y0, y2)), y1);
        const __m128 b = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(y1, y3)), y2);
        const __m128 p = _mm_add_ps(
            _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(y1, y0), a), t1)), _mm_mul_ps(_mm_mul_ps(a, t1), t1));
        const __m128 q = _mm_add_ps(
            _mm_add_ps(y1, _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(y2, y1), b), vt)), _mm_mul_ps(_mm_mul_ps(b, vt), vt));
        const __m128 out = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), vt), p), _mm_mul_ps(vt, q));
        left = _mm_cvtss_f32(out);
        right = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
#else
        left = catmullRom(l[0], l[1], l[2], l[3], t);
        right = catmullRom(r[0], r[1], r[2], r[3], t);
#endif
    }
    void readInterpolatedFrameLookingUp(double x, bool reverse, float* frame) noexcept;
    int step() const noexcept
    {
        return m_reverse.load(std::memory_order_relaxed) ? -1 : 1;
    }

    Pin bufferForBlock(std::int32_t k) noexcept;
    Pin claimBuffer() noexcept;
    Pin tryClaim(Block& b, int from) noexcept;
    void requestLoad(Block* b) noexcept;
    void loadBuffer(Block* b) noexcept;
    void requestNeighbours(Block* r, bool requestSelf) noexcept;
    void lookAhead(Block* b) noexcept;
    void copyFrame(const Block& b, std::int32_t p, float* frame) noexcept;
    bool readFrameLookingUp(std::int32_t p, float* frame) noexcept;
    // Takes note of m_current's samples once they are loaded.
    void notePlaying() noexcept;
    void noteUnstreamedRead(std::int32_t p) noexcept;
    void setMarkerLocked(Marker& marker, std::int32_t position) noexcept;
    // With the marker mutex held: makes the changes other threads requested.
    void applyRequestedMarkersLocked() noexcept;
    // Makes the requested changes unless another thread holds the mutex
    // (which then makes them).
    void applyRequestedMarkers() noexcept;

    void processPlayHead() noexcept;
    void processRequests() noexcept;
    void streamingLoop();
    void playHeadLoop();

    ulvo::refptr<AudioSource> m_source;
    // A source with no read of M channels: its blocks load as silence
    // without asking it (said once, at construction).
    bool m_silentSource = false;
    std::int32_t m_numBlocks = 0;
    std::int32_t m_lastPosition = 0;
    std::unique_ptr<std::atomic<std::int32_t>[]> m_blockMap;
    // The samples of every pool buffer in one allocation, left uninitialised:
    // a load writes all of its block (silence after what the decoder gave),
    // and a block is read only once loaded, so the pages of buffers never used
    // are never touched.
    std::unique_ptr<float[]> m_samples;
    std::array<Block, streaming::PoolSize> m_pool;
    // Read instead of a block's samples while they are not loaded.
    std::unique_ptr<float[]> m_silence;
    // Where the next claim starts looking round the pool.
    std::atomic<unsigned> m_claimCursor { 0 };

    // Reader thread only.
    std::atomic<bool> m_reverse { false };
    Pin m_current;
    Pin m_previous;
    // m_current's samples, start and frames up to the length once it is
    // loaded, for the reads inside it; no frames while it is not.
    const float* m_playing = nullptr;
    std::int32_t m_playingStart = 0;
    std::uint32_t m_playingFrames = 0;
    Pin m_nextNeighbour;
    Pin m_previousNeighbour;
    std::array<std::array<float, M>, 4> m_scratch {};
    // What the play-head thread looks past.
    std::atomic<Block*> m_playHead { nullptr };

    std::mutex m_markerMutex;
    std::array<Marker, streaming::MarkerSlots> m_markers;
    // Per slot, a position waiting to be taken up (NoMarkerRequest: none).
    static constexpr std::int32_t NoMarkerRequest = INT32_MIN;
    std::array<std::atomic<std::int32_t>, streaming::MarkerSlots> m_markerRequests;
    std::atomic<bool> m_markersRequested { false };

    // Streaming thread only: a round's requests and their starts when seen.
    struct Work {
        std::int32_t start = 0;
        Block* block = nullptr;
    };
    std::array<Work, streaming::PoolSize> m_workList {};

    streaming::StreamingCounts m_counts;
    std::atomic<bool> m_stop { false };
    StreamingSemaphore m_streamingWake;
    StreamingSemaphore m_playHeadWake;
    // The streaming loop on thread 0, the play head's on thread 1.
    std::unique_ptr<LoaderThreads> m_loaders;
};

extern template class AudioStreamingBuffer<2>;
extern template class AudioStreamingBuffer<8>;
