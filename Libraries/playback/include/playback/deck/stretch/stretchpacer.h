#pragma once
// Spreads the stretch steps of the engine's decks over the audio blocks. A
// key-locked deck runs one stretch step (Rubber Band's analysis and synthesis
// of one hop, about 0.08 ms) per output buffer of its reader, some 160 frames
// at 44.1 kHz; decks whose hops line up (decks at one tempo restart together
// at the same wraps) ran theirs in the same block and left the blocks between
// empty. A reader may run its step from the start of its output buffer until
// the last block before that buffer runs out; with a pacer it runs it in a
// block with room, and a step that cannot wait runs wherever it is. Room is
// what the readers that read in the last block need per block, rounded up,
// less the places kept by steps whose last chance the block is. Only where
// the work lands moves: the stretcher is called with the same input in the
// same order, so the decks play the same frames. A pacer that does not spread
// only counts: its readers step where they did without one.
//
// beginBlock and the readers' calls are the render thread's (no lock, no
// allocation); the counts may be read on any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class StretchPacer
{
public:
    // The step counts told apart: blocks with more count as this many.
    static constexpr std::size_t kMostCounted = 8;

    StretchPacer() = default;
    StretchPacer(const StretchPacer&) = delete;
    StretchPacer& operator=(const StretchPacer&) = delete;

    // Before the decks render; on by default.
    void setSpreading(bool on) noexcept { m_spreading.store(on, std::memory_order_relaxed); }
    bool spreading() const noexcept { return m_spreading.load(std::memory_order_relaxed); }
    // Render thread, at the start of every block, before the decks render.
    void beginBlock(std::int32_t frames) noexcept;
    // Render thread: the block being rendered (0 before the first), and its frames.
    std::uint64_t block() const noexcept { return m_block; }
    std::int32_t blockFrames() const noexcept { return m_frames; }
    // Render thread, at a reader's first read in a block: the steps it runs
    // per output frame (one per output buffer it plays).
    void addDemand(double stepsPerFrame) noexcept { m_demand += stepsPerFrame; }
    // Render thread: a step that could wait for a later block may run in
    // this one (the steps kept a place in it are left room).
    bool hasRoom() const noexcept { return m_steps + m_kept < m_room; }
    // Render thread: a step that waits and cannot wait past the next block
    // keeps a place in it, so that the steps that can still wait leave it
    // room rather than it running in a full block.
    void keepPlaceInNextBlock() noexcept { ++m_keptNext; }
    // Render thread: a reader ran a step in this block (`waited`: after a
    // block that had no room for it; `forced`: in one that had none either;
    // `kept`: in a place it kept).
    void stepped(bool waited, bool forced, bool kept) noexcept;

    // Blocks begun so far that ran `steps` steps (kMostCounted: that many
    // or more), the block being rendered included.
    std::uint64_t blocksWithSteps(std::size_t steps) const noexcept;
    // The steps of the block being rendered (of the last one once the render stopped).
    std::uint32_t stepsInBlock() const noexcept { return m_current.load(std::memory_order_relaxed); }
    // The most steps one block ran.
    std::uint32_t mostStepsInABlock() const noexcept;
    // Steps that ran after waiting, and steps that ran in a block without room.
    std::uint64_t waitedSteps() const noexcept { return m_waited.load(std::memory_order_relaxed); }
    std::uint64_t forcedSteps() const noexcept { return m_forced.load(std::memory_order_relaxed); }

private:
    // Only the render thread writes: plain adds, no locked instructions.
    static void add(std::atomic<std::uint64_t>& count) noexcept
    {
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    std::atomic<bool> m_spreading { true };
    std::uint64_t m_block = 0;
    std::int32_t m_frames = 0;
    std::uint32_t m_steps = 0;
    std::uint32_t m_room = 1;
    // Places kept in this block and in the next.
    std::uint32_t m_kept = 0;
    std::uint32_t m_keptNext = 0;
    // The readers' steps per frame told in this block.
    double m_demand = 0.0;
    std::array<std::atomic<std::uint64_t>, kMostCounted + 1> m_blocksWith {};
    std::atomic<std::uint32_t> m_current { 0 };
    std::atomic<std::uint32_t> m_most { 0 };
    std::atomic<std::uint64_t> m_begun { 0 };
    std::atomic<std::uint64_t> m_waited { 0 };
    std::atomic<std::uint64_t> m_forced { 0 };
};
