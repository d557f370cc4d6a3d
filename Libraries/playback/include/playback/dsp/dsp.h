#pragma once
// An audio processing block. Blocks work on non-interleaved 32-bit float
// channel arrays; a chain of numbered slots runs them once per audio block.
//
// audio() runs on the rendering thread and allocates, locks and logs
// nothing. The flags are set from the control side at any time and read by
// the chain at the next block.

#include "soundengine/dsp/blocksilence.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>

class qkStreamInfo;

namespace ulvo
{

class Dsp : public refcounted
{
public:
    // At or below this magnitude a sample is silent; a ramp step below it has arrived.
    static constexpr float SILENT = ulvoSilence::kSilent;

    // Bits of the status word handed along a chain.
    static constexpr long kInputSilent = ulvoSilence::kInputSilent;
    static constexpr long kOutputSilent = ulvoSilence::kOutputSilent;

    Dsp() = default;
    ~Dsp() override;

    // `offset` is the index of the block's first frame within the channel arrays.
    virtual void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
        long& status, long offset) noexcept = 0;
    virtual void idle() = 0;
    // False for a block whose idle() does nothing: its chain skips the call.
    virtual bool hasIdleWork() const noexcept { return true; }
    virtual void resync(long flags, double beatOffset) = 0;
    virtual void repitch() { }
    // Takes the rate, the dezip step and the fade length from `info` (kept,
    // not owned); a null info only clears the tail counter.
    virtual bool reset(qkStreamInfo* info);
    virtual void onDeActivation() { }
    // Rendering thread: whether, on a silent input, the block's output is
    // silent too and all it has to do is silentStep: no tail, no sound of
    // its own, no side-chain input pending. A chain whose blocks all answer
    // yes skips them on silence. No by default.
    virtual bool isSilentOnSilence() const noexcept { return false; }
    // Rendering thread: the block's share of a silent block it is not run
    // for (a clock that keeps running, a patch that keeps its time).
    virtual void silentStep(unsigned int frames) noexcept { (void)frames; }

    void setActive(bool active);
    bool isActive() const noexcept { return m_active.load(std::memory_order_acquire); }
    void setBypassed(bool bypass) noexcept { m_bypassRequested.store(bypass, std::memory_order_release); }
    bool shouldBypass() const noexcept { return m_bypassRequested.load(std::memory_order_acquire); }
    void hasBypassed(bool bypassed) noexcept { m_bypassApplied.store(bypassed, std::memory_order_release); }
    bool isBypassed() const noexcept { return m_bypassApplied.load(std::memory_order_acquire); }

    qkStreamInfo* streamInfo() const noexcept { return m_streamInfo; }
    float sampleRate() const noexcept { return m_sampleRate; }
    float inverseSampleRate() const noexcept { return m_inverseSampleRate; }
    float dezipStep() const noexcept { return m_dezipStep; }
    std::int64_t fadeLength() const noexcept { return m_fadeLength; }
    std::int64_t tailCounter() const noexcept { return m_tailCounter; }

    // Whether every sample of frames offset .. offset + frames - 1 is silent.
    static bool outputIsSilent(float** channels, long frames, long offset, int numChannels) noexcept;
    // The per-frame share of a ramp: 32 / rate, but at most 1 / the largest block.
    static float dezipStepFor(const qkStreamInfo& info) noexcept;

protected:
    std::int64_t m_tailCounter = 0;

private:
    std::int64_t m_fadeLength = 0;
    float m_dezipStep = 0.0f;
    float m_sampleRate = 0.0f;
    float m_inverseSampleRate = 0.0f;
    qkStreamInfo* m_streamInfo = nullptr;
    std::atomic<bool> m_active { true };
    std::atomic<bool> m_bypassApplied { false };
    std::atomic<bool> m_bypassRequested { false };
};

} // namespace ulvo
