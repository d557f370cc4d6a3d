#pragma once
// The time-stretching engine as the stretch reader drives it: blocks of
// planar input in, blocks of stretched output out, the first block after a
// reset processed whole, later blocks in partial steps so the cost can be
// spread over several audio callbacks. The reader sees no latency: whatever
// the engine needs ahead of the first frame is handled inside.

#include "soundengine/stretch/stretchlog.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>

class StretcherSpare;

class StretchKit
{
public:
    StretchKit() = default;
    StretchKit(const StretchKit&) = delete;
    StretchKit& operator=(const StretchKit&) = delete;
    virtual ~StretchKit() = default;

    // Off the audio thread: an instance for this many channels at this rate;
    // 0 on success, else an error code.
    [[nodiscard]] virtual int createInstance(unsigned int channels, float sampleRate, float minFactor) = 0;
    virtual void destroyInstance() = 0;
    // Off the audio thread, before createInstance: the pitch scale the
    // instance starts with, so that playing at it changes nothing inside.
    virtual void setInitialPitch(float) { }
    // Forgets all audio; the next block is a first block.
    virtual void resetInstance() = 0;
    // No input request ever exceeds it.
    virtual std::int32_t maxFramesNeeded() const = 0;
    // Later output follows the new factors.
    virtual void setStretchAndPitch(float& pitch, bool keepFormants, float stretch) = 0;
    virtual std::int32_t firstBlockFramesNeeded() = 0;
    // Processes the first block at once; at most `capacity` frames are written.
    virtual std::int32_t processFirstBlock(
        const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity)
        = 0;
    // The first block in steps, for a restart prepared ahead over several
    // audio blocks: beginFirstBlock, stepFirstBlock until it is done (true),
    // then finishFirstBlock give what processFirstBlock gives. The input
    // stays valid until then. By default the whole block is processed in
    // finishFirstBlock.
    virtual void beginFirstBlock(const float* const* input, std::int32_t frames)
    {
        m_firstInput = input;
        m_firstFrames = frames;
    }
    virtual bool stepFirstBlock() { return true; }
    virtual std::int32_t finishFirstBlock(float* const* output, std::int32_t capacity)
    {
        return processFirstBlock(m_firstInput, m_firstFrames, output, capacity);
    }
    // Off the audio thread: a kit of the same kind and settings, whose
    // instance a reader primes ahead for a jump it foresees (null: the
    // kit has none, and jumps are primed when they come).
    virtual std::unique_ptr<StretchKit> makeTwin() const { return nullptr; }
    // Input frames of the next block; none are fetched when it is 0 or less.
    // A kit may ask for a minimum block even when its engine needs no input
    // yet, keeping what it takes ahead (the Rubber Band kit does).
    virtual std::int32_t nextBlockFramesNeeded() = 0;
    // Takes the block's input, which stays valid until its steps are done.
    [[nodiscard]] virtual int startBlock(const float* const* input, std::int32_t frames) = 0;
    virtual std::int32_t blockStepCount() = 0;
    [[nodiscard]] virtual int processBlockStep() = 0;
    // The finished block's output, at most `capacity` frames.
    virtual std::int32_t collectBlockOutput(float* const* output, std::int32_t capacity) = 0;
    // Input frames consumed since the last reset.
    virtual std::int32_t inputPosition() const = 0;
    // The input frame the output handed out so far corresponds to (what the
    // drift correction compares with); the consumed input for a kit without
    // a backlog.
    virtual std::int32_t playedInputPosition() const { return inputPosition(); }
    // Whether the reader should correct the drift between the input consumed
    // and the output produced; a kit that keeps the ratio itself says no.
    virtual bool wantsDriftCorrection() const { return true; }
    // The share of the drift taken up per block.
    virtual double driftCorrectionGain() const { return 0.1; }
    // The fewest input frames a correction is spread over, however short the
    // block (0: the block's own length).
    virtual std::int32_t driftCorrectionFrames() const { return 0; }
    // Idle side: hands the messages the kit logged on the audio thread to
    // `sink`; returns how many.
    virtual std::size_t drainLog(const std::function<void(const StretchLog::Entry&)>&) { return 0; }
    // Off the audio thread: the deck's spare the kit takes its engine from
    // (null: none), where the reader finds its buffers built ahead too.
    virtual std::shared_ptr<StretcherSpare> spare() const { return nullptr; }

private:
    const float* const* m_firstInput = nullptr;
    std::int32_t m_firstFrames = 0;
};
