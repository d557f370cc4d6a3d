#pragma once
// An audio processing block and the chain of numbered slots a channel runs
// its blocks in.
//
// Slots are filled on the idle thread; the audio thread reads them through
// atomics. A block put out of its slot is held until the chain goes, since a
// render may still be using it.

#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <vector>

namespace ulvo
{

class Dsp : public refcounted
{
public:
    ~Dsp() override;

    // Audio thread: `frames` frames of `channels` channels from `inputs` to
    // `outputs` (which may be the same buffers). Allocates, locks and logs nothing.
    virtual void audio(float** inputs, float** outputs, int channels, int frames) noexcept = 0;
    virtual void reset();
    // Idle thread.
    virtual void idle();
};

class DspChain
{
public:
    static constexpr int kMaxSlots = 8;

    DspChain() = default;
    ~DspChain();
    DspChain(const DspChain&) = delete;
    DspChain& operator=(const DspChain&) = delete;

    // A slot out of range is refused with a warning.
    void setSlot(int slot, const refptr<Dsp>& dsp);
    Dsp* slot(int slot) const;

    // Audio thread: every filled slot in order, in place on `buffers`.
    void audio(float** buffers, int channels, int frames) noexcept;
    // Idle thread: every filled slot's idle step.
    void idle();

private:
    std::array<refptr<Dsp>, kMaxSlots> m_slots;
    std::array<std::atomic<Dsp*>, kMaxSlots> m_live {};
    std::vector<refptr<Dsp>> m_retired;
};

} // namespace ulvo
