#include "playback/deck/source/audiostreamingbuffer.h"

#include "ulvo/thread.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(lcStreaming, "ulvo.vantor.engine")
} // namespace

using streaming::Block;
using streaming::BlockFrames;
using streaming::Pin;
using streaming::PoolSize;

template <unsigned M>
AudioStreamingBuffer<M>::AudioStreamingBuffer(
    ulvo::refptr<AudioSource> source, std::int32_t length, std::unique_ptr<LoaderThreads> loaders)
    : m_source(std::move(source))
    , m_silentSource(m_source && !m_source->readsChannels(M))
    , m_numBlocks((std::max<std::int32_t>(length, 0) / BlockFrames) + 1)
    , m_lastPosition(std::max<std::int32_t>(length, 0))
    , m_blockMap(std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(m_numBlocks)))
    , m_samples(new float[std::size_t { M } * BlockFrames * PoolSize])
    , m_silence(std::make_unique<float[]>(std::size_t { M } * BlockFrames))
{
    if (m_silentSource)
        qCWarning(lcStreaming) << "The track cannot be read in" << M << "channels; it plays silent";
    for (std::int32_t k = 0; k < m_numBlocks; ++k)
        m_blockMap[k].store(-1);
    for (auto& request : m_markerRequests)
        request.store(NoMarkerRequest);
    for (unsigned i = 0; i < m_pool.size(); ++i) {
        m_pool[i].index = i;
        m_pool[i].data = m_samples.get() + std::size_t { M } * BlockFrames * i;
    }
    m_loaders = loaders ? std::move(loaders) : std::make_unique<LoaderThreads>();
    m_loaders->run([this] { streamingLoop(); }, [this] { playHeadLoop(); });
    setMarker(0, 0);
}

template <unsigned M> AudioStreamingBuffer<M>::~AudioStreamingBuffer()
{
    m_stop.exchange(true);
    m_playHeadWake.post();
    m_loaders->join(1);
    m_streamingWake.post();
    m_loaders->join(0);
    if (m_source)
        m_source->close();
}

template <unsigned M> long AudioStreamingBuffer<M>::totalPins() const noexcept
{
    long sum = 0;
    for (const Block& b : m_pool)
        sum += b.pins.load();
    return sum;
}

template <unsigned M> Pin AudioStreamingBuffer<M>::tryClaim(Block& b, int from) noexcept
{
    if (b.pins.load() != 0)
        return {};
    int expected = from;
    if (!b.state.compare_exchange_strong(expected, Block::Claiming))
        return {};
    // A holder that pinned it meanwhile sees the claim and lets go; one that
    // pinned first makes the claim step back.
    if (b.pins.load() != 0) {
        b.state.store(expected);
        if (expected == Block::Requested)
            m_streamingWake.post();
        return {};
    }
    Pin pin = Pin::take(&b);
    const std::int32_t old = b.start.exchange(-1);
    b.ready.store(0);
    b.shortTries.store(0);
    b.touched.store(false, std::memory_order_relaxed);
    b.state.store(Block::Idle);
    if (old >= 0) {
        std::int32_t mine = static_cast<std::int32_t>(b.index);
        m_blockMap[old / BlockFrames].compare_exchange_strong(mine, -1);
    }
    return pin;
}

template <unsigned M> Pin AudioStreamingBuffer<M>::claimBuffer() noexcept
{
    // A buffer holding nothing first; then the pool round from a moving start,
    // so the block let go last stays cached longest; a pending request is
    // given up only when nothing else is free.
    for (Block& b : m_pool) {
        if (b.start.load() < 0) {
            Pin pin = tryClaim(b, Block::Idle);
            if (pin)
                return pin;
        }
    }
    const unsigned first = m_claimCursor.fetch_add(1, std::memory_order_relaxed);
    for (const int from : { int { Block::Idle }, int { Block::Requested } }) {
        for (unsigned i = 0; i < m_pool.size(); ++i) {
            Pin pin = tryClaim(m_pool[(first + i) % m_pool.size()], from);
            if (pin)
                return pin;
        }
    }
    m_counts.exhausted.fetch_add(1, std::memory_order_relaxed);
    return {};
}

template <unsigned M> Pin AudioStreamingBuffer<M>::bufferForBlock(std::int32_t k) noexcept
{
    const std::int32_t wanted = k * BlockFrames;
    // Another thread may map the block at the same time; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        std::int32_t mapped = m_blockMap[k].load();
        if (mapped >= 0) {
            Pin pin = Pin::take(&m_pool[static_cast<std::size_t>(mapped)]);
            // Being claimed: the claim either steps back for this pin or
            // unmaps the block; look again rather than map a second copy.
            if (pin->state.load() == Block::Claiming)
                continue;
            if (pin->start.load() == wanted)
                return pin;
        }
        Pin claimed = claimBuffer();
        if (!claimed)
            return {};
        claimed->start.store(wanted);
        if (m_blockMap[k].compare_exchange_strong(mapped, static_cast<std::int32_t>(claimed->index)))
            return claimed;
        claimed->start.store(-1);
    }
    return {};
}

template <unsigned M> void AudioStreamingBuffer<M>::requestLoad(Block* b) noexcept
{
    if (!b || b->ready.load() != 0)
        return;
    int expected = Block::Idle;
    if (b->state.compare_exchange_strong(expected, Block::Requested))
        m_streamingWake.post();
}

template <unsigned M> void AudioStreamingBuffer<M>::loadBuffer(Block* b) noexcept
{
    if (b->ready.load() == 0) {
        const Pin pin = Pin::take(b);
        float* channels[M];
        for (unsigned c = 0; c < M; ++c)
            channels[c] = b->data + std::size_t { c } * BlockFrames;
        const std::int32_t start = b->start.load();
        bool complete = true;
        std::int32_t written = 0;
        if (m_source && !m_silentSource && start >= 0 && start < m_lastPosition) {
            const std::int32_t count = std::min<std::int32_t>(BlockFrames, m_lastPosition - start);
            written = std::clamp(m_source->readFrames(start, count, M, channels), 0, count);
            complete = written >= count;
        }
        // Silence after what the read gave: past the track's end, or past a
        // decode that fell short. The samples are written once, not cleared first.
        for (float* channel : channels)
            std::fill(channel + written, channel + BlockFrames, 0.0f);
        if (!complete) {
            m_counts.shortReads.fetch_add(1, std::memory_order_relaxed);
            // A failed decode is tried again at the next request; one that
            // keeps failing plays what it gave, the rest silent.
            if (b->shortTries.fetch_add(1) + 1 < streaming::ShortReadTries) {
                b->state.store(Block::Idle);
                return;
            }
            qCWarning(lcStreaming) << "The decoder keeps delivering too few frames at" << start
                                   << "; the rest of the block plays silent";
        }
        b->ready.store(1, std::memory_order_release);
        m_counts.loads.fetch_add(1, std::memory_order_relaxed);
    }
    b->state.store(Block::Idle);
}

template <unsigned M> void AudioStreamingBuffer<M>::requestNeighbours(Block* r, bool requestSelf) noexcept
{
    if (!r) {
        m_nextNeighbour.reset();
        m_previousNeighbour.reset();
        return;
    }
    if (requestSelf)
        requestLoad(r);
    const std::int32_t start = r->start.load();
    if (start < 0)
        return;
    const std::int32_t k = blockOf(start);
    if (k + 1 < m_numBlocks) {
        Pin n = bufferForBlock(k + 1);
        requestLoad(n.get());
        m_nextNeighbour = std::move(n);
    } else {
        m_nextNeighbour.reset();
    }
    if (k - 1 >= 0) {
        Pin n = bufferForBlock(k - 1);
        requestLoad(n.get());
        m_previousNeighbour = std::move(n);
    } else {
        m_previousNeighbour.reset();
    }
}

template <unsigned M> void AudioStreamingBuffer<M>::lookAhead(Block* b) noexcept
{
    const std::int32_t start = b->start.load();
    if (start < 0)
        return;
    const std::int32_t t = blockOf(start) + step();
    if (t < 0 || t >= m_numBlocks)
        return;
    // The block ahead is pinned as a neighbour even when it is mapped already
    // (by a marker or a streamed check): unpinned, the next claim could take it.
    const std::int32_t ahead = t * BlockFrames;
    const bool held = (m_nextNeighbour && m_nextNeighbour->covers(ahead))
        || (m_previousNeighbour && m_previousNeighbour->covers(ahead));
    if (m_blockMap[t].load() == -1 || !held)
        requestNeighbours(b, true);
}

template <unsigned M> void AudioStreamingBuffer<M>::noteUnstreamedRead(std::int32_t p) noexcept
{
    // The frame at the length is past the track's last one: silent anyway.
    if (p < m_lastPosition)
        m_counts.unstreamedReads.fetch_add(1, std::memory_order_relaxed);
}

template <unsigned M> void AudioStreamingBuffer<M>::copyFrame(const Block& b, std::int32_t p, float* frame) noexcept
{
    const std::size_t o = static_cast<std::size_t>(p - b.start.load());
    const bool loaded = b.ready.load(std::memory_order_acquire) == 1;
    if (!loaded)
        noteUnstreamedRead(p);
    const float* src = loaded ? b.data : m_silence.get();
    for (unsigned c = 0; c < M; ++c)
        frame[c] = src[std::size_t { c } * BlockFrames + o];
}

template <unsigned M> bool AudioStreamingBuffer<M>::readFrameLookingUp(std::int32_t p, float* frame) noexcept
{
    if (p < 0 || p > m_lastPosition) {
        std::fill(frame, frame + M, 0.0f);
        return true;
    }
    for (Pin* held : { &m_current, &m_previous }) {
        if (*held && (*held)->covers(p)) {
            Block* b = held->get();
            if (!b->touched.load(std::memory_order_relaxed))
                lookAhead(b);
            b->touched.store(true, std::memory_order_relaxed);
            copyFrame(*b, p, frame);
            if (held == &m_current)
                notePlaying();
            return true;
        }
    }
    const std::int32_t k = blockOf(p);
    Pin b = k < m_numBlocks ? bufferForBlock(k) : Pin();
    if (!b) {
        noteUnstreamedRead(p);
        std::fill(frame, frame + M, 0.0f);
        return false;
    }
    requestLoad(b.get());
    lookAhead(b.get());
    if (!b->covers(p)) {
        noteUnstreamedRead(p);
        std::fill(frame, frame + M, 0.0f);
        return false;
    }
    b->touched.store(true, std::memory_order_relaxed);
    copyFrame(*b.get(), p, frame);
    m_playHead.store(b.get());
    m_previous = std::move(m_current);
    m_current = std::move(b);
    notePlaying();
    m_playHeadWake.post();
    return true;
}

template <unsigned M> void AudioStreamingBuffer<M>::notePlaying() noexcept
{
    // The pin in m_current keeps the block's start and samples as they are
    // (a claim takes only unpinned blocks), and a loaded block stays loaded.
    // A buffer whose mapping lost a race is left without a start: not playing.
    Block* b = m_current.get();
    const std::int32_t start = b ? b->start.load(std::memory_order_acquire) : -1;
    if (start >= 0 && b->ready.load(std::memory_order_acquire) == 1) {
        m_playingStart = start;
        // Up to the frame at the length (silent), as a look-up reads it.
        m_playingFrames
            = static_cast<std::uint32_t>(std::min<std::int32_t>(BlockFrames, m_lastPosition + 1 - m_playingStart));
        m_playing = b->data;
    } else {
        m_playing = nullptr;
        m_playingFrames = 0;
    }
}

template <unsigned M>
void AudioStreamingBuffer<M>::readInterpolatedFrameLookingUp(double x, bool reverse, float* frame) noexcept
{
    const std::int32_t i = static_cast<std::int32_t>(x);
    const float t = static_cast<float>(x - i);
    // The four frames inside the block being played: one look-up for all of
    // them (what readFrame does for each, once).
    Block* current = m_current.get();
    const std::int32_t s = current ? current->start.load(std::memory_order_acquire) : -1;
    if (s >= 0 && i - 1 >= s && i + 2 - s < BlockFrames && i - 1 >= 0 && i + 2 <= m_lastPosition) {
        m_reverse.store(reverse, std::memory_order_relaxed);
        if (!current->touched.load(std::memory_order_relaxed))
            lookAhead(current);
        current->touched.store(true, std::memory_order_relaxed);
        const bool loaded = current->ready.load(std::memory_order_acquire) == 1;
        if (!loaded)
            noteUnstreamedRead(i - 1);
        else if (!m_playing)
            // The block being played has loaded since it became the one
            // played: the in-block read may take it from now on.
            notePlaying();
        const float* src = loaded ? current->data : m_silence.get();
        const std::size_t o = static_cast<std::size_t>(i - 1 - s);
        for (unsigned c = 0; c < M; ++c) {
            for (std::size_t j = 0; j < 4; ++j)
                m_scratch[j][c] = src[std::size_t { c } * BlockFrames + o + j];
        }
    } else {
        for (int j = 0; j < 4; ++j)
            (void)readFrame(i - 1 + j, reverse, m_scratch[static_cast<std::size_t>(j)].data());
    }
    for (unsigned c = 0; c < M; ++c)
        frame[c] = catmullRom(m_scratch[0][c], m_scratch[1][c], m_scratch[2][c], m_scratch[3][c], t);
}

template <unsigned M> void AudioStreamingBuffer<M>::setMarkerLocked(Marker& marker, std::int32_t p) noexcept
{
    const std::int32_t k = p >= -(BlockFrames - 1) ? blockOf(std::max(p, 0)) : m_numBlocks;
    marker.at = k < m_numBlocks ? bufferForBlock(k) : Pin();
    marker.before = marker.at && k - 1 >= 0 ? bufferForBlock(k - 1) : Pin();
    marker.after = marker.at && k + 1 < m_numBlocks ? bufferForBlock(k + 1) : Pin();
    requestLoad(marker.at.get());
    requestLoad(marker.before.get());
    requestLoad(marker.after.get());
}

template <unsigned M> void AudioStreamingBuffer<M>::setMarker(int slot, std::int32_t position)
{
    if (slot < 0 || slot >= streaming::MarkerSlots) {
        qCWarning(lcStreaming) << "Refused pre-buffer slot" << slot << "(0 to 48)";
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    m_counts.markerPositions[index].store(position, std::memory_order_relaxed);
    m_counts.markerRequests[index].fetch_add(1, std::memory_order_relaxed);
    // The lowest position clears the slot as any far before the track does.
    m_markerRequests[index].store(std::max(position, NoMarkerRequest + 1));
    m_markersRequested.store(true);
    applyRequestedMarkers();
}

template <unsigned M> void AudioStreamingBuffer<M>::applyRequestedMarkersLocked() noexcept
{
    if (!m_markersRequested.exchange(false))
        return;
    for (std::size_t slot = 0; slot < m_markers.size(); ++slot) {
        const std::int32_t position = m_markerRequests[slot].exchange(NoMarkerRequest);
        if (position != NoMarkerRequest)
            setMarkerLocked(m_markers[slot], position);
    }
}

template <unsigned M> void AudioStreamingBuffer<M>::applyRequestedMarkers() noexcept
{
    // A request made while the holder lets go is seen by the holder's next
    // look, or finds the mutex free itself.
    while (m_markersRequested.load()) {
        const std::unique_lock<std::mutex> lock(m_markerMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        applyRequestedMarkersLocked();
    }
}

template <unsigned M> bool AudioStreamingBuffer<M>::isMarkerReady(std::int32_t p, int slot) noexcept
{
    if (p < 0 || p > m_lastPosition)
        return true;
    // A slot that does not exist never gets ready; do not keep a caller waiting.
    if (slot < 0 || slot >= streaming::MarkerSlots)
        return true;
    bool ready = false;
    {
        const std::unique_lock<std::mutex> lock(m_markerMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        applyRequestedMarkersLocked();
        Marker& marker = m_markers[static_cast<std::size_t>(slot)];
        bool held = false;
        for (const Pin* pin : { &marker.at, &marker.before, &marker.after }) {
            if (*pin && (*pin)->covers(p)) {
                held = true;
                ready = (*pin)->ready.load() != 0;
                break;
            }
        }
        if (!held)
            setMarkerLocked(marker, p);
    }
    // Requests made while this thread held the mutex.
    applyRequestedMarkers();
    return ready;
}

template <unsigned M> bool AudioStreamingBuffer<M>::isPositionStreamed(std::int32_t p) noexcept
{
    if (p < 0 || p > m_lastPosition)
        return false;
    const Pin b = bufferForBlock(blockOf(p));
    if (!b)
        return false;
    if (b->ready.load() != 0)
        return true;
    requestLoad(b.get());
    return false;
}

template <unsigned M> void AudioStreamingBuffer<M>::requestPosition(std::int32_t q) noexcept
{
    if (q < -(BlockFrames - 1))
        return;
    const std::int32_t k = blockOf(std::max(q, 0));
    if (k >= m_numBlocks)
        return;
    const Pin b = bufferForBlock(k);
    requestLoad(b.get());
}

template <unsigned M> void AudioStreamingBuffer<M>::processPlayHead() noexcept
{
    const Pin head = Pin::take(m_playHead.load());
    if (!head || head->state.load() == Block::Claiming)
        return;
    const std::int32_t start = head->start.load();
    if (start < 0)
        return;
    const std::int32_t t = blockOf(start) + step();
    if (t < 0 || t >= m_numBlocks)
        return;
    const Pin b = bufferForBlock(t);
    if (!b)
        return;
    int expected = Block::Requested;
    if (b->state.compare_exchange_strong(expected, Block::Loading))
        loadBuffer(b.get());
}

template <unsigned M> void AudioStreamingBuffer<M>::processRequests() noexcept
{
    // The requested blocks in file order. Each is taken for loading only when
    // its turn comes: until then it stays a pending request that a claim may
    // give up, so a long round of requests made by checks all over the file
    // never holds the whole pool while the play head needs a buffer.
    std::size_t n = 0;
    for (Block& b : m_pool) {
        const std::int32_t start = b.start.load();
        if (start >= 0 && b.state.load() == Block::Requested)
            m_workList[n++] = { start, &b };
    }
    std::sort(m_workList.begin(), m_workList.begin() + static_cast<std::ptrdiff_t>(n),
        [](const Work& a, const Work& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < n && !m_stop.load(); ++i) {
        Block& b = *m_workList[i].block;
        // Pinned before it is taken: a claim either took it first (the
        // exchange fails) or steps back for the pin.
        const Pin pin = Pin::take(&b);
        int expected = Block::Requested;
        if (b.start.load() >= 0 && b.state.compare_exchange_strong(expected, Block::Loading))
            loadBuffer(&b);
    }
}

template <unsigned M> void AudioStreamingBuffer<M>::streamingLoop()
{
    ulvo::Thread::setCurrentThreadName("Audio Streaming");
    if (m_source)
        m_source->prepareThreadReader();
    while (!m_stop.load()) {
        processRequests();
        // Every request and the destructor post.
        m_streamingWake.wait();
    }
    if (m_source)
        m_source->releaseThreadReader();
}

template <unsigned M> void AudioStreamingBuffer<M>::playHeadLoop()
{
    ulvo::Thread::setCurrentThreadName("Playhead Stream");
    // The decoder opens before this thread takes a block, so a block it
    // takes is not kept loading for that long.
    if (m_source)
        m_source->prepareThreadReader();
    while (!m_stop.load()) {
        m_playHeadWake.wait();
        if (!m_stop.load())
            processPlayHead();
    }
    if (m_source)
        m_source->releaseThreadReader();
}

template class AudioStreamingBuffer<2>;
template class AudioStreamingBuffer<8>;
